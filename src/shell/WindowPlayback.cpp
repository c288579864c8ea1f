#include "shell/WindowPlayback.h"

VideoPlayback& videoPlaybackOf(AppContext& context)
{
    if (auto* existing = context.findChild<VideoPlayback*>(QString(), Qt::FindDirectChildrenOnly))
        return *existing;
    return *new VideoPlayback(context.previewParts(), &context);
}
