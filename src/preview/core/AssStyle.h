#pragma once
// The subtitle style as an ASS script carries it (EXPORT, Save As, convert).

#include "document/core/SubtitleStyle.h"

class StyleSettings;

// The style with a family a reader of the script can find: the imported
// font's name for "Custom Font", else the chosen family, else the system's.
SubtitleStyle styleForAss(const StyleSettings& settings);
