#include "preview/SubtitleOverlayWidget.h"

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
    setAttribute(Qt::WA_TranslucentBackground);
}

void SubtitleResizeHandle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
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
    _pressX = event->globalPosition().x();
    const auto& geometry = _overlay->geometryOfLastDrawing();
    _startWidth = geometry ? geometry->box.width() : 0;
    event->accept();
}

void SubtitleResizeHandle::mouseMoveEvent(QMouseEvent* event)
{
    if (!_dragging || !_overlay->state())
        return;
    // The box stays centred on its anchor, so the width changes by twice the
    // movement and the dragged edge follows the pointer.
    const double dx = event->globalPosition().x() - _pressX;
    const double width = _side == Side::Right ? _startWidth + 2 * dx : _startWidth - 2 * dx;
    SubtitleOverlayController(*_overlay->state())._setActiveSubtitleBoxWidthPixels(_overlay->paintedRect(), width);
    event->accept();
}

void SubtitleResizeHandle::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_dragging)
        return;
    _dragging = false;
    if (_overlay->state())
        SubtitleOverlayController(*_overlay->state())._persistOverlaySettings();
    event->accept();
}

// ---------------------------------------------------------------- overlay

SubtitleOverlayWidget::SubtitleOverlayWidget(HomeScreenState& state, QWidget* parent)
    : QWidget(parent), _state(&state)
{
    setObjectName(QStringLiteral("subtitleOverlay"));
    setAttribute(Qt::WA_TranslucentBackground);
    _left = new SubtitleResizeHandle(SubtitleResizeHandle::Side::Left, this);
    _right = new SubtitleResizeHandle(SubtitleResizeHandle::Side::Right, this);
    hide();
}

SubtitleResizeHandle* SubtitleOverlayWidget::handle(SubtitleResizeHandle::Side side) const
{
    return side == SubtitleResizeHandle::Side::Left ? _left : _right;
}

double SubtitleOverlayWidget::cornerDotSize(double s)
{
    return std::clamp(10 * s, 6.0, 18.0);
}

QSizeF SubtitleOverlayWidget::handleSize(double s)
{
    return {std::clamp(16 * s, 12.0, 28.0), std::clamp(42 * s, 28.0, 72.0)};
}

void SubtitleOverlayWidget::setPaintedRect(const QRectF& rect)
{
    _rect = rect;
    sync();
}

QRectF SubtitleOverlayWidget::handleRect(SubtitleResizeHandle::Side side) const
{
    if (!_geometry)
        return {};
    const QRectF box = _geometry->box;
    const QSizeF size = handleSize(_geometry->metrics.scale);
    const double x = side == SubtitleResizeHandle::Side::Left ? box.left() : box.right();
    return QRectF(x - size.width() / 2, box.center().y() - size.height() / 2, size.width(), size.height());
}

void SubtitleOverlayWidget::sync()
{
    if (!_state || _rect.isEmpty()) {
        _geometry.reset();
        hide();
        return;
    }
    _geometry = SubtitleOverlayController(*_state).geometryForRect(_rect);
    if (!_geometry) {
        hide();
        return;
    }
    const bool selected = _state->subtitleOverlaySelected;
    QRectF area = _geometry->box;
    if (selected)
        area = area.united(handleRect(SubtitleResizeHandle::Side::Left))
                   .united(handleRect(SubtitleResizeHandle::Side::Right));
    const QRect outer = outerRect(area);
    setGeometry(outer);
    const QPointF offset = -QPointF(outer.topLeft());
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
    if (!_geometry || !_state)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(-QPointF(geometry().topLeft()));
    const SubtitleOverlayGeometry& g = *_geometry;
    SubtitleBoxRenderer::paintBox(p, g.box, g.background, g.metrics.horizontalPadding, g.metrics.verticalPadding,
                                  g.metrics.outlineExtent, g.text, g.fill, g.outline);
    if (_state->subtitleOverlaySelected) {
        // Frame and dots lie on the box; they only mark it.
        const QRectF frame = g.box.adjusted(1, 1, -1, -1);
        p.setPen(QPen(kAccent, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(frame, 8, 8);
        const double d = cornerDotSize(g.metrics.scale);
        p.setPen(QPen(kAccent, 1.5));
        p.setBrush(Qt::white);
        for (const QPointF& c : {g.box.topLeft(), g.box.topRight(), g.box.bottomLeft(), g.box.bottomRight()}) {
            const double x = std::clamp(c.x(), g.box.left() + d / 2, g.box.right() - d / 2);
            const double y = std::clamp(c.y(), g.box.top() + d / 2, g.box.bottom() - d / 2);
            p.drawEllipse(QPointF(x, y), d / 2 - 0.75, d / 2 - 0.75);
        }
    }
}

void SubtitleOverlayWidget::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    _pressed = true;
    _dragging = false;
    _pressGlobal = _lastGlobal = event->globalPosition();
    event->accept();
}

void SubtitleOverlayWidget::mouseMoveEvent(QMouseEvent* event)
{
    if (!_pressed || !_state)
        return;
    const QPointF global = event->globalPosition();
    if (!_dragging) {
        if ((global - _pressGlobal).manhattanLength() < QApplication::startDragDistance())
            return;
        _dragging = true;
        _lastGlobal = _pressGlobal;
        if (!_state->subtitleOverlaySelected) {
            _state->subtitleOverlaySelected = true;
            _state->redraw();
        }
    }
    const QPointF movement = global - _lastGlobal;
    _lastGlobal = global;
    SubtitleOverlayController controller(*_state);
    const QPointF anchor = controller.effectivePosition() +
                           QPointF(movement.x() / std::max(_rect.width(), 1.0),
                                   movement.y() / std::max(_rect.height(), 1.0));
    controller._setActiveSubtitlePosition(anchor, false);
    event->accept();
}

void SubtitleOverlayWidget::mouseReleaseEvent(QMouseEvent* event)
{
    if (!_pressed || event->button() != Qt::LeftButton)
        return;
    _pressed = false;
    if (!_state)
        return;
    if (_dragging) {
        _dragging = false;
        SubtitleOverlayController(*_state)._persistOverlaySettings();
    } else {
        _state->subtitleOverlaySelected = !_state->subtitleOverlaySelected;
        _state->redraw();
    }
    event->accept();
}
