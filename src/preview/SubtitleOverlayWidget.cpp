/*
 * Draws every cue at the play head over the video and lets the selected cue's box be dragged and
 * widened. sync() does most of the work: it follows the player, picks the cues shown, has
 * SubtitleScene arrange them inside the painted rect, keeps the selected cue's request and
 * geometry for this widget, and hands the other boxes to a SubtitleCompanionBoxes sibling created
 * on first need. The two handle children and the overlay's own mouse handlers write through
 * SubtitleOverlayController with one merge key per gesture, and call commitPlacement on release.
 * Painting reads only the stored plan and geometry and takes images from the shared
 * SubtitleBoxCache; nothing shows until setPaintedRect receives a non-empty rect.
 */
#include "preview/SubtitleOverlayWidget.h"

#include "platform/core/Services.h"
#include "preview/core/SubtitleBoxRenderer.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>

#include <algorithm>
#include <cmath>

namespace {
const QColor kAccent(0x44, 0x8A, 0xFF);  // blue accent

// Widget geometry and masks are integer, so the rect is rounded outward to cover every touched
// pixel: (10.2, 5.5, 20.3 × 8) gives QRect(10, 5, 21, 9).
QRect outerRect(const QRectF& r)
{
    return r.toAlignedRect();
}
} // namespace

// ---------------------------------------------------------------- handles

SubtitleResizeHandle::SubtitleResizeHandle(Side side, SubtitleOverlayWidget* overlay)
    : QWidget(overlay), _side(side), _overlay(overlay)
{
    setObjectName(side == Side::Left ? QStringLiteral("subtitleHandleLeft") : QStringLiteral("subtitleHandleRight"));
    setCursor(Qt::SizeHorCursor);
    // Lets the box behind show through the rounded ends of the pill.
    setAttribute(Qt::WA_TranslucentBackground);
}

void SubtitleResizeHandle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half the 1.5 px pen so the stroke stays inside the widget; a radius of half the
    // width rounds the short ends fully.
    const QRectF r = QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75);
    const double radius = r.width() / 2;
    p.setPen(QPen(kAccent, 1.5));
    p.setBrush(Qt::white);
    p.drawRoundedRect(r, radius, radius);
}

void SubtitleResizeHandle::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    _dragging = true;
    // A fresh key on each press, reused by every move of this drag, so all width writes of one
    // drag merge into one step.
    _gestureKey = SubtitleDocument::newMergeKey();
    _pressX = event->globalPosition().x();
    const auto& geometry = _overlay->geometryOfLastDrawing();
    // The start width comes from the last drawing; with none it is 0, so a right-handle drag of 15
    // px then asks for 30 px.
    _startWidth = geometry ? geometry->box.width() : 0;
    event->accept();
}

void SubtitleResizeHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (!_dragging || !_overlay->parts().alive())
        return;
    // The box stays centred on its anchor, so the width changes by twice the
    // movement and the dragged edge follows the pointer.
    const double dx = event->globalPosition().x() - _pressX;
    // Example: start width 200 px; dragging the right handle 15 px right gives 230, dragging the
    // left handle 15 px right gives 170.
    const double width = _side == Side::Right ? _startWidth + 2 * dx : _startWidth - 2 * dx;
    // The width goes to the controller in pixels together with the painted video rect, under the
    // gesture's key.
    SubtitleOverlayController(*_overlay->parts().document, *_overlay->parts().style).setActiveSubtitleBoxWidthPixels(_overlay->paintedRect(), width, _gestureKey);
    event->accept();
}

void SubtitleResizeHandle::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_dragging)
        return;
    _dragging = false;
    // One commit per drag, made on release; the moves before it only change the live state.
    _overlay->parts().commitPlacement();
    event->accept();
}

// ---------------------------------------------------------------- other cues

SubtitleCompanionBoxes::SubtitleCompanionBoxes(SubtitleBoxCache& cache, QWidget* parent)
    : QWidget(parent), _cache(cache)
{
    setObjectName(QStringLiteral("subtitleCompanionBoxes"));
    setAttribute(Qt::WA_TranslucentBackground);
    // Pointer events pass through to whatever lies below these boxes.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void SubtitleCompanionBoxes::setBoxes(const QList<PlacedSubtitleBox>& boxes)
{
    _boxes = boxes;
    if (boxes.isEmpty()) {
        hide();
        return;
    }
    // Starts as a null rect; uniting it with the first box gives that box, so the widget covers
    // exactly the union of the boxes.
    QRectF area;
    for (const PlacedSubtitleBox& b : boxes)
        area = area.united(b.box);
    setGeometry(outerRect(area));
    show();
    update();
}

void SubtitleCompanionBoxes::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Boxes are in parent coordinates; shifting by the widget's top-left maps them in, e.g. widget
    // at (100, 400) and box at (120, 410) draws at (20, 10).
    p.translate(-QPointF(geometry().topLeft()));
    for (const PlacedSubtitleBox& b : _boxes)
        p.drawImage(b.box.topLeft(), _cache.image(b.boxRequest, devicePixelRatioF()));
}

// ---------------------------------------------------------------- overlay

SubtitleOverlayWidget::SubtitleOverlayWidget(const PreviewParts& parts, QWidget* parent)
    : QWidget(parent), _parts(parts)
{
    setObjectName(QStringLiteral("subtitleOverlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    // The handles are children, so they move and hide with the overlay and sync() places them in
    // its local coordinates.
    _left = new SubtitleResizeHandle(SubtitleResizeHandle::Side::Left, this);
    _right = new SubtitleResizeHandle(SubtitleResizeHandle::Side::Right, this);
    hide();
}

SubtitleOverlayWidget::~SubtitleOverlayWidget()
{
    // The companion widget is parented to this widget's parent, not to this widget, so Qt would
    // not delete it with the overlay.
    delete _companions;  // it draws from this widget's cache
}

SubtitleResizeHandle* SubtitleOverlayWidget::handle(SubtitleResizeHandle::Side side) const
{
    return side == SubtitleResizeHandle::Side::Left ? _left : _right;
}

double SubtitleOverlayWidget::cornerDotSize(double s)
{
    // Example: scale 1 gives 10 px; scale 0.4 gives 4, clamped up to 6; scale 2.5 gives 25,
    // clamped down to 18.
    return std::clamp(10 * s, 6.0, 18.0);
}

QSizeF SubtitleOverlayWidget::handleSize(double s)
{
    // Width and height are clamped separately: scale 1 gives 16 × 42, scale 2 gives 32 × 84, which
    // is clamped to 28 × 72.
    return {std::clamp(16 * s, 12.0, 28.0), std::clamp(42 * s, 28.0, 72.0)};
}

void SubtitleOverlayWidget::setPaintedRect(const QRectF& rect)
{
    _rect = rect;
    // Every change of the painted rect re-lays out the box and handles.
    sync();
}

QRectF SubtitleOverlayWidget::handleRect(SubtitleResizeHandle::Side side) const
{
    // With no drawn box there is nothing to attach a handle to.
    if (!_geometry)
        return {};
    const QRectF box = _geometry->box;
    const QSizeF size = handleSize(_geometry->metrics.scale);
    const double x = side == SubtitleResizeHandle::Side::Left ? box.left() : box.right();
    // The handle is centred on the box's left or right edge and on its vertical middle: for a box
    // from x 100 to 300 centred at y 50, scale 1, the left handle is (92, 29, 16 × 42).
    return QRectF(x - size.width() / 2, box.center().y() - size.height() / 2, size.width(), size.height());
}

QList<int> SubtitleOverlayWidget::cuesShown() const
{
    const SubtitleList& cues = _parts.document->cues();
    const int current = _parts.document->currentIndex();
    const bool hasCurrent = current >= 0 && current < cues.size();
    // Over a video only what is on screen at the play head; without one the
    // selected cue is shown so its style can be seen.
    const Duration t = _parts.player->player() ? Duration(_parts.player->player()->positionUs())
                       : hasCurrent           ? cues[current].start
                                              : Duration(-1);
    QList<int> shown = SubtitleScene::activeCues(cues, t);
    // The selected cue at the play head is shown even while its text is empty
    // (a cue just inserted), in start order.
    if (hasCurrent && !shown.contains(current) && cues[current].start <= t
        && (t < cues[current].end || t == cues[current].start)) {
        // Inserted before the first shown cue that starts later, so the list stays in start order
        // for arrange().
        auto at = std::find_if(shown.begin(), shown.end(), [&](int i) { return cues[current].start < cues[i].start; });
        shown.insert(at, current);
    }
    return shown;
}

void SubtitleOverlayWidget::followPlayer()
{
    // A dead parts set counts as no player, which drops the old connection below.
    VideoPlayer* player = _parts.alive() ? _parts.player->player() : nullptr;
    if (player == _player)
        return;
    // Removes only this widget's connections to the previous player.
    if (_player)
        disconnect(_player, nullptr, this, nullptr);
    _player = player;
    if (!player)
        return;
    // Cues start and end under the play head whatever is selected: redraw
    // only when the set of cues on the picture changes.
    connect(player, &VideoPlayer::changed, this, [this] {
        // Skipped while no rect is set; sync() itself refreshes _shown, so an unchanged set costs
        // only the comparison.
        if (_parts.alive() && !_rect.isEmpty() && cuesShown() != _shown)
            sync();
    });
}

void SubtitleOverlayWidget::placeCompanions(const QList<PlacedSubtitleBox>& others)
{
    // Created only when there is something to show and a parent to put it beside; as a sibling it
    // is not clipped to the selected box.
    if (!_companions && !others.isEmpty() && parentWidget())
        _companions = new SubtitleCompanionBoxes(_cache, parentWidget());
    if (!_companions)
        return;
    _companions->setBoxes(others);
    // Kept below the selected box so that box paints on top and gets the pointer first where they
    // overlap.
    _companions->stackUnder(this);
}

QList<QRectF> SubtitleOverlayWidget::companionBoxRects() const
{
    QList<QRectF> rects;
    if (_companions)
        for (const PlacedSubtitleBox& b : _companions->boxes())
            rects.append(b.box);
    return rects;
}

void SubtitleOverlayWidget::sync()
{
    followPlayer();
    const auto hideBox = [this] {
        _geometry.reset();
        _plan.reset();
        hide();
    };
    // A dead parts set or an empty rect hides the box and clears the companions and the remembered
    // cue set.
    if (!_parts.alive() || _rect.isEmpty()) {
        _shown.clear();
        hideBox();
        placeCompanions({});
        return;
    }
    // Every cue at the play head is drawn, as the export burns it; the
    // selected one among them is the box that can be moved and sized.
    _shown = cuesShown();
    const int current = _parts.document->currentIndex();
    const SubtitleStyle style = SubtitleOverlayController(*_parts.document, *_parts.style).styleSettings();
    QList<SubtitleSceneCue> cues;
    for (int i : _shown)
        cues.append(SubtitleScene::sceneCue(_parts.document->cues(), i, style));
    // The placed boxes come back in the parent's coordinates, the same as _rect.
    QList<PlacedSubtitleBox> placed = SubtitleScene::arrange(_rect, style, cues, _cache, devicePixelRatioF());
    const auto mine = std::find_if(placed.begin(), placed.end(), [&](const auto& p) { return p.index == current; });
    // The selected cue is not on the picture: the overlay hides and every placed box goes to the
    // companions.
    if (mine == placed.end()) {
        hideBox();
        placeCompanions(placed);
        return;
    }
    // Only the request is kept; paintEvent fetches the image from the cache with it.
    _plan = mine->boxRequest;
    _geometry = SubtitleOverlayController::geometryFor(mine->boxRequest, _cache.measure(mine->boxRequest), mine->box);
    // Removed so the companion widget receives only the other cues.
    placed.erase(mine);
    placeCompanions(placed);

    const bool selected = _parts.style->isSubtitleSelected();
    QRectF area = _geometry->box;
    // Handles are centred on the box edges, so half of each sticks out; the widget grows to cover
    // them.
    if (selected)
        area = area.united(handleRect(SubtitleResizeHandle::Side::Left))
                   .united(handleRect(SubtitleResizeHandle::Side::Right));
    const QRect outer = outerRect(area);
    setGeometry(outer);
    // Maps parent coordinates into this widget's local ones for the mask and the handle geometry.
    const QPointF offset = -QPointF(outer.topLeft());
    // The mask limits the pointer to the box, plus the handles when selected; the rest of the
    // widget rect lets clicks through to what lies below.
    QRegion hitArea(outerRect(_geometry->box.translated(offset)));
    _left->setVisible(selected);
    _right->setVisible(selected);
    if (selected) {
        for (auto* h : {_left, _right}) {
            const QRect r = outerRect(handleRect(h->side()).translated(offset));
            h->setGeometry(r);
            hitArea += r;
        }
    }
    setMask(hitArea);
    show();
    update();
}

void SubtitleOverlayWidget::paintEvent(QPaintEvent*)
{
    if (!_geometry || !_plan || !_parts.alive())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The stored geometry is in parent coordinates, so the painter is shifted the same way as in
    // the companion widget.
    p.translate(-QPointF(geometry().topLeft()));
    const SubtitleOverlayGeometry& g = *_geometry;
    p.drawImage(g.box.topLeft(), _cache.image(*_plan, devicePixelRatioF()));
    if (_parts.style->isSubtitleSelected()) {
        // Frame and dots lie on the box; they only mark it.
        const QRectF frame = g.box.adjusted(1, 1, -1, -1);
        p.setPen(QPen(kAccent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(frame, 8, 8);
        // The dot size follows the same scale as the text metrics.
        const double d = cornerDotSize(g.metrics.scale);
        p.setPen(QPen(kAccent, 1.5));
        p.setBrush(Qt::white);
        for (const QPointF& c : {g.box.topLeft(), g.box.topRight(), g.box.bottomLeft(), g.box.bottomRight()}) {
            // Each corner is pulled inward by half a dot so the dot lies inside the box: with left
            // edge 100 and d 10, the centre goes to x 105.
            const double x = std::clamp(c.x(), g.box.left() + d / 2, g.box.right() - d / 2);
            const double y = std::clamp(c.y(), g.box.top() + d / 2, g.box.bottom() - d / 2);
            // The radius is reduced by half the 1.5 px pen so the outline stays within d.
            p.drawEllipse(QPointF(x, y), d / 2 - 0.75, d / 2 - 0.75);
        }
    }
}

void SubtitleOverlayWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    _pressed = true;
    // A press is not a drag until the pointer travels past the drag distance; a release before
    // that counts as a tap.
    _dragging = false;
    // One merge key per press, so the whole drag becomes a single step.
    _gestureKey = SubtitleDocument::newMergeKey();
    _pressGlobal = _lastGlobal = event->globalPosition();
    event->accept();
}

void SubtitleOverlayWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!_pressed || !_parts.alive())
        return;
    const QPointF global = event->globalPosition();
    if (!_dragging) {
        // Below the platform's drag distance the press may still be a tap.
        if ((global - _pressGlobal).manhattanLength() < QApplication::startDragDistance())
            return;
        _dragging = true;
        // The first step is measured from the press point, so the travel inside the threshold
        // still moves the box.
        _lastGlobal = _pressGlobal;
        if (!_parts.style->isSubtitleSelected()) {
            // Dragging an unselected box selects it, which also shows the frame and handles.
            _parts.style->setSubtitleSelected(true);
        }
    }
    const QPointF movement = global - _lastGlobal;
    _lastGlobal = global;
    SubtitleOverlayController controller(*_parts.document, *_parts.style);
    // Pixel movement becomes a fraction of the painted rect: 40 px right on an 800 px wide picture
    // adds 0.05. The max with 1 keeps a zero-sized rect from dividing by zero.
    const QPointF anchor = controller.effectivePosition() +
                           QPointF(movement.x() / std::max(_rect.width(), 1.0),
                                   movement.y() / std::max(_rect.height(), 1.0));
    controller.setActiveSubtitlePosition(anchor, _gestureKey);
    event->accept();
}

void SubtitleOverlayWidget::mouseReleaseEvent(QMouseEvent* event)
{
    // Releases of other buttons, or without a press on this widget, are left alone.
    if (!_pressed || event->button() != Qt::LeftButton)
        return;
    _pressed = false;
    if (!_parts.alive())
        return;
    if (_dragging) {
        _dragging = false;
        _parts.commitPlacement();   // one write per drag, on release
    } else {
        // A tap without a drag toggles the selection.
        _parts.style->setSubtitleSelected(!_parts.style->isSubtitleSelected());
    }
    event->accept();
}
