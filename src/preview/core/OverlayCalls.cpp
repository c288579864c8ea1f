#include "preview/core/OverlayCalls.h"

#include "preview/core/SubtitleOverlayController.h"
#include "shell/core/HomeScreenState.h"

namespace OverlayCalls {

void refreshOverlayUiSoon(HomeScreenState& state)
{
    SubtitleOverlayController(state)._refreshOverlayUiSoon();
}

void refreshFullscreenRoute(HomeScreenState& state)
{
    SubtitleOverlayController(state)._refreshFullscreenRoute();
}

void persistOverlaySettings(HomeScreenState& state)
{
    SubtitleOverlayController(state)._persistOverlaySettings();
}

QFont overlayFont(HomeScreenState& state)
{
    return SubtitleOverlayController(state)._withOverlayFont(SubtitleTextStyle{}).font();
}

QPointF effectiveSubtitlePosition(HomeScreenState& state)
{
    return SubtitleOverlayController(state).effectivePosition();
}

double effectiveSubtitleFontSize(HomeScreenState& state)
{
    return SubtitleOverlayController(state).effectiveFontSize();
}

void setActiveSubtitlePosition(HomeScreenState& state, QPointF anchor, bool persist)
{
    SubtitleOverlayController(state)._setActiveSubtitlePosition(anchor, persist);
}

void setActiveSubtitleFontSize(HomeScreenState& state, double size, bool persist)
{
    SubtitleOverlayController(state)._setActiveSubtitleFontSize(size, persist);
}

} // namespace OverlayCalls
