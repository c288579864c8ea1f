#include "shell/RainbowLiveText.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QTransform>
#include <QVariantAnimation>

namespace {
constexpr int cycleMs = 4000;
constexpr double turnsPerCycle = 6.28;  // radians per cycle (a hair short of 2*pi)
} // namespace

RainbowLiveText::RainbowLiveText(const QString& text, double fontSize, QWidget* parent)
    : QWidget(parent), text(text), fontSize(fontSize)
{
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAccessibleName(text);
}

RainbowLiveText::~RainbowLiveText() = default;

const QList<QColor>& RainbowLiveText::colors()
{
    static const QList<QColor> list = {QColor::fromRgba(0xFF2196F3), QColor::fromRgba(0xFF9C27B0),
                                       QColor::fromRgba(0xFFFF9800), QColor::fromRgba(0xFFF44336),
                                       QColor::fromRgba(0xFF2196F3)};
    return list;
}

QLinearGradient RainbowLiveText::gradientFor(const QRectF& bounds, double value)
{
    const QPointF centre = bounds.center();
    const QTransform turn = QTransform()
                                .translate(centre.x(), centre.y())
                                .rotateRadians(value * turnsPerCycle)
                                .translate(-centre.x(), -centre.y());
    QLinearGradient gradient(turn.map(QPointF(bounds.left(), centre.y())),
                             turn.map(QPointF(bounds.right(), centre.y())));
    const auto& list = colors();
    for (int i = 0; i < list.size(); ++i)
        gradient.setColorAt(double(i) / (list.size() - 1), list[i]);
    return gradient;
}

QFont RainbowLiveText::textFont() const
{
    QFont f = font();
    f.setPixelSize(qMax(1, qRound(fontSize)));
    f.setWeight(QFont::Bold);
    return f;
}

QRectF RainbowLiveText::textBounds() const
{
    // The text is drawn centred; its bounds are the natural size about the centre.
    QRectF bounds(QPointF(0, 0), QSizeF(sizeHint()));
    bounds.moveCenter(QRectF(rect()).center());
    return bounds;
}

QSize RainbowLiveText::sizeHint() const
{
    const QFontMetricsF metrics(textFont());
    return QSize(qCeil(metrics.horizontalAdvance(text)) + 2, qCeil(metrics.height()));
}

double RainbowLiveText::value() const
{
    if (_frozenValue >= 0)
        return _frozenValue;
    return _animation ? _animation->currentValue().toDouble() : 0.0;
}

void RainbowLiveText::freezeAt(double v)
{
    _frozenValue = v;
    if (_animation)
        _animation->stop();
    update();
}

bool RainbowLiveText::isAnimating() const
{
    return _animation && _animation->state() == QAbstractAnimation::Running;
}

void RainbowLiveText::startSweeps(int count)
{
    if (_frozenValue >= 0)
        return;
    if (!_animation) {
        _animation = new QVariantAnimation(this);
        _animation->setStartValue(0.0);
        _animation->setEndValue(1.0);
        _animation->setDuration(cycleMs);
        _animation->setEasingCurve(QEasingCurve::Linear);
        // Only this widget repaints on a tick.
        connect(_animation, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }
    if (_animation->state() == QAbstractAnimation::Paused) {
        _animation->resume();
        return;
    }
    if (_animation->state() == QAbstractAnimation::Stopped) {
        _animation->setLoopCount(count);
        _animation->start();
    }
}

void RainbowLiveText::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Minimising the window hides nothing inside it: watch the window itself.
    if (QWidget* w = window(); w != _watchedWindow) {
        if (_watchedWindow)
            _watchedWindow->removeEventFilter(this);
        _watchedWindow = w;
        w->installEventFilter(this);
    }
    startSweeps(sweepsBeforeRest);
}

void RainbowLiveText::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    if (_animation && _animation->state() == QAbstractAnimation::Running)
        _animation->pause();
}

void RainbowLiveText::enterEvent(QEnterEvent* event)
{
    QWidget::enterEvent(event);
    startSweeps(1);
}

bool RainbowLiveText::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _watchedWindow && event->type() == QEvent::WindowStateChange && _animation) {
        if (_watchedWindow->isMinimized() && _animation->state() == QAbstractAnimation::Running)
            _animation->pause();
        else if (!_watchedWindow->isMinimized() && isVisible() && _animation->state() == QAbstractAnimation::Paused)
            _animation->resume();
    }
    return QWidget::eventFilter(watched, event);
}

void RainbowLiveText::paintEvent(QPaintEvent*)
{
    const qreal dpr = devicePixelRatioF();
    const QSize pixels = (QSizeF(size()) * dpr).toSize();
    if (_layer.size() != pixels || _layer.devicePixelRatio() != dpr) {
        _layer = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        _layer.setDevicePixelRatio(dpr);
    }
    _layer.fill(Qt::transparent);
    {
        // White glyphs, then the gradient kept only where the glyphs are.
        QPainter p(&_layer);
        p.setRenderHint(QPainter::TextAntialiasing);
        p.setFont(textFont());
        p.setPen(Qt::white);
        p.drawText(rect(), Qt::AlignCenter, text);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(rect(), gradientFor(textBounds(), value()));
    }
    QPainter painter(this);
    painter.drawImage(0, 0, _layer);
}
