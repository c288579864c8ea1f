#pragma once
// The active cue drawn over the picture as its styled box, with the selection
// frame, corner dots and the two width handles while it is selected. The
// widget covers the box (and the handles), so a pointer that misses the box
// reaches whatever lies below; drags move the box, a tap selects it.

#include "preview/core/SubtitleOverlayController.h"

#include <QPointer>
#include <QWidget>

class SubtitleOverlayWidget;

// One of the two width handles (left or right edge of the box).
class SubtitleResizeHandle : public QWidget {
    Q_OBJECT
public:
    enum class Side { Left, Right };
    SubtitleResizeHandle(Side side, SubtitleOverlayWidget* overlay);
    Side side() const { return _side; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    Side _side;
    SubtitleOverlayWidget* _overlay;
    bool _dragging = false;
    double _pressX = 0;
    double _startWidth = 0;
};

class SubtitleOverlayWidget : public QWidget {
    Q_OBJECT
public:
    SubtitleOverlayWidget(HomeScreenState& state, QWidget* parent);

    // The painted video rectangle, in the parent's coordinates.
    void setPaintedRect(const QRectF& rect);
    QRectF paintedRect() const { return _rect; }
    // Re-reads the state: shows, hides, measures and places the box.
    void sync();

    // The box of the last drawing, in the parent's coordinates (empty when hidden).
    QRectF boxRect() const { return _geometry ? _geometry->box : QRectF(); }
    const std::optional<SubtitleOverlayGeometry>& geometryOfLastDrawing() const { return _geometry; }
    SubtitleResizeHandle* handle(SubtitleResizeHandle::Side side) const;

    // Sizes of the selection decorations for scale s.
    static double cornerDotSize(double s);
    static QSizeF handleSize(double s);

    HomeScreenState* state() const { return _state; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRectF handleRect(SubtitleResizeHandle::Side side) const;  // parent coordinates

    QPointer<HomeScreenState> _state;
    QRectF _rect;
    std::optional<SubtitleOverlayGeometry> _geometry;
    SubtitleResizeHandle* _left;
    SubtitleResizeHandle* _right;
    bool _pressed = false;
    bool _dragging = false;
    QPointF _pressGlobal;
    QPointF _lastGlobal;
};
