#pragma once
// What a batch translation request asks for, as the stand-in provider sees
// it: the prompt (from any of the three body shapes) and the cues listed
// under "CUES:" with their ids and rows; and an answer in the cue-list form.

#include "support/LocalHttpServer.h"
#include "ai/core/AiProviders.h"
#include "platform/core/Services.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QString>

// The prompt of a Gemini, Claude or OpenAI-style request body.
inline QString promptOfRequest(const RecordedRequest& req)
{
    const QJsonObject body = QJsonDocument::fromJson(req.body).object();
    if (body.contains(QLatin1String("contents")))
        return body[QLatin1String("contents")][0][QLatin1String("parts")][0][QLatin1String("text")].toString();
    return body[QLatin1String("messages")][0][QLatin1String("content")].toString();
}

// The cues asked for: id and rows (a row without a tag continues the cue before).
inline QList<QPair<int, QString>> askedCues(const RecordedRequest& req)
{
    const QString prompt = promptOfRequest(req);
    const qsizetype at = prompt.lastIndexOf(QLatin1String("\nCUES:\n"));
    QList<QPair<int, QString>> cues;
    if (at < 0)
        return cues;
    static const QRegularExpression tag(QStringLiteral("^\\[L:(\\d+)\\] (.*)$"));
    for (const QString& line : prompt.mid(at + 7).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = tag.match(line);
        if (m.hasMatch())
            cues << qMakePair(m.captured(1).toInt(), m.captured(2));
        else if (!cues.isEmpty() && !line.isEmpty())
            cues.last().second += QLatin1Char('\n') + line;
    }
    return cues;
}

// {"translations":[{"id":…,"text":…}]}
inline QString cueListJson(const QList<QPair<int, QString>>& cues)
{
    QJsonArray list;
    for (const auto& [id, text] : cues)
        list.append(QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("text"), text}});
    return QString::fromUtf8(
        QJsonDocument(QJsonObject{{QStringLiteral("translations"), list}}).toJson(QJsonDocument::Compact));
}

// Points every provider's host setting at the stand-in.
inline void routeProvidersTo(const LocalHttpServer& server)
{
    for (const AiProviderInfo& p : aiProviderTable())
        Services::preferences().setString(aiHostPreferenceKey(p), server.base());
}
