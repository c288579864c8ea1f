#pragma once
// Telling the user that the settings did not reach the disk: once per
// failure until a write succeeds again, so a slider dragged on a full disk
// says it once rather than at every step.

#include "platform/core/Services.h"

class UserMessages;

namespace SettingsWrites {
// Says a failed write that was not said yet; returns whether it succeeded.
bool tell(const PreferencesWrite& write, UserMessages& messages);
// "The settings were not saved; the previous settings are kept. Could not
// save preferences.ini to ~/.config/tessaly: the disk is full."
QString failedMessage(const QString& detail);
} // namespace SettingsWrites
