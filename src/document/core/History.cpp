#include "document/core/History.h"

#include "document/core/SubtitleFormat.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace {
const QString kName = QStringLiteral("name");
const QString kContent = QStringLiteral("content");
const QString kNoSubtitle = QStringLiteral("NO SUBTITLE SELECTED");
}  // namespace

bool isVideoHistoryName(const QString& name)
{
    const QString n = trimSubtitleText(name).toLower();
    static const char* const extensions[] = {".mp4", ".mkv", ".mov", ".avi", ".webm", ".m4v"};
    for (const char* ext : extensions) {
        if (n.endsWith(QLatin1String(ext)))
            return true;
    }
    return false;
}

std::optional<QString> historySafeName(const QString& name, const QString& subtitleName)
{
    const QString n = trimSubtitleText(name);
    if (!isVideoHistoryName(n)) {
        if (n.isEmpty())
            return std::nullopt;
        return n;
    }
    const QString sub = trimSubtitleText(subtitleName);
    if (!sub.isEmpty() && sub != kNoSubtitle && !isVideoHistoryName(sub))
        return sub;
    const qsizetype dot = n.lastIndexOf(u'.');
    const QString stem = dot > 0 ? n.first(dot) : QStringLiteral("subtitle");
    return stem + QLatin1String(".srt");
}

QList<QVariantMap> decodeHistory(const QString& json)
{
    QList<QVariantMap> entries;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError) {
        qDebug().noquote() << "History load failed: " + error.errorString();
        return entries;
    }
    if (!doc.isArray())
        return entries;
    const QJsonArray array = doc.array();
    for (const QJsonValue& value : array) {
        if (!value.isObject())
            continue;
        const QJsonObject object = value.toObject();
        if (isVideoHistoryName(object.value(kName).toVariant().toString()))
            continue;
        entries.append(object.toVariantMap());
    }
    return entries;
}
