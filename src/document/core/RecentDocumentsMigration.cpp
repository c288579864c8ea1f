// Moving the history of older versions out of the preferences file.

#include "document/core/History.h"
#include "document/core/RecentDocuments.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLockFile>
#include <QSettings>

#include "platform/core/BackgroundTask.h"
#include "platform/core/PreferenceSchema.h"

namespace {
const QString kLegacyKey = PreferenceSchema::name(PreferenceKey::LegacyHistory);
// Older versions kept the text under [text]; the very first ones at the top.
const QString kLegacySections[] = {QStringLiteral("text"), QString()};

bool endsInContinuation(const QByteArray& line)
{
    // QSettings reads a line ending in an odd number of backslashes as
    // continuing on the next one.
    qsizetype backslashes = 0;
    for (qsizetype i = line.size() - 1; i >= 0 && line[i] == '\\'; --i)
        ++backslashes;
    return backslashes % 2 == 1;
}

// The INI text without `key` in `section` (empty: [General] or no section).
// Every other line stays byte for byte, so the other settings cannot change.
QByteArray withoutKey(const QByteArray& ini, const QString& section, const QString& key)
{
    QByteArray out;
    QString current;
    bool dropping = false;
    const QList<QByteArray> lines = ini.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray& line = lines[i];
        const QByteArray trimmed = line.trimmed();
        if (dropping) {
            dropping = endsInContinuation(line.endsWith('\r') ? line.chopped(1) : line);
            continue;
        }
        if (trimmed.startsWith('[') && trimmed.endsWith(']')) {
            current = QString::fromUtf8(trimmed.mid(1, trimmed.size() - 2));
            if (current.compare(QLatin1String("General"), Qt::CaseInsensitive) == 0)
                current.clear();
        } else if (current == section && trimmed.contains('=')
                   && QString::fromUtf8(trimmed.left(trimmed.indexOf('=')).trimmed()) == key) {
            dropping = endsInContinuation(trimmed);
            continue;
        }
        out += line;
        if (i + 1 < lines.size())
            out += '\n';
    }
    return out;
}
}  // namespace

WriteResult RecentDocuments::migrateLegacyHistory(const QString& preferencesIniPath)
{
    if (!QFileInfo::exists(preferencesIniPath))
        return WriteResult::success();
    QString section;
    QString json;
    {
        const QSettings ini(preferencesIniPath, QSettings::IniFormat);
        const auto found = std::find_if(std::begin(kLegacySections), std::end(kLegacySections), [&](const QString& s) {
            return ini.contains(s.isEmpty() ? kLegacyKey : s + u'/' + kLegacyKey);
        });
        if (found == std::end(kLegacySections))
            return WriteResult::success();
        section = *found;
        json = ini.value(section.isEmpty() ? kLegacyKey : section + u'/' + kLegacyKey).toString();
    }
    // Unreadable history is left where it is rather than thrown away.
    if (!json.trimmed().isEmpty() && !QJsonDocument::fromJson(json.toUtf8()).isArray())
        return WriteResult::failure(
            QStringLiteral("The document history in \"%1\" could not be read; it was left there.").arg(preferencesIniPath));

    const QDateTime modified = QFileInfo(preferencesIniPath).lastModified().toUTC();
    QList<Import> records;
    for (const QVariantMap& record : decodeHistory(json)) {
        const QString name = record.value(QStringLiteral("name")).toString();
        const QString content = record.value(QStringLiteral("content")).toString();
        if (name.trimmed().isEmpty() || content.trimmed().isEmpty())
            continue;
        records.append({QStringLiteral("imported:") + name, name, content, modified});
    }
    const WriteResult imported =
        runInBackground<WriteResult>(&m_pool, [this, records] { return importAll(records); }).result();
    if (!imported)
        return imported;

    // QSettings takes the same lock while it writes the file: a setting saved
    // meanwhile is neither lost nor mixed into a half-rewritten file.
    QLockFile lock(preferencesIniPath + QStringLiteral(".lock"));
    if (!lock.lock())
        return WriteResult::failure(QStringLiteral("Could not lock \"%1\"").arg(preferencesIniPath));
    QFile file(preferencesIniPath);
    if (!file.open(QIODevice::ReadOnly))
        return WriteResult::failure(QStringLiteral("Could not read \"%1\": %2").arg(preferencesIniPath, file.errorString()));
    const QByteArray before = file.readAll();
    file.close();
    const QByteArray after = withoutKey(before, section, kLegacyKey);
    if (after == before)
        return WriteResult::success();
    return SafeFile::write(preferencesIniPath, after);
}
