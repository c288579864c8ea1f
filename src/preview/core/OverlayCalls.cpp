#include "preview/core/OverlayCalls.h"

#include "shell/core/HomeScreenState.h"
#include "shell/core/SettingsStore.h"

#include <QTimer>

namespace OverlayCalls {

void refreshOverlayUiSoon(HomeScreenState& state)
{
    if (!state.mounted() || state.overlayRefreshTimer)
        return;
    auto* timer = new QTimer(&state);
    timer->setSingleShot(true);
    timer->setInterval(16);
    QObject::connect(timer, &QTimer::timeout, &state, [&state, timer] {
        timer->deleteLater();
        state.overlayRefreshTimer = nullptr;
        if (state.mounted())
            state.redraw();
    });
    state.overlayRefreshTimer = timer;
    timer->start();
}

void refreshFullscreenRoute(HomeScreenState& state)
{
    if (state.fullscreenRouteRefresh)
        state.fullscreenRouteRefresh();
}

void persistOverlaySettings(HomeScreenState& state)
{
    SettingsStore(state)._persistOverlaySettings();
}

} // namespace OverlayCalls

#include <QStringList>

#include <algorithm>

namespace OverlayCalls {

QFont overlayFont(const HomeScreenState& state)
{
    QStringList families;
    if (state.appFontFamily != QLatin1String("System Default"))
        families << state.appFontFamily;
    families << QStringLiteral("NotoSansMyanmar") << QStringLiteral("Myanmar Text")
             << QStringLiteral("Noto Color Emoji") << QStringLiteral("Segoe UI Emoji")
             << QStringLiteral("Apple Color Emoji") << QStringLiteral("Noto Sans") << QStringLiteral("Roboto");
    QFont font;
    font.setFamilies(families);
    return font;
}

namespace {
SubtitleItem* activeCue(HomeScreenState& state)
{
    if (state.subtitleMoveAll || state.currentIndex < 0 || state.currentIndex >= state.subtitles.size())
        return nullptr;
    return &state.subtitles[state.currentIndex];
}

const SubtitleItem* activeCue(const HomeScreenState& state)
{
    return activeCue(const_cast<HomeScreenState&>(state));
}
} // namespace

QPointF effectiveSubtitlePosition(const HomeScreenState& state)
{
    const SubtitleItem* cue = activeCue(state);
    return cue && cue->customPosition ? *cue->customPosition : state.subtitlePosition;
}

double effectiveSubtitleFontSize(const HomeScreenState& state)
{
    const SubtitleItem* cue = activeCue(state);
    return cue && cue->customFontSize ? *cue->customFontSize : state.overlayFontSize;
}

void setActiveSubtitlePosition(HomeScreenState& state, QPointF anchor, bool persist)
{
    const QPointF p(std::clamp(anchor.x(), 0.0, 1.0), std::clamp(anchor.y(), 0.0, 1.0));
    if (SubtitleItem* cue = activeCue(state))
        cue->customPosition = p;
    else
        state.subtitlePosition = p;
    refreshOverlayUiSoon(state);
    refreshFullscreenRoute(state);
    if (persist)
        persistOverlaySettings(state);
}

void setActiveSubtitleFontSize(HomeScreenState& state, double size, bool persist)
{
    const double f = std::clamp(size, 6.0, 240.0);
    if (SubtitleItem* cue = activeCue(state))
        cue->customFontSize = f;
    else
        state.overlayFontSize = f;
    refreshOverlayUiSoon(state);
    refreshFullscreenRoute(state);
    if (persist)
        persistOverlaySettings(state);
}

} // namespace OverlayCalls
