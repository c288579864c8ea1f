#pragma once
// The item roles under which a cue list model offers each cue (one row per
// cue, rows sorted by start). Views that only read cues, such as the
// timeline, depend on these roles rather than on the document type.

#include <Qt>

namespace CueRoles {
enum Role {
    Text = Qt::DisplayRole,  // QString: the text shown and exported
    StartMs = Qt::UserRole + 1,  // qint64: start time in milliseconds
    EndMs,                       // qint64: end time in milliseconds
    SourceText,                  // QString: the text as first read, before edits
};
}
