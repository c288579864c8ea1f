#pragma once
// The operations of the video band and the settings store that the watermark,
// logo and placement code calls after changing a field, gathered in one place.

class HomeScreenState;

namespace OverlayCalls {
// Redraws the home screen once, 16 ms after the first of a burst of changes.
void refreshOverlayUiSoon(HomeScreenState& state);
// Makes the open full-screen page rebuild (nothing when it is closed).
void refreshFullscreenRoute(HomeScreenState& state);
// Writes the overlay settings now.
void persistOverlaySettings(HomeScreenState& state);
} // namespace OverlayCalls

#include <QFont>
#include <QPointF>

namespace OverlayCalls {
// The overlay font: the chosen application family (none for "System Default")
// followed by the fixed fallback families.
QFont overlayFont(const HomeScreenState& state);

// The subtitle of the active cue under the move-all rule: the global values
// when all subtitles move together or no cue is active, else the cue's own
// value when it has one.
QPointF effectiveSubtitlePosition(const HomeScreenState& state);
double effectiveSubtitleFontSize(const HomeScreenState& state);
// Writes to the same target the rule reads from; clamps to [0, 1] and [6, 240].
void setActiveSubtitlePosition(HomeScreenState& state, QPointF anchor, bool persist);
void setActiveSubtitleFontSize(HomeScreenState& state, double size, bool persist);
} // namespace OverlayCalls
