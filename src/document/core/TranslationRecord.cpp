/*
 * Writes, as compact JSON beside a subtitle file, each translated cue's index, source and text,
 * and restores the source text from that record when the file is read back.
 */
#include "document/core/TranslationRecord.h"

#include "platform/core/SafeFile.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
constexpr int kVersion = 1;
// A record larger than this is not a record this program wrote.
constexpr qint64 kMaxRecordBytes = 256LL * 1024 * 1024;
} // namespace

QString translationRecordPath(const QString& subtitlePath)
{
    return subtitlePath + QStringLiteral(".translation.json");
}

bool holdsTranslation(const SubtitleItem& cue)
{
    // White space at either end alone never makes a cue count as translated.
    return cue.translated.trimmed() != cue.sourceText.trimmed();
}

QByteArray encodeTranslationRecord(const SubtitleList& cues)
{
    QJsonArray list;
    for (qsizetype i = 0; i < cues.size(); ++i) {
        if (!holdsTranslation(cues[i]))
            continue;
        // Example: three cues where only cue 1 differs give
        // {"version":1,"cues":[{"cue":1,"source":...,"text":...}]}; indices are list positions, so
        // the record fits only the same cue order.
        list.append(QJsonObject{{QStringLiteral("cue"), qint64(i)},
                                {QStringLiteral("source"), cues[i].sourceText},
                                {QStringLiteral("text"), cues[i].translated}});
    }
    if (list.isEmpty())
        return {};
    return QJsonDocument(QJsonObject{{QStringLiteral("version"), kVersion}, {QStringLiteral("cues"), list}})
        .toJson(QJsonDocument::Compact);
}

int applyTranslationRecord(SubtitleList& cues, const QByteArray& record)
{
    const QJsonObject root = QJsonDocument::fromJson(record).object();
    // Unparsable JSON, or a missing version, reads as version 0 here, so nothing is applied.
    if (root.value(QStringLiteral("version")).toInt() != kVersion)
        return 0;
    int applied = 0;
    for (const QJsonValue& entry : root.value(QStringLiteral("cues")).toArray()) {
        const QJsonObject o = entry.toObject();
        const QJsonValue at = o.value(QStringLiteral("cue"));
        const QJsonValue source = o.value(QStringLiteral("source"));
        const QJsonValue text = o.value(QStringLiteral("text"));
        if (!at.isDouble() || !source.isString() || !text.isString())
            continue;
        // A number that is not a whole qint64 yields -1 and is skipped.
        const qint64 i = at.toInteger(-1);
        // A cue edited since the record was written no longer shows the recorded text and keeps
        // its current source.
        if (i < 0 || i >= cues.size() || cues[i].translated.trimmed() != text.toString().trimmed())
            continue;
        cues[i].sourceText = source.toString();
        ++applied;
    }
    return applied;
}

bool writeTranslationRecord(const QString& subtitlePath, const SubtitleList& cues)
{
    const QString path = translationRecordPath(subtitlePath);
    const QByteArray record = encodeTranslationRecord(cues);
    if (record.isEmpty())
        return !QFile::exists(path) || QFile::remove(path);
    return bool(SafeFile::write(path, record, SafeFile::Access::KeepExisting));
}

int readTranslationRecord(const QString& subtitlePath, SubtitleList& cues)
{
    QFile file(translationRecordPath(subtitlePath));
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxRecordBytes)
        return 0;
    return applyTranslationRecord(cues, file.readAll());
}
