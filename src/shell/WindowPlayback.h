#pragma once
// The window's one video player object. The shell makes it on first use, a
// child of the context over the context's preview parts, and hands it to the
// video band, the opener and the player actions.

#include "preview/VideoPlayback.h"
#include "shell/core/AppContext.h"

VideoPlayback& videoPlaybackOf(AppContext& context);
