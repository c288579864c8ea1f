/*
 * Stores a cue list as line-delimited JSON. The first line is a description with format name,
 * version, id, name, path, time and cue count. One compact object follows per cue, and the file
 * ends with {"end":N}. writeAutosaveFile streams these through SafeFile in chunks.
 * readAutosaveFile requires a final newline, a valid description, exactly cueCount + 2 lines, a
 * matching end line and a decodable line for every cue. A truncated or padded file is refused as a
 * whole.
 */
#include "document/core/AutosaveFile.h"

#include <QFile>
#include <QIODevice>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {
const QString kFormatName = QStringLiteral("tessaly-autosave");
constexpr int kVersion = 1;
// Once the buffer reaches this size it is written out, which bounds memory for large lists.
constexpr qsizetype kFlushBytes = 256 * 1024;

void setProblem(QString* problem, const QString& text)
{
    if (problem)
        *problem = text;
}

// Only a JSON object is accepted; an array, a scalar or invalid JSON gives nullopt.
std::optional<QJsonObject> objectOf(const QByteArray& line)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

// Compact JSON escapes newlines inside strings, so the record stays on one line.
QByteArray infoLine(const AutosaveInfo& info)
{
    const QJsonObject object{
        {QStringLiteral("format"), kFormatName},
        {QStringLiteral("version"), kVersion},
        {QStringLiteral("id"), info.id},
        {QStringLiteral("name"), info.name},
        {QStringLiteral("path"), info.originalPath},
        {QStringLiteral("saved"), info.savedAt.toUTC().toString(Qt::ISODateWithMs)},
        {QStringLiteral("cues"), qint64(info.cueCount)},
    };
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Format and version are checked first so other files are reported as such. toInteger(-1) gives -1
// for a fraction like 2.5, so the count must be a whole, non-negative number.
std::optional<AutosaveInfo> parseInfoLine(const QByteArray& line, QString* problem)
{
    const std::optional<QJsonObject> object = objectOf(line);
    if (!object || object->value(QStringLiteral("format")).toString() != kFormatName) {
        setProblem(problem, QStringLiteral("not an autosave file"));
        return std::nullopt;
    }
    if (object->value(QStringLiteral("version")).toInt() != kVersion) {
        setProblem(problem, QStringLiteral("unknown autosave version"));
        return std::nullopt;
    }
    const QJsonValue cues = object->value(QStringLiteral("cues"));
    AutosaveInfo info;
    info.id = object->value(QStringLiteral("id")).toString();
    info.name = object->value(QStringLiteral("name")).toString();
    info.originalPath = object->value(QStringLiteral("path")).toString();
    info.savedAt = QDateTime::fromString(object->value(QStringLiteral("saved")).toString(), Qt::ISODateWithMs);
    info.cueCount = cues.toInteger(-1);
    if (info.id.isEmpty() || !info.savedAt.isValid() || !cues.isDouble() || info.cueCount < 0) {
        setProblem(problem, QStringLiteral("the description line is incomplete"));
        return std::nullopt;
    }
    return info;
}

// Exactly one key, "end", equal to the described count, so a file cut off right after a cue line
// fails.
bool isEndLine(const QByteArray& line, qsizetype cueCount)
{
    const std::optional<QJsonObject> object = objectOf(line);
    return object && object->size() == 1 && object->value(QStringLiteral("end")).isDouble()
        && object->value(QStringLiteral("end")).toInteger(-1) == cueCount;
}

// A missing key reads as an empty string, and a value of another type makes the cue unreadable.
std::optional<QString> optionalString(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined())
        return QString();
    if (!value.isString())
        return std::nullopt;
    return value.toString();
}

// A time in microseconds: a whole number, so a rounded or textual value is refused.
std::optional<Duration> timeOf(const QJsonObject& object, const QString& key)
{
    const QJsonValue value = object.value(key);
    if (!value.isDouble())
        return std::nullopt;
    const qint64 integer = value.toInteger();
    // toInteger() gives 0 for 1.5, which differs from 1.5, so fractional times are refused.
    if (double(integer) != value.toDouble())
        return std::nullopt;
    return Duration{integer};
}
}  // namespace

// Optional fields are written only when set, so absent keys decode back to unset; the position is
// stored as [x, y].
QByteArray encodeAutosaveCue(const SubtitleItem& cue)
{
    QJsonObject object{
        {QStringLiteral("source"), cue.sourceText},
        {QStringLiteral("text"), cue.translated},
        {QStringLiteral("start"), qint64(cue.start.count())},
        {QStringLiteral("end"), qint64(cue.end.count())},
    };
    if (cue.customPosition)
        object.insert(QStringLiteral("position"), QJsonArray{cue.customPosition->x(), cue.customPosition->y()});
    if (cue.customFontSize)
        object.insert(QStringLiteral("fontSize"), *cue.customFontSize);
    if (cue.customBoxWidth)
        object.insert(QStringLiteral("boxWidth"), *cue.customBoxWidth);
    if (!cue.cueSettings.isEmpty())
        object.insert(QStringLiteral("settings"), cue.cueSettings);
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Source and settings may be missing, but text, start and end may not. An optional field of the
// wrong type rejects the whole cue.
std::optional<SubtitleItem> decodeAutosaveCue(const QByteArray& line)
{
    const std::optional<QJsonObject> object = objectOf(line);
    if (!object)
        return std::nullopt;
    // Files of earlier versions also hold "index" and "timestamp": the cue's
    // place and its times say the same.
    const auto settings = optionalString(*object, QStringLiteral("settings"));
    const auto source = optionalString(*object, QStringLiteral("source"));
    const QJsonValue text = object->value(QStringLiteral("text"));
    const auto start = timeOf(*object, QStringLiteral("start"));
    const auto end = timeOf(*object, QStringLiteral("end"));
    if (!settings || !source || !text.isString() || !start || !end)
        return std::nullopt;
    SubtitleItem cue{*source, text.toString(), *start, *end, {}, {}, {}, *settings};

    if (const QJsonValue position = object->value(QStringLiteral("position")); !position.isUndefined()) {
        // A non-array value gives an empty array here, which fails the size check.
        const QJsonArray xy = position.toArray();
        if (xy.size() != 2 || !xy[0].isDouble() || !xy[1].isDouble())
            return std::nullopt;
        cue.customPosition = QPointF(xy[0].toDouble(), xy[1].toDouble());
    }
    for (const auto& [key, field] : {std::pair{QStringLiteral("fontSize"), &cue.customFontSize},
                                     std::pair{QStringLiteral("boxWidth"), &cue.customBoxWidth}}) {
        const QJsonValue value = object->value(key);
        if (value.isUndefined())
            continue;
        if (!value.isDouble())
            return std::nullopt;
        *field = value.toDouble();
    }
    return cue;
}

// cueCount is reset to the list size, so the description and end line agree with the lines
// written; a failed chunk write stops the lambda with false.
WriteResult writeAutosaveFile(const QString& path, AutosaveInfo info, const SubtitleList& cues)
{
    info.cueCount = cues.size();
    return SafeFile::write(path, [&](QIODevice& device) {
        QByteArray buffer = infoLine(info) + '\n';
        for (const SubtitleItem& cue : cues) {
            buffer += encodeAutosaveCue(cue);
            buffer += '\n';
            if (buffer.size() >= kFlushBytes) {
                if (!SafeFile::writeAll(device, buffer))
                    return false;
                buffer.clear();
            }
        }
        buffer += "{\"end\":" + QByteArray::number(qint64(cues.size())) + "}\n";
        return SafeFile::writeAll(device, buffer);
    });
}

// After the trailing-newline check, every indexOf finds a '\n', so each piece is one line without
// its terminator.
std::optional<AutosaveContent> readAutosaveFile(const QString& path, QString* problem)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setProblem(problem, file.errorString());
        return std::nullopt;
    }
    const QByteArray all = file.readAll();
    if (!all.endsWith('\n')) {
        setProblem(problem, QStringLiteral("the file ends early"));
        return std::nullopt;
    }
    QList<QByteArrayView> lines;
    for (qsizetype from = 0; from < all.size();) {
        const qsizetype to = all.indexOf('\n', from);
        lines.append(QByteArrayView(all).sliced(from, to - from));
        from = to + 1;
    }
    std::optional<AutosaveInfo> info = lines.isEmpty() ? std::nullopt : parseInfoLine(lines.first().toByteArray(), problem);
    if (!info)
        return std::nullopt;
    // With cueCount 3 the file needs 5 lines: description, three cues, end. A missing end line, an
    // extra blank line or a wrong count fails before any cue is decoded.
    if (lines.size() != info->cueCount + 2 || !isEndLine(lines.last().toByteArray(), info->cueCount)) {
        setProblem(problem, QStringLiteral("the file ends early or has extra lines"));
        return std::nullopt;
    }
    AutosaveContent content{*info, {}};
    content.cues.reserve(info->cueCount);
    for (qsizetype i = 1; i <= info->cueCount; ++i) {
        std::optional<SubtitleItem> cue = decodeAutosaveCue(lines[i].toByteArray());
        if (!cue) {
            setProblem(problem, QStringLiteral("cue line %1 is unreadable").arg(i));
            return std::nullopt;
        }
        content.cues.append(std::move(*cue));
    }
    return content;
}
