#pragma once
// The watermark and logo overlays of the video preview. Each is a small widget
// exactly over its own box, so a pointer that misses it reaches whatever lies
// below (the subtitle overlay or the player view). Both move with a drag and
// resize with a pinch: a touchpad pinch (native zoom gesture), a touch-screen
// pinch, or Ctrl + mouse wheel over the overlay. A plain click does nothing.

#include "preview/core/PreviewParts.h"
#include "preview/core/WatermarkLogoGeometry.h"

#include <QImage>
#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QWidget>


// Drag and pinch handling shared by the two overlays. Subclasses get one
// start, a stream of updates (pointer movement since the last update, in
// pixels, and the scale factor since the start) and one end per gesture.
class PlacementOverlayWidget : public QWidget {
    Q_OBJECT
public:
    PlacementOverlayWidget(const PreviewParts& parts, QWidget* parent);

    // The painted video rectangle, in the parent's coordinates.
    void setPaintedRect(const QRectF& rect);
    QRectF paintedRect() const { return _rect; }
    // Re-reads the state: shows, hides and places the overlay.
    virtual void sync() = 0;

    bool gestureActive() const { return _gestureActive; }

    // Movement (pixels) a press must travel before it becomes a drag.
    static constexpr double dragSlop = 2.0;
    // Scale of one wheel notch (120 units) with Ctrl held.
    static constexpr double wheelNotchFactor = 1.1;
    // A Ctrl + wheel pinch ends this long after its last wheel event.
    static constexpr int wheelGestureIdleMs = 300;

protected:
    virtual void gestureStarted() = 0;
    virtual void gestureUpdated(QPointF movement, double scaleFactor) = 0;
    virtual void gestureEnded() = 0;

    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

    const PreviewParts& parts() const { return _parts; }
    bool partsAlive() const { return _parts.alive(); }

    double _scaleAtGestureStart = 1.0;   // the overlay's scale when the gesture began

private:
    void beginGesture();
    void updateGesture(QPointF movement);
    void endGesture();

    PreviewParts _parts;
    QRectF _rect;
    bool _gestureActive = false;
    double _scaleFactor = 1.0;
    bool _pressed = false;
    QPointF _pressGlobal;
    QPointF _lastGlobal;
    QPointF _lastPinchCentre;
    QTimer _wheelIdle;
};

class WatermarkOverlay : public PlacementOverlayWidget {
    Q_OBJECT
public:
    WatermarkOverlay(const PreviewParts& parts, QWidget* parent);
    void sync() override;
    // The layout of the last drawing.
    const WatermarkLayout& layout() const { return _layout; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void gestureStarted() override;
    void gestureUpdated(QPointF movement, double scaleFactor) override;
    void gestureEnded() override;

private:
    WatermarkLayout _layout;
    QRectF _paintArea;  // box and text, in the parent's coordinates
    QString _text;
    QFont _font;
};

class LogoOverlay : public PlacementOverlayWidget {
    Q_OBJECT
public:
    LogoOverlay(const PreviewParts& parts, QWidget* parent);
    void sync() override;
    // The logo box of the last drawing, in the parent's coordinates.
    QRectF logoBox() const { return _box; }
    // False when the logo bytes do not decode (the placeholder is shown).
    bool imageDecoded() const { return !_image.isNull(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void gestureStarted() override;
    void gestureUpdated(QPointF movement, double scaleFactor) override;
    void gestureEnded() override;

private:
    void decodeIfChanged();

    QRectF _box;
    QByteArray _decodedBytes;
    bool _decodeTried = false;
    QImage _image;
    QImage _scaled;
};

// The two overlays of one video surface, built over its measured area.
class PlacementOverlays {
public:
    PlacementOverlays(const PreviewParts& parts, QWidget* area);

    // The overlay placed on `rect`, or nullptr when it is not shown.
    WatermarkOverlay* buildWatermarkOverlay(const QRectF& rect);
    LogoOverlay* buildLogoOverlay(const QRectF& rect);

    WatermarkOverlay* watermark() const { return _watermark; }
    LogoOverlay* logo() const { return _logo; }

private:
    QPointer<WatermarkOverlay> _watermark;
    QPointer<LogoOverlay> _logo;
};
