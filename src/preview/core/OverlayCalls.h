#pragma once
// The operations of the subtitle overlay and the settings store that the
// watermark, logo and placement code calls after changing a field, gathered
// in one place (they forward to SubtitleOverlayController).

#include <QFont>
#include <QPointF>

class HomeScreenState;

namespace OverlayCalls {
// Redraws the home screen once, 16 ms after the first of a burst of changes.
void refreshOverlayUiSoon(HomeScreenState& state);
// Makes the open full-screen page rebuild (nothing when it is closed).
void refreshFullscreenRoute(HomeScreenState& state);
// Writes the overlay settings now.
void persistOverlaySettings(HomeScreenState& state);

// The overlay font: the chosen application family (none for "System Default")
// followed by the fixed fallback families.
QFont overlayFont(HomeScreenState& state);

// The active cue's subtitle position and base font size under the move-all rule.
QPointF effectiveSubtitlePosition(HomeScreenState& state);
double effectiveSubtitleFontSize(HomeScreenState& state);
// Writes to the same target the rule reads from, clamped to [0, 1] and [6, 240].
void setActiveSubtitlePosition(HomeScreenState& state, QPointF anchor, bool persist);
void setActiveSubtitleFontSize(HomeScreenState& state, double size, bool persist);
} // namespace OverlayCalls
