/*
 * Turns left-button drags, Ctrl + wheel, touchpad zoom and touch-screen pinches into one begin,
 * update and end stream that moves and rescales the watermark or the logo. PlacementOverlayWidget
 * holds the shared gesture state (active flag, cumulative scale factor, press and pinch positions,
 * the wheel idle timer) and calls the subclass hooks in that order. Each subclass's sync re-reads
 * the overlay settings through OverlayPlacement, then either hides itself or sets its geometry to
 * its box and repaints. Updates write the new position and scale through OverlayPlacement, and
 * gestureEnded commits them once. PlacementOverlays creates both widgets hidden and hands one out
 * only while it is shown.
 */
#include "preview/WatermarkLogoOverlays.h"

#include "preview/core/SubtitleOverlayController.h"

#include "preview/core/OverlayPictures.h"
#include "preview/core/OverlayPlacement.h"

#include <QFontMetricsF>
#include <QGestureEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPinchGesture>
#include <QWheelEvent>

#include <cmath>

// ------------------------------------------------------------ gestures

PlacementOverlayWidget::PlacementOverlayWidget(const PreviewParts& parts, QWidget* parent)
    : QWidget(parent), _parts(parts)
{
    // Translucent, so only what paintEvent draws covers the video beneath.
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_AcceptTouchEvents);
    // Touch-screen pinches arrive as QEvent::Gesture and are handled in event().
    grabGesture(Qt::PinchGesture);
    // Without tracking, moves arrive only while a button is held, which is all a drag needs.
    setMouseTracking(false);
    setCursor(Qt::OpenHandCursor);
    _wheelIdle.setSingleShot(true);
    _wheelIdle.setInterval(wheelGestureIdleMs);
    // A Ctrl + wheel pinch has no end event of its own; this timer firing after the last wheel
    // event closes it.
    connect(&_wheelIdle, &QTimer::timeout, this, [this] { endGesture(); });
    // Any change of the overlay state re-places and repaints the widget.
    parts.onPictureChanged(this, [this] { sync(); });
}

void PlacementOverlayWidget::setPaintedRect(const QRectF& rect)
{
    _rect = rect;
    // sync decides from the new rect whether the overlay is shown and where.
    sync();
}

void PlacementOverlayWidget::beginGesture()
{
    // Guard so gestureStarted runs once per gesture and the scale captured at the start is not
    // re-read when a second input begins mid-gesture.
    if (_gestureActive || !partsAlive())
        return;
    _gestureActive = true;
    _scaleFactor = 1.0;
    gestureStarted();
}

void PlacementOverlayWidget::updateGesture(QPointF movement)
{
    if (!_gestureActive || !partsAlive())
        return;
    // Movement is the delta since the last update, while the scale factor is cumulative since
    // beginGesture.
    gestureUpdated(movement, _scaleFactor);
}

void PlacementOverlayWidget::endGesture()
{
    // Stopped first, so a pending timeout cannot end a later gesture.
    _wheelIdle.stop();
    if (!_gestureActive)
        return;
    _gestureActive = false;
    _scaleFactor = 1.0;
    // The state is reset even when the parts are gone; only the hook is skipped.
    if (partsAlive())
        gestureEnded();
}

void PlacementOverlayWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        // Other buttons are accepted and dropped, so they do not propagate to the parent.
        event->accept();
        return;
    }
    _pressed = true;
    // Global positions keep the measurement independent of the widget, which moves under the
    // pointer as sync re-places it.
    _pressGlobal = event->globalPosition();
    _lastGlobal = _pressGlobal;
    event->accept();
}

void PlacementOverlayWidget::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
    if (!_pressed)
        return;
    const QPointF global = event->globalPosition();
    if (!_gestureActive) {
        const QPointF d = global - _pressGlobal;
        // With dragSlop 2, a press that drifts by (1, 1), about 1.41 pixels, stays a click; (2, 0)
        // starts the drag.
        if (std::hypot(d.x(), d.y()) < dragSlop)
            return;
        setCursor(Qt::ClosedHandCursor);
        beginGesture();
    }
    // Per-event delta rather than the distance from the press, because each update adds it to the
    // position as it is at that moment.
    const QPointF movement = global - _lastGlobal;
    _lastGlobal = global;
    updateGesture(movement);
}

void PlacementOverlayWidget::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (event->button() != Qt::LeftButton)
        return;
    _pressed = false;
    // A drag ends on release, but a Ctrl + wheel pinch that is still running is left for the idle
    // timer to end.
    setCursor(Qt::OpenHandCursor);
    // A click without movement is no gesture: nothing happens.
    if (_gestureActive && !_wheelIdle.isActive())
        endGesture();
}

void PlacementOverlayWidget::mouseDoubleClickEvent(QMouseEvent* event)
{
    // Accepted so a double click does nothing here and does not reach the parent.
    event->accept();
}

void PlacementOverlayWidget::wheelEvent(QWheelEvent* event)
{
    // Without Ctrl the wheel is ignored and propagates to the parent.
    if (!(event->modifiers() & Qt::ControlModifier)) {
        event->ignore();
        return;
    }
    event->accept();
    // One notch is 120 units: one notch up gives steps 1 and a factor of 1.1, while two notches
    // down give 1.1^-2, about 0.826.
    double steps = event->angleDelta().y() / 120.0;
    // Pixel deltas are scaled by the same 120, so 60 pixels count as half a notch.
    if (steps == 0 && !event->pixelDelta().isNull())
        steps = event->pixelDelta().y() / 120.0;
    if (steps == 0)
        return;
    if (!_gestureActive)
        beginGesture();
    // Multiplied in, so successive notches compound within one gesture.
    _scaleFactor *= std::pow(wheelNotchFactor, steps);
    updateGesture(QPointF());
    // Restarted on each wheel event, so the pinch ends wheelGestureIdleMs after the last one.
    _wheelIdle.start();
}

bool PlacementOverlayWidget::event(QEvent* event)
{
    switch (event->type()) {
    case QEvent::NativeGesture: {
        auto* native = static_cast<QNativeGestureEvent*>(event);
        switch (native->gestureType()) {
        case Qt::BeginNativeGesture:
            beginGesture();
            break;
        case Qt::ZoomNativeGesture:
            // value() is the change since the previous zoom event.
            if (!_gestureActive)
                beginGesture();
            // Zoom values 0.1 then -0.05 give 1.1 × 0.95 = 1.045.
            _scaleFactor *= 1.0 + native->value();
            updateGesture(QPointF());
            break;
        case Qt::EndNativeGesture:
            endGesture();
            break;
        default:
            break;
        }
        // Every native gesture is consumed, including types that are not handled.
        event->accept();
        return true;
    }
    case QEvent::Gesture: {
        auto* gestures = static_cast<QGestureEvent*>(event);
        if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
            gestures->accept(pinch);
            switch (pinch->state()) {
            case Qt::GestureStarted:
                // Stored so the first update measures movement from the pinch's start.
                _lastPinchCentre = pinch->centerPoint();
                beginGesture();
                break;
            case Qt::GestureUpdated: {
                // An update with no started state begins the gesture here.
                if (!_gestureActive) {
                    _lastPinchCentre = pinch->centerPoint();
                    beginGesture();
                }
                // totalScaleFactor is already cumulative since the pinch began, so it replaces the
                // factor rather than multiplying it.
                _scaleFactor = pinch->totalScaleFactor();
                const QPointF movement = pinch->centerPoint() - _lastPinchCentre;
                _lastPinchCentre = pinch->centerPoint();
                updateGesture(movement);
                break;
            }
            case Qt::GestureFinished:
            case Qt::GestureCanceled:
                endGesture();
                break;
            default:
                break;
            }
            return true;
        }
        // Gesture events without a pinch fall through to QWidget::event.
        break;
    }
    default:
        break;
    }
    return QWidget::event(event);
}

// ------------------------------------------------------------ watermark

WatermarkOverlay::WatermarkOverlay(const PreviewParts& parts, QWidget* parent) : PlacementOverlayWidget(parts, parent)
{
    // An empty tooltip shows none.
    setToolTip(QString());
}

void WatermarkOverlay::sync()
{
    if (!partsAlive())
        return;
    OverlayPlacement placement(*parts().document, *parts().style, *parts().overlays);
    const QRectF rect = paintedRect();
    // Hidden when the settings hide the watermark or the painted rect has no area yet.
    if (!placement.watermarkVisible() || rect.width() <= 0 || rect.height() <= 0) {
        hide();
        return;
    }
    _layout = placement.watermarkLayoutForRect(rect);
    _text = parts().overlays->watermark().text;
    // The font is the subtitle overlay font with a default text style, resized to the layout's
    // font size.
    _font = WatermarkLogoGeometry::watermarkFont(SubtitleOverlayController(*parts().document, *parts().style).withOverlayFont(SubtitleTextStyle{}).font(), _layout.fontSize);
    // The text is never clipped: the widget also covers text that is wider
    // than its box (only possible at the smallest font size) and glyphs that
    // reach above or below it (Myanmar vowel signs and medials).
    const QRectF box = _layout.box();
    const double textHeight = QFontMetricsF(_font).height();
    const QRectF textArea(box.center().x() - _layout.textWidth / 2, box.center().y() - textHeight / 2,
                          _layout.textWidth, textHeight);
    // A 100 × 30 box at (0, 0) with text 120 wide and 36 high gives a paint area from (-10, -3) to
    // (110, 33).
    _paintArea = box.united(textArea);
    // toAlignedRect rounds outward, so no fractional edge of the area is cut.
    setGeometry(_paintArea.toAlignedRect());
    show();
    update();
}

void WatermarkOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // The layout is in the parent's coordinates, so the painter is shifted by the widget's origin.
    p.translate(-QPointF(geometry().topLeft()));
    OverlayPictures::paintWatermark(p, _layout, _font, _text);
}

void WatermarkOverlay::gestureStarted()
{
    // Captured once, because gesture scale factors are relative to the start and multiplying the
    // running scale would compound them.
    _scaleAtGestureStart = parts().overlays->watermark().scale;
}

void WatermarkOverlay::gestureUpdated(QPointF movement, double scaleFactor)
{
    const PreviewParts& s = parts();
    const QRectF rect = paintedRect();
    OverlayPlacement placement(*s.document, *s.style, *s.overlays);
    // Pixels become a fraction of the painted rect: 48 pixels on a 960-pixel-wide rect move 0.05.
    // The max with 1 keeps a zero-size rect from dividing by zero.
    const QPointF anchor = s.overlays->watermark().position + QPointF(movement.x() / std::max(rect.width(), 1.0),
                                                         movement.y() / std::max(rect.height(), 1.0));
    placement.setWatermarkPosition(anchor);
    // Factors within 1% of 1, such as 1.005, leave the scale alone, so a plain drag never rewrites
    // it.
    if (std::abs(scaleFactor - 1.0) > 0.01)
        placement.setWatermarkScale(_scaleAtGestureStart * scaleFactor);
}

void WatermarkOverlay::gestureEnded()
{
    // The moves were shown as they came; the settings are written once the gesture ends.
    parts().commitPlacement();
}

// ------------------------------------------------------------ logo

namespace {
// A dark box with a picture icon broken by a diagonal crack.
void paintBrokenImage(QPainter& p, const QRectF& box)
{
    // Mostly opaque fill over the logo's box.
    p.fillRect(box, QColor(0x26, 0x26, 0x2B, 220));
    const double side = std::min(box.width(), box.height()) * 0.5;
    // An icon side under 6 pixels (the box's shorter side under 12) leaves only the fill.
    if (side < 6)
        return;
    const QRectF icon(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    // Line width grows with the icon, never under one pixel.
    QPen pen(QColor(0xB0, 0xB0, 0xB8), std::max(1.0, side / 14));
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const double r = side * 0.12;
    // The frame, split by the crack into two halves that are slightly apart.
    QPainterPath frame;
    frame.addRoundedRect(icon, r, r);
    QPainterPath crack;
    // The crack starts one pixel above and ends one below the frame, so its wide stroke cuts fully
    // through the frame's top and bottom lines.
    crack.moveTo(icon.left() + side * 0.55, icon.top() - 1);
    crack.lineTo(icon.left() + side * 0.45, icon.top() + side * 0.45);
    crack.lineTo(icon.left() + side * 0.6, icon.top() + side * 0.6);
    crack.lineTo(icon.left() + side * 0.5, icon.bottom() + 1);
    p.drawPath(frame);
    // Drawn in the fill colour at 2.2 times the pen width, which erases a gap through the frame.
    p.setPen(QPen(QColor(0x26, 0x26, 0x2B), pen.widthF() * 2.2));
    p.drawPath(crack);
    p.setPen(pen);
    // A hill and a sun.
    QPainterPath hill;
    // The hill is drawn as two pieces with a gap where the crack runs.
    hill.moveTo(icon.left() + side * 0.15, icon.bottom() - side * 0.2);
    hill.lineTo(icon.left() + side * 0.38, icon.top() + side * 0.5);
    hill.lineTo(icon.left() + side * 0.44, icon.top() + side * 0.58);
    p.drawPath(hill);
    QPainterPath hill2;
    hill2.moveTo(icon.left() + side * 0.6, icon.top() + side * 0.66);
    hill2.lineTo(icon.left() + side * 0.68, icon.top() + side * 0.56);
    hill2.lineTo(icon.right() - side * 0.15, icon.bottom() - side * 0.2);
    p.drawPath(hill2);
    p.drawEllipse(QPointF(icon.left() + side * 0.72, icon.top() + side * 0.3), side * 0.07, side * 0.07);
}
} // namespace

LogoOverlay::LogoOverlay(const PreviewParts& parts, QWidget* parent) : PlacementOverlayWidget(parts, parent) {}

void LogoOverlay::decodeIfChanged()
{
    const QByteArray& bytes = *parts().overlays->logoImage().bytes;
    // Compared by data pointer and size, not by contents; holding _decodedBytes keeps that shared
    // buffer alive, so a matching pointer means the same data and decoding is skipped.
    if (_decodeTried && bytes.constData() == _decodedBytes.constData() && bytes.size() == _decodedBytes.size())
        return;
    _decodedBytes = bytes;
    _decodeTried = true;
    // A failed decode leaves a null image, which paints the placeholder, and _decodeTried stops
    // retrying the same bytes.
    _image = QImage::fromData(bytes);
    // The scaled copy belonged to the previous image and is cleared.
    _scaled = QImage();
}

void LogoOverlay::sync()
{
    if (!partsAlive())
        return;
    OverlayPlacement placement(*parts().document, *parts().style, *parts().overlays);
    const QRectF rect = paintedRect();
    if (!placement.logoVisible() || rect.width() <= 0 || rect.height() <= 0) {
        hide();
        return;
    }
    // Decoding happens only while the logo is shown.
    decodeIfChanged();
    _box = placement.logoBoxForRect(rect);
    setGeometry(_box.toAlignedRect());
    show();
    update();
}

void LogoOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The box is in the parent's coordinates, so the painter is shifted by the widget's origin.
    p.translate(-QPointF(geometry().topLeft()));
    if (_image.isNull()) {
        paintBrokenImage(p, _box);
        return;
    }
    OverlayPictures::paintLogo(p, _box, _image, parts().overlays->logo().opacity, devicePixelRatioF(), _scaled);
}

void LogoOverlay::gestureStarted()
{
    _scaleAtGestureStart = parts().overlays->logo().scale;
}

void LogoOverlay::gestureUpdated(QPointF movement, double scaleFactor)
{
    const PreviewParts& s = parts();
    const QRectF rect = paintedRect();
    const QSizeF size = _box.size();
    OverlayPlacement placement(*s.document, *s.style, *s.overlays);
    // The movement is added to the stored position as clampLogoPositionForRect returns it for this
    // rect and box size, and the sum is set through the rect-aware setter.
    const QPointF anchor = WatermarkLogoGeometry::clampLogoPositionForRect(rect, size, s.overlays->logo().position) +
                           QPointF(movement.x() / std::max(rect.width(), 1.0),
                                   movement.y() / std::max(rect.height(), 1.0));
    placement.setLogoPositionForRect(rect, size, anchor);
    if (std::abs(scaleFactor - 1.0) > 0.01)
        placement.setLogoScale(_scaleAtGestureStart * scaleFactor);
}

void LogoOverlay::gestureEnded()
{
    parts().commitPlacement();
}

// ------------------------------------------------------------ both

PlacementOverlays::PlacementOverlays(const PreviewParts& parts, QWidget* area)
    : _watermark(new WatermarkOverlay(parts, area)), _logo(new LogoOverlay(parts, area))
{
    // Both stay hidden until a build call gives them a painted rect.
    _watermark->hide();
    _logo->hide();
}

WatermarkOverlay* PlacementOverlays::buildWatermarkOverlay(const QRectF& rect)
{
    // The QPointer is null once the widget has been deleted.
    if (!_watermark)
        return nullptr;
    _watermark->setPaintedRect(rect);
    // setPaintedRect has just run sync, so isHidden reflects the new rect.
    return _watermark->isHidden() ? nullptr : _watermark.data();
}

LogoOverlay* PlacementOverlays::buildLogoOverlay(const QRectF& rect)
{
    if (!_logo)
        return nullptr;
    _logo->setPaintedRect(rect);
    return _logo->isHidden() ? nullptr : _logo.data();
}
