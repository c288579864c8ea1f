#include "preview/FullscreenEditControls.h"

#include "preview/core/OverlayPlacement.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

namespace {
const QColor accentBlue(0x21, 0x96, 0xF3);
constexpr int rowMargin = 8;
constexpr int rowSpacing = 6;
constexpr int iconSide = 22;

// Line icons of the panel, drawn in `color` on a transparent square.
QPixmap panelIconPixmap(const QString& name, const QColor& color)
{
    const qreal dpr = 2.0;
    QPixmap pm(int(iconSide * dpr), int(iconSide * dpr));
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(color, 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const double s = iconSide;
    if (name == QLatin1String("subtitles")) {
        p.drawRoundedRect(QRectF(2, 4, s - 4, s - 8), 2.5, 2.5);
        p.drawLine(QPointF(6, 12), QPointF(10, 12));
        p.drawLine(QPointF(12, 12), QPointF(16, 12));
        p.drawLine(QPointF(6, 15), QPointF(14, 15));
    } else if (name == QLatin1String("text")) {
        p.drawLine(QPointF(4, 5), QPointF(14, 5));
        p.drawLine(QPointF(9, 5), QPointF(9, 16));
        p.drawLine(QPointF(13, 11), QPointF(19, 11));
        p.drawLine(QPointF(16, 11), QPointF(16, 16));
        p.drawLine(QPointF(3, 19), QPointF(19, 19));
    } else if (name == QLatin1String("image")) {
        p.drawRoundedRect(QRectF(3, 3, s - 6, s - 6), 2.5, 2.5);
        QPainterPath hills;
        hills.moveTo(5, 16);
        hills.lineTo(9, 11);
        hills.lineTo(12, 14);
        hills.lineTo(14, 12);
        hills.lineTo(17, 16);
        p.drawPath(hills);
        p.drawEllipse(QPointF(14.5, 7.5), 1.4, 1.4);
    } else if (name == QLatin1String("minus")) {
        p.drawLine(QPointF(5, s / 2), QPointF(s - 5, s / 2));
    } else if (name == QLatin1String("plus")) {
        p.drawLine(QPointF(5, s / 2), QPointF(s - 5, s / 2));
        p.drawLine(QPointF(s / 2, 5), QPointF(s / 2, s - 5));
    } else {
        // Arrows, drawn pointing left and turned.
        int turn = 0;
        if (name == QLatin1String("up"))
            turn = 90;
        else if (name == QLatin1String("right"))
            turn = 180;
        else if (name == QLatin1String("down"))
            turn = 270;
        p.translate(s / 2, s / 2);
        p.rotate(turn);
        p.drawLine(QPointF(-6.5, 0), QPointF(6.5, 0));
        p.drawLine(QPointF(-6.5, 0), QPointF(-1, -5.5));
        p.drawLine(QPointF(-6.5, 0), QPointF(-1, 5.5));
    }
    return pm;
}

QIcon panelIcon(const QString& name)
{
    QIcon icon;
    icon.addPixmap(panelIconPixmap(name, Qt::white), QIcon::Normal);
    icon.addPixmap(panelIconPixmap(name, QColor(255, 255, 255, 70)), QIcon::Disabled);
    return icon;
}

const char* buttonStyle =
    "QToolButton { background: transparent; border: none; border-radius: 10px; }"
    "QToolButton:hover { background: rgba(255,255,255,28); }"
    "QToolButton:pressed { background: rgba(255,255,255,50); }";
const char* activeButtonStyle =
    "QToolButton { background: #2196F3; border: none; border-radius: 10px; }";
} // namespace

FullscreenEditControls* FullscreenEditControls::buildFullscreenEditControls(const PreviewParts& parts, QWidget* page)
{
    return new FullscreenEditControls(parts, page);
}

FullscreenEditControls::FullscreenEditControls(const PreviewParts& parts, QWidget* page) : QWidget(page), _parts(parts)
{
    setAttribute(Qt::WA_TranslucentBackground);
    _scroll = new QScrollArea(this);
    _scroll->setFrameShape(QFrame::NoFrame);
    _scroll->setWidgetResizable(false);
    _scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    _scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    _scroll->viewport()->setAutoFillBackground(false);

    _row = new QWidget;
    _row->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QHBoxLayout(_row);
    layout->setContentsMargins(rowMargin, rowMargin, rowMargin, rowMargin);
    layout->setSpacing(rowSpacing);

    layout->addWidget(fullscreenTargetButton(OverlayTarget::Subtitle, QStringLiteral("subtitles"),
                                              QStringLiteral("Edit subtitle")));
    layout->addWidget(fullscreenTargetButton(OverlayTarget::Watermark, QStringLiteral("text"),
                                              QStringLiteral("Edit watermark")));
    layout->addWidget(fullscreenTargetButton(OverlayTarget::Logo, QStringLiteral("image"),
                                              QStringLiteral("Edit logo")));
    const auto scaleBy = [this](double factor) {
        return [this, factor] {
            if (_parts.alive())
                OverlayPlacement(*_parts.document, *_parts.style, *_parts.overlays).scaleFullscreenTarget(factor);
        };
    };
    const auto moveBy = [this](double dx, double dy) {
        return [this, dx, dy] {
            if (_parts.alive())
                OverlayPlacement(*_parts.document, *_parts.style, *_parts.overlays).nudgeFullscreenTarget(QPointF(dx, dy));
        };
    };
    const double step = OverlayPlacement::nudgeStep;
    layout->addWidget(fullscreenEditButton(QStringLiteral("minus"), QStringLiteral("Shrink"),
                                            scaleBy(OverlayPlacement::shrinkFactor)));
    layout->addWidget(fullscreenEditButton(QStringLiteral("plus"), QStringLiteral("Enlarge"),
                                            scaleBy(OverlayPlacement::enlargeFactor)));
    layout->addWidget(fullscreenEditButton(QStringLiteral("left"), QStringLiteral("Move left"), moveBy(-step, 0)));
    layout->addWidget(fullscreenEditButton(QStringLiteral("up"), QStringLiteral("Move up"), moveBy(0, -step)));
    layout->addWidget(fullscreenEditButton(QStringLiteral("down"), QStringLiteral("Move down"), moveBy(0, step)));
    layout->addWidget(fullscreenEditButton(QStringLiteral("right"), QStringLiteral("Move right"), moveBy(step, 0)));
    _row->adjustSize();
    _scroll->setWidget(_row);
    _scroll->horizontalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:horizontal { height: 4px; background: transparent; margin: 0 10px; }"
        "QScrollBar::handle:horizontal { background: rgba(255,255,255,90); border-radius: 2px; min-width: 24px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; }"));

    page->installEventFilter(this);
    parts.onPictureChanged(this, [this] { sync(); });
    sync();
}

QToolButton* FullscreenEditControls::fullscreenTargetButton(OverlayTarget target, const QString& icon,
                                                             const QString& toolTip)
{
    auto* button = new QToolButton;
    button->setFixedSize(buttonSide, buttonSide);
    button->setIcon(panelIcon(icon));
    button->setIconSize(QSize(iconSide, iconSide));
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QLatin1String(buttonStyle));
    connect(button, &QToolButton::clicked, this, [this, target] {
        if (_parts.alive())
            OverlayPlacement(*_parts.document, *_parts.style, *_parts.overlays).setFullscreenEditTarget(target);
    });
    _targetButtons.append({target, button});
    return button;
}

QToolButton* FullscreenEditControls::fullscreenEditButton(const QString& icon, const QString& toolTip,
                                                           std::function<void()> action)
{
    auto* button = new QToolButton;
    button->setFixedSize(buttonSide, buttonSide);
    button->setIcon(panelIcon(icon));
    button->setIconSize(QSize(iconSide, iconSide));
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setFocusPolicy(Qt::NoFocus);
    button->setStyleSheet(QLatin1String(buttonStyle));
    connect(button, &QToolButton::clicked, this, std::move(action));
    return button;
}

void FullscreenEditControls::styleTargetButton(QToolButton* button, bool active)
{
    const QString style = QLatin1String(active ? activeButtonStyle : buttonStyle);
    if (button->styleSheet() != style)
        button->setStyleSheet(style);
    button->setProperty("activeTarget", active);
}

QToolButton* FullscreenEditControls::buttonFor(const QString& toolTip) const
{
    for (QToolButton* b : _row->findChildren<QToolButton*>()) {
        if (b->toolTip() == toolTip)
            return b;
    }
    return nullptr;
}

void FullscreenEditControls::sync()
{
    if (!_parts.alive())
        return;
    const OverlayPlacement placement(*_parts.document, *_parts.style, *_parts.overlays);
    const auto active = placement.activeFullscreenEditTarget();
    if (!active) {
        hide();
        return;
    }
    for (const auto& [target, button] : std::as_const(_targetButtons)) {
        button->setEnabled(placement.fullscreenTargetAvailable(target));
        styleTargetButton(button, target == *active);
    }
    placeInPage();
    show();
    raise();
}

void FullscreenEditControls::placeInPage()
{
    QWidget* page = parentWidget();
    if (!page)
        return;
    const int natural = _row->sizeHint().width();
    const int maxWidth = std::max(1, page->width() - 2 * sideInset);
    const int width = std::min(natural, maxWidth);
    const bool scrolls = natural > maxWidth;
    const int rowHeight = _row->sizeHint().height();
    const int height = rowHeight + (scrolls ? _scroll->horizontalScrollBar()->sizeHint().height() : 0);
    const int left = (page->width() - width) / 2;
    _scroll->setHorizontalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setGeometry(left, page->height() - bottomInset - height, width, height);
    _scroll->setGeometry(0, 0, width, height);
}

bool FullscreenEditControls::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        placeInPage();
    return QWidget::eventFilter(watched, event);
}

void FullscreenEditControls::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(255, 255, 255, 30), 1));
    p.setBrush(QColor(18, 18, 22, 200));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 16, 16);
}
