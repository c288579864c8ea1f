#include "preview/core/SubtitleOverlayController.h"

#include "document/core/SubtitleTextMetrics.h"
#include "preview/core/SubtitleScene.h"
#include "shell/core/SettingsStore.h"

#include <QTimer>

#include <algorithm>
#include <cmath>

SubtitleItem* SubtitleOverlayController::activeCue() const
{
    const int i = _state.currentIndex;
    if (i < 0 || i >= _state.subtitles.size())
        return nullptr;
    return &_state.subtitles[i];
}

QPointF SubtitleOverlayController::effectivePosition() const
{
    const SubtitleItem* cue = activeCue();
    if (_state.subtitleMoveAll || !cue || !cue->customPosition)
        return _state.subtitlePosition;
    return *cue->customPosition;
}

double SubtitleOverlayController::effectiveFontSize() const
{
    const SubtitleItem* cue = activeCue();
    if (_state.subtitleMoveAll || !cue || !cue->customFontSize)
        return _state.overlayFontSize;
    return *cue->customFontSize;
}

double SubtitleOverlayController::effectiveBoxWidthFraction() const
{
    const SubtitleItem* cue = activeCue();
    if (_state.subtitleMoveAll || !cue || !cue->customBoxWidth)
        return _state.overlayBoxWidth;
    return *cue->customBoxWidth;
}

void SubtitleOverlayController::_setActiveSubtitlePosition(QPointF anchor, bool persist)
{
    const QPointF clamped(std::clamp(anchor.x(), 0.0, 1.0), std::clamp(anchor.y(), 0.0, 1.0));
    SubtitleItem* cue = activeCue();
    if (_state.subtitleMoveAll || !cue)
        _state.subtitlePosition = clamped;
    else
        cue->customPosition = clamped;
    _refreshOverlayUiSoon();
    _refreshFullscreenRoute();
    if (persist)
        _persistOverlaySettings();
}

void SubtitleOverlayController::_setActiveSubtitleFontSize(double size, bool persist)
{
    const double clamped = std::clamp(size, minFontSize, maxFontSize);
    SubtitleItem* cue = activeCue();
    if (_state.subtitleMoveAll || !cue)
        _state.overlayFontSize = clamped;
    else
        cue->customFontSize = clamped;
    _refreshOverlayUiSoon();
    _refreshFullscreenRoute();
    if (persist)
        _persistOverlaySettings();
}

void SubtitleOverlayController::_setActiveSubtitleBoxWidthFraction(double fraction)
{
    const double clamped = std::clamp(fraction, 0.0, maxBoxWidthFraction);
    SubtitleItem* cue = activeCue();
    if (_state.subtitleMoveAll || !cue)
        _state.overlayBoxWidth = clamped;
    else
        cue->customBoxWidth = clamped;
    _refreshOverlayUiSoon();
    _refreshFullscreenRoute();
}

void SubtitleOverlayController::_setActiveSubtitleBoxWidthPixels(const QRectF& rect, double widthPixels)
{
    const double fraction =
        std::clamp(widthPixels / std::max(rect.width(), 1.0), minHandleWidthFraction, maxBoxWidthFraction);
    _setActiveSubtitleBoxWidthFraction(fraction);
}

void SubtitleOverlayController::_resetSubtitlePosition()
{
    _state.subtitlePosition = defaultPosition();
    _state.overlayFontSize = defaultFontSize;
    _state.overlayBoxWidth = 0;
    for (SubtitleItem& cue : _state.subtitles) {
        cue.customPosition.reset();
        cue.customFontSize.reset();
        cue.customBoxWidth.reset();
    }
    _state.redraw();
    _refreshFullscreenRoute();
    _persistOverlaySettings();
}

void SubtitleOverlayController::_refreshOverlayUiSoon()
{
    if (!_state.mounted() || _state.overlayRefreshTimer)
        return;
    auto* timer = new QTimer(&_state);
    timer->setSingleShot(true);
    timer->setInterval(overlayRefreshDelayMs);
    HomeScreenState* state = &_state;
    QObject::connect(timer, &QTimer::timeout, state, [state, timer] {
        if (state->overlayRefreshTimer == timer)
            state->overlayRefreshTimer.clear();
        timer->deleteLater();
        if (state->mounted())
            state->redraw();
    });
    _state.overlayRefreshTimer = timer;
    timer->start();
}

void SubtitleOverlayController::_refreshFullscreenRoute()
{
    if (_state.fullscreenRouteRefresh) {
        // Copy first: the page may clear or replace the callback while it rebuilds.
        const auto refresh = _state.fullscreenRouteRefresh;
        refresh();
    }
}

void SubtitleOverlayController::_persistOverlaySettings()
{
    SettingsStore(_state)._persistOverlaySettings();
}

SubtitleStyleSettings SubtitleOverlayController::styleSettings() const
{
    return OverlaySettings::fromState(_state).subtitle;
}

SubtitleTextStyle SubtitleOverlayController::_withOverlayFont(SubtitleTextStyle style) const
{
    return SubtitleScene::withFont(styleSettings(), std::move(style));
}

QFont SubtitleOverlayController::overlayFont(double pixelSize, int weight) const
{
    SubtitleTextStyle style;
    style.fontSize = pixelSize;
    style.weight = weight;
    QFont f = _withOverlayFont(style).font();
    f.setPixelSize(std::max(1, int(std::lround(pixelSize))));
    return f;
}

std::optional<SubtitleTextStyle::Shadow> SubtitleOverlayController::_subtitleTextShadows(double scale) const
{
    return SubtitleScene::shadow(styleSettings(), scale);
}

SubtitleTextStyle SubtitleOverlayController::_subtitleFillStyle(double fontSize, double scale,
                                                                const QString& text) const
{
    return SubtitleScene::fillStyle(styleSettings(), fontSize, scale, text);
}

SubtitleTextStyle SubtitleOverlayController::_subtitleStrokeStyle(double fontSize, double scale,
                                                                  const QString& text) const
{
    return SubtitleScene::strokeStyle(styleSettings(), fontSize, scale, text);
}

std::optional<SubtitleOverlayGeometry> SubtitleOverlayController::geometryForRect(const QRectF& rect) const
{
    const SubtitleItem* cue = activeCue();
    if (!cue)
        return std::nullopt;
    const SubtitleBoxSpec boxSpec = SubtitleScene::specFor(styleSettings(), rect, cue->translated, effectiveFontSize(),
                                                        effectiveBoxWidthFraction());
    SubtitleOverlayGeometry g = geometryFor(boxSpec, SubtitleBoxCache::layOut(boxSpec), QRectF());
    const QSizeF size(g.layout.boxWidth, g.layout.boxHeight);
    g.box = QRectF(SubtitleBoxRenderer::placeBox(rect, effectivePosition(), size, g.metrics.margin), size);
    return g;
}

SubtitleOverlayGeometry SubtitleOverlayController::geometryFor(const SubtitleBoxSpec& boxSpec,
                                                               const SubtitleBoxLayout& layout, const QRectF& box)
{
    SubtitleOverlayGeometry g;
    g.text = boxSpec.text;
    g.metrics = boxSpec.metrics;
    g.fill = boxSpec.fill;
    g.outline = boxSpec.outline;
    g.layout = layout;
    g.box = box;
    g.background = boxSpec.background;
    return g;
}
