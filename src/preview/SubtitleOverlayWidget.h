#pragma once
// The cues at the play head drawn over the picture as styled boxes, the same
// set the export burns at that moment. The selected cue's box, when it is
// among them, is this widget: with the selection frame, corner dots and the
// two width handles while the box is selected. The widget covers the box (and
// the handles), so a pointer that misses the box reaches whatever lies below;
// drags move the box, a tap selects it. The other cues are drawn stacked
// beside it by a sibling that lets the pointer through. Boxes are drawn once
// and kept as pictures.

#include "preview/core/SubtitleOverlayController.h"
#include "preview/core/PreviewParts.h"
#include "preview/core/SubtitleScene.h"

#include <QPointer>
#include <QWidget>

class SubtitleOverlayWidget;
class VideoPlayer;

// The other cues on the picture at this moment; never takes the pointer.
class SubtitleCompanionBoxes : public QWidget {
    Q_OBJECT
public:
    SubtitleCompanionBoxes(SubtitleBoxCache& cache, QWidget* parent);
    // Boxes in the parent's coordinates.
    void setBoxes(const QList<PlacedSubtitleBox>& boxes);
    const QList<PlacedSubtitleBox>& boxes() const { return _boxes; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    SubtitleBoxCache& _cache;
    QList<PlacedSubtitleBox> _boxes;
};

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
    int _gestureKey = 0;   // one undo step per drag
    double _pressX = 0;
    double _startWidth = 0;
};

class SubtitleOverlayWidget : public QWidget {
    Q_OBJECT
public:
    SubtitleOverlayWidget(const PreviewParts& parts, QWidget* parent);
    ~SubtitleOverlayWidget() override;

    // The painted video rectangle, in the parent's coordinates.
    void setPaintedRect(const QRectF& rect);
    QRectF paintedRect() const { return _rect; }
    // Re-reads the state: shows, hides, measures and places the box.
    void sync();

    // The box of the last drawing, in the parent's coordinates (empty when hidden).
    QRectF boxRect() const { return _geometry ? _geometry->box : QRectF(); }
    const std::optional<SubtitleOverlayGeometry>& geometryOfLastDrawing() const { return _geometry; }
    SubtitleResizeHandle* handle(SubtitleResizeHandle::Side side) const;
    // The other active cues' boxes (parent coordinates), stacked off this one.
    QList<QRectF> companionBoxRects() const;
    // The drawn boxes, kept between paints.
    const SubtitleBoxCache& boxCache() const { return _cache; }

    // Sizes of the selection decorations for scale s.
    static double cornerDotSize(double s);
    static QSizeF handleSize(double s);

    const PreviewParts& parts() const { return _parts; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QRectF handleRect(SubtitleResizeHandle::Side side) const;  // parent coordinates
    // The cues on the picture now: those active at the playback position,
    // and the selected cue.
    QList<int> cuesShown() const;
    void followPlayer();
    void placeCompanions(const QList<PlacedSubtitleBox>& others);

    SubtitleBoxCache _cache;
    std::optional<SubtitleBoxRequest> _plan;  // of the active cue's box
    QList<int> _shown;
    QPointer<VideoPlayer> _player;
    QPointer<SubtitleCompanionBoxes> _companions;

    PreviewParts _parts;
    QRectF _rect;
    std::optional<SubtitleOverlayGeometry> _geometry;
    SubtitleResizeHandle* _left;
    SubtitleResizeHandle* _right;
    bool _pressed = false;
    bool _dragging = false;
    int _gestureKey = 0;   // one undo step per drag
    QPointF _pressGlobal;
    QPointF _lastGlobal;
};
