// The home screen's body: the docked drawer and the splitter between the
// video column and the cue editor, with the split remembered per orientation.
#include "shell/HomeScreenParts.h"

namespace {
const QString wideShareKey = PreferenceSchema::name(PreferenceKey::VideoShareWide);
const QString stackedShareKey = PreferenceSchema::name(PreferenceKey::VideoShareStacked);

// Without a share stored: the video column takes 60 % beside the list, and
// stacked a 16:9 picture with its control bar and the timeline under it, but
// never more than 70 % (the list keeps room for a few cues).
double defaultVideoShare(bool sideBySide, QSize splitter)
{
    if (sideBySide || splitter.height() <= 0)
        return 0.6;
    const int timeline = int(PreferenceSchema::entry(PreferenceKey::TimelineHeight).fallback.toInt()) + 5;
    const double wanted = splitter.width() * 9.0 / 16.0 + 48 + timeline;
    return std::min(wanted / splitter.height(), 0.7);
}

Preferences* preferencesOrNull()
{
    try {
        return &Services::preferences();
    } catch (const std::exception&) {
        return nullptr;  // a window built before the services (a test of its frame)
    }
}
} // namespace

HomeBody::HomeBody(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("body"));
    _row = new QHBoxLayout(this);
    _row->setContentsMargins(0, 0, 0, 0);
    _row->setSpacing(0);
    _splitter = new QSplitter(Qt::Horizontal, this);
    _splitter->setObjectName(QStringLiteral("bodySplitter"));
    _splitter->setChildrenCollapsible(false);
    _splitter->setHandleWidth(5);
    _splitter->setStyleSheet(QStringLiteral("#bodySplitter::handle { background: #1E1E1E; }"
                                            "#bodySplitter::handle:hover { background: #448AFF; }"));
    _row->addWidget(_splitter, 1);
    _splitter->installEventFilter(this);
    connect(_splitter, &QSplitter::splitterMoved, this, [this] { storeShare(); });
}

void HomeBody::dock(QWidget* panel)
{
    if (panel) {
        panel->setParent(this);
        _row->insertWidget(0, panel);
        panel->show();
    } else if (QLayoutItem* first = _row->itemAt(0); first && first->widget() != _splitter) {
        _row->removeItem(first);
        delete first;
    }
}

std::optional<double> HomeBody::storedVideoShare(bool sideBySide)
{
    Preferences* prefs = preferencesOrNull();
    if (!prefs)
        return std::nullopt;
    const std::optional<double> share = prefs->getDouble(sideBySide ? wideShareKey : stackedShareKey);
    if (!share || !(*share > 0.05 && *share < 0.95))
        return std::nullopt;
    return share;
}

void HomeBody::applyOrientation()
{
    const Qt::Orientation wanted = _splitter->width() >= HomeScreen::sideBySideWidth ? Qt::Horizontal : Qt::Vertical;
    if (wanted == _splitter->orientation() && _splitter->property("shareRestored").toBool())
        return;
    _splitter->setOrientation(wanted);
    restoreShare();
}

void HomeBody::restoreShare()
{
    const bool wide = sideBySide();
    const int total = (wide ? _splitter->width() : _splitter->height()) - _splitter->handleWidth();
    if (total <= 0)
        return;
    const double share = storedVideoShare(wide).value_or(defaultVideoShare(wide, _splitter->size()));
    const int video = int(std::lround(total * share));
    _applying = true;
    _splitter->setSizes({video, total - video});
    _applying = false;
    _splitter->setProperty("shareRestored", true);
}

void HomeBody::storeShare()
{
    const QList<int> sizes = _splitter->sizes();
    Preferences* prefs = preferencesOrNull();
    if (_applying || !prefs || sizes.size() != 2 || sizes[0] + sizes[1] <= 0)
        return;
    const double share = double(sizes[0]) / (sizes[0] + sizes[1]);
    prefs->setDouble(sideBySide() ? wideShareKey : stackedShareKey, share);
}

bool HomeBody::eventFilter(QObject* watched, QEvent* event)
{
    // The orientation follows the width the splitter gets (the drawer may take some).
    if (watched == _splitter && event->type() == QEvent::Resize)
        applyOrientation();
    return QWidget::eventFilter(watched, event);
}
