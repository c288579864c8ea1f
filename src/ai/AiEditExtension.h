#pragma once
// The edit dialog's one-click translation: a full-width button "USE " + the
// selected provider under the cue's text entry. It shows "AI Thinking..." in
// the entry while the request runs and then the answer (or the error reply),
// normalised. Nothing is stored until the dialog's SAVE.

#include "ai/core/AiParts.h"

class EditSubtitleDialog;
class QPushButton;

// Adds the button to one dialog; returns it. The translation asks the
// provider chosen in `parts`.
QPushButton* addAiTranslateButton(EditSubtitleDialog& dialog, const AiParts& parts);
