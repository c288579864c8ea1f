/*
 * Builds the About screen: a title bar with a back button, a scrolling column with the app icon,
 * name, version, developer row, description and privacy button, and a message bar at the bottom.
 * It also holds the coroutines that show the page and open the privacy policy. openAboutPage
 * pushes a new page on the root view's navigator and waits until the page object is destroyed; the
 * page's back button asks the navigator to pop it. openPrivacyPolicy opens the policy address
 * through the URL opener. If that fails while the page still shows, it puts the address in the
 * message bar for four seconds, where it can be selected.
 */
#include "shell/AboutPage.h"
#include "platform/core/PreferenceSchema.h"

#include "platform/core/ErrorGuard.h"
#include "platform/core/Services.h"
#include "shell/AppTheme.h"
#include "shell/RootView.h"
#include "shell/core/AppContext.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <QCoro/QCoroSignal>

namespace {
constexpr int iconSize = 112;
constexpr int iconRadius = 22;
// White at about two-thirds opacity (170 of 255), for secondary text.
const QColor dimmed(255, 255, 255, 170);

// Starts from a fresh QFont with only the pixel size and weight set, and colours the text through
// the palette rather than a style sheet.
QLabel* label(const QString& text, int pixelSize, QFont::Weight weight, QColor color, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    QFont f;
    f.setPixelSize(pixelSize);
    f.setWeight(weight);
    l->setFont(f);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

// Returns a fully transparent pixmap when there are no assets, no path or no loadable image, so
// the icon label still keeps its fixed size.
QPixmap roundedIcon()
{
    QPixmap out(iconSize, iconSize);
    out.fill(Qt::transparent);
    QImage source;
    if (Services::hasAssets()) {
        const QString path = Services::assets().path(QStringLiteral("assets/icon/app_icon.png"));
        if (!path.isEmpty())
            source.load(path);
    }
    if (source.isNull())
        return out;
    QPainter p(&out);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath clip;
    // Clipping to a rounded rectangle before drawing cuts the corners of the scaled image.
    clip.addRoundedRect(QRectF(0, 0, iconSize, iconSize), iconRadius, iconRadius);
    p.setClipPath(clip);
    p.drawImage(QRectF(0, 0, iconSize, iconSize), source);
    return out;
}

// A small shield with a check mark, for the privacy button.
QIcon privacyIcon()
{
    // Drawn at 40x40; the button shows it at 20x20.
    QPixmap pm(40, 40);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shield;
    shield.moveTo(20, 3);
    shield.lineTo(35, 9);
    shield.cubicTo(35, 24, 29, 33, 20, 37);
    shield.cubicTo(11, 33, 5, 24, 5, 9);
    shield.closeSubpath();
    p.fillPath(shield, Qt::white);
    p.setPen(QPen(AppTheme::blueAccent, 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPolyline(QPolygonF({QPointF(13, 20), QPointF(18, 25), QPointF(27, 15)}));
    return QIcon(pm);
}

// A bare QObject with one signal, which the waiting coroutine can await independently of the page.
class PageClosedWatch : public QObject {
    Q_OBJECT
signals:
    void closed();
};

const char* const description =
    "Tessaly is a subtitle workstation for video, made with Burmese in mind. Open a video and bring "
    "in subtitles from an SRT or WebVTT file, transcribe the speech with Whisper, or type the cues "
    "yourself. Translate them in context-aware batches with the AI provider of your choice, edit text "
    "and timing while the video plays, place and style the subtitle, a watermark and a logo right on the "
    "picture, and finally save the subtitles as SRT, WebVTT or text, or burn them into a new MP4 video.";
} // namespace

QString privacyPolicyUrl()
{
    // A stored address is used only when it has non-blank text, and it is trimmed first.
    // Otherwise, or without preferences, the built-in default applies.
    if (Services::hasPreferences())
        if (auto stored = storedPreferences().storedText(PreferenceKey::PrivacyPolicyUrl); stored && !stored->trimmed().isEmpty())
            return stored->trimmed();
    return defaultPrivacyPolicyUrl;
}

AboutInfoRow::AboutInfoRow(const QString& labelText, const QString& valueText, QWidget* parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("AboutInfoRow"));
    // The style sheet is scoped by object name so that it does not reach the two labels inside the
    // row.
    setStyleSheet(QStringLiteral("#AboutInfoRow { background-color: rgba(255, 255, 255, 13);"
                                 " border: 1px solid rgba(255, 255, 255, 31); border-radius: 10px; }"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 12, 14, 12);
    auto* l = label(labelText, 15, QFont::Normal, dimmed, this);
    auto* v = label(valueText, 15, QFont::Bold, Qt::white, this);
    l->setObjectName(QStringLiteral("label"));
    v->setObjectName(QStringLiteral("value"));
    // The label takes the free width (stretch 1), while the value keeps its natural width on the
    // right.
    row->addWidget(l, 1);
    row->addWidget(v, 0, Qt::AlignRight);
}

AboutPage::AboutPage(QWidget* parent)
    : QWidget(parent), _privacyButton(nullptr), _message(nullptr), _messageTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("AboutPage"));
    setAutoFillBackground(true);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    outer->addWidget(buildTitleBar());

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // widgetResizable makes the content follow the viewport width, so the description wraps
    // instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setWidget(buildContent(scroll));
    outer->addWidget(scroll, 1);

    outer->addWidget(buildMessageBar());
    // Single shot, and each showMessage restarts it, so the bar hides four seconds after the
    // latest message.
    _messageTimer->setSingleShot(true);
    _messageTimer->setInterval(4000);
    connect(_messageTimer, &QTimer::timeout, _message, &QLabel::hide);
}

// The title bar with the way back.
QWidget* AboutPage::buildTitleBar()
{
    auto* bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("aboutTitleBar"));
    // A plain QWidget needs this attribute to paint its style-sheet background.
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet(QStringLiteral("#aboutTitleBar { background-color: #121212; }"));
    auto* barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(8, 6, 16, 6);
    auto* back = new QToolButton(bar);
    back->setObjectName(QStringLiteral("backButton"));
    back->setText(QStringLiteral("←"));
    back->setToolTip(QStringLiteral("Back"));
    back->setAutoRaise(true);
    QFont bf;
    bf.setPixelSize(22);
    back->setFont(bf);
    // The back button only emits closeRequested; removing the page is left to the listener, which
    // here is openAboutPage.
    connect(back, &QToolButton::clicked, this, &AboutPage::closeRequested);
    barRow->addWidget(back);
    barRow->addWidget(label(QStringLiteral("About"), 20, QFont::Medium, Qt::white, bar), 1);
    return bar;
}

// The scrolling column: icon, name, version, developer, description, privacy button.
QWidget* AboutPage::buildContent(QWidget* parent)
{
    auto* content = new QWidget(parent);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 24, 20, 24);
    column->setSpacing(0);

    auto* icon = new QLabel(content);
    icon->setObjectName(QStringLiteral("appIcon"));
    icon->setPixmap(roundedIcon());
    icon->setFixedSize(iconSize, iconSize);
    column->addWidget(icon, 0, Qt::AlignHCenter);
    column->addSpacing(16);

    auto* name = label(QStringLiteral("Tessaly"), 26, QFont::Bold, Qt::white, content);
    name->setAlignment(Qt::AlignHCenter);
    column->addWidget(name);
    column->addSpacing(6);
    auto* version = label(QStringLiteral("Version 1.0.0+1"), 14, QFont::Normal, dimmed, content);
    version->setAlignment(Qt::AlignHCenter);
    column->addWidget(version);
    column->addSpacing(24);

    column->addWidget(new AboutInfoRow(QStringLiteral("App Developer"), QStringLiteral("Orvane"), content));
    column->addSpacing(24);

    column->addWidget(label(QStringLiteral("App Description"), 18, QFont::Bold, Qt::white, content));
    column->addSpacing(10);
    auto* paragraph = label(QString(), 15, QFont::Normal, dimmed, content);
    paragraph->setTextFormat(Qt::RichText);
    // The description is HTML-escaped before it goes into the rich-text div, which is there only
    // to set the line height.
    paragraph->setText(QStringLiteral("<div style=\"line-height:145%;\">%1</div>")
                           .arg(QString::fromUtf8(description).toHtmlEscaped()));
    paragraph->setWordWrap(true);
    column->addWidget(paragraph);
    column->addSpacing(28);

    _privacyButton = new QPushButton(privacyIcon(), QStringLiteral("Privacy and Policy"), content);
    _privacyButton->setObjectName(QStringLiteral("privacyButton"));
    _privacyButton->setIconSize(QSize(20, 20));
    _privacyButton->setCursor(Qt::PointingHandCursor);
    _privacyButton->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #448AFF; color: white; border: none; border-radius: 20px;"
        " padding: 10px 22px; font-weight: 600; }"
        "QPushButton:hover { background-color: #5c9bff; } QPushButton:pressed { background-color: #2f6fe0; }"));
    // The coroutine is started through startGuarded, and the page pointer it receives is wrapped
    // in a QPointer before any use.
    connect(_privacyButton, &QPushButton::clicked, this, [this] { startGuarded(openPrivacyPolicy(this)); });
    column->addWidget(_privacyButton, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return content;
}

// The short message at the bottom.
QLabel* AboutPage::buildMessageBar()
{
    _message = new QLabel(this);
    _message->setObjectName(QStringLiteral("aboutMessage"));
    _message->setWordWrap(true);
    // Selectable, so an address shown after a failed open can be copied from the bar.
    _message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    _message->setStyleSheet(QStringLiteral("#aboutMessage { background-color: #323232; color: white;"
                                           " padding: 14px 16px; }"));
    _message->hide();
    return _message;
}

void AboutPage::showMessage(const QString& text)
{
    _message->setText(text);
    _message->show();
    _messageTimer->start();
}

QCoro::Task<void> openAboutPage(AppContext& state)
{
    auto* host = qobject_cast<QWidget*>(state.parent());
    // Without a navigator above the parent widget there is nowhere to push the page, so the task
    // ends at once.
    RootView* navigator = RootView::of(host);
    if (!navigator)
        co_return;
    // Created without a parent and handed to the navigator on push. The QPointer lets the close
    // handler see when the page is gone.
    QPointer<AboutPage> page = new AboutPage();
    // Pops only while this page is on top, so a late back press does not pop a page pushed after
    // it.
    QObject::connect(page, &AboutPage::closeRequested, navigator, [navigator, page] {
        if (page && navigator->currentPage() == page)
            navigator->pop();
    });
    // Told when the page is gone (a signal of the page itself would go with it).
    PageClosedWatch watch;
    QObject::connect(page, &QObject::destroyed, &watch, &PageClosedWatch::closed);
    navigator->push(page);
    // The task finishes only when the page is destroyed, not when it is merely popped.
    co_await qCoro(&watch, &PageClosedWatch::closed);
}

QCoro::Task<void> openPrivacyPolicy(AboutPage* page)
{
    // The page may be destroyed while the open call is awaited; the guard becomes null in that
    // case.
    QPointer<AboutPage> guard(page);
    const QString address = privacyPolicyUrl();
    const bool opened = co_await Services::urlOpener().open(QUrl(address));
    // The address is shown only when opening failed and the page still exists and is visible.
    if (!opened && guard && guard->isVisible())
        guard->showMessage(address);
}

#include "AboutPage.moc"
