#include "platform/core/SettingsWrites.h"

#include "platform/core/UserMessages.h"

bool SettingsWrites::tell(const PreferencesWrite& write, UserMessages& messages)
{
    if (!write && !write.repeated)
        messages.error(failedMessage(write.message));
    return write.ok;
}

QString SettingsWrites::failedMessage(const QString& detail)
{
    return QStringLiteral("The settings were not saved; the previous settings are kept. %1").arg(detail);
}
