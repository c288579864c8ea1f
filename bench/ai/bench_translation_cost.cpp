// Translation cost benchmark: START over 1,000 English cues (one in three on
// two rows) at the default batch size of 30, against a local stand-in that
// answers every cue. Reports the requests sent and the bytes of their bodies
// divided by the bytes of the source text (the goal is at most 2.5). The
// stand-in also answers the earlier tagged-line prompt, so the same program
// built on an older tree gives the figure to compare with.
//
// Usage: bench_translation_cost [cues] [batch size]   (default 1000 30)

#include "support/LocalHttpServer.h"
#include "ai/core/AiProviders.h"
#include "ai/core/BatchTranslation.h"
#include "platform/core/Services.h"
#include "shell/core/AppContext.h"

#include <QCoreApplication>
#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <cstdio>

namespace {

// Lines of typical subtitle length (39 bytes a cue on average with the two-row
// cues), on which the earlier prompt sent 5.7 times the source.
const char* const kPhrases[] = {
    "Where were you last night? I waited for hours.", "I told you not to come here.",
    "We don't have much time, the guards are coming.", "Mya Mya, wait for me!",
    "He said the train leaves at six in the morning.", "That's not what I meant and you know it.",
    "Can you hear me?", "Get in the car. Now.", "I've been looking for you everywhere.",
    "Nobody knows about the money except your brother.", "You should have called me first.", "Thank you.",
    "The market closes before sunset, so hurry.", "Why are you still awake?", "Let's go home.",
    "I never wanted any of this to happen.", "Is your mother feeling better today?", "Run!",
};

SubtitleList makeCues(int count)
{
    SubtitleList list;
    const int phrases = int(sizeof kPhrases / sizeof *kPhrases);
    for (int i = 0; i < count; ++i) {
        SubtitleItem item;
        item.index = QString::number(i + 1);
        item.start = std::chrono::milliseconds(i * 2500);
        item.end = std::chrono::milliseconds(i * 2500 + 2000);
        item.timestamp = QStringLiteral("00:%1:%2,000 --> 00:%1:%3,000")
                             .arg(i / 24 % 60, 2, 10, QChar('0'))
                             .arg(i * 5 / 2 % 60, 2, 10, QChar('0'))
                             .arg((i * 5 / 2 + 2) % 60, 2, 10, QChar('0'));
        QString text = QString::fromUtf8(kPhrases[i % phrases]);
        if (i % 3 == 2)
            text += QLatin1Char('\n') + QString::fromUtf8(kPhrases[(i * 7) % phrases]);
        item.sourceText = text;
        item.translated = text;
        list << item;
    }
    return list;
}

QString promptOf(const RecordedRequest& req)
{
    return QJsonDocument::fromJson(req.body).object()["messages"][0]["content"].toString();
}

// Every cue asked for, answered as a cue list (or as tagged lines when the
// prompt is of the earlier kind).
CannedReply answerAll(const RecordedRequest& req)
{
    const QString prompt = promptOf(req);
    const bool cueList = prompt.contains(QLatin1String("\nCUES:\n"));
    const qsizetype at = cueList ? prompt.lastIndexOf(QLatin1String("\nCUES:\n"))
                                 : prompt.lastIndexOf(QLatin1String("CURRENT BATCH TO TRANSLATE"));
    static const QRegularExpression tag(QStringLiteral("^\\[L:(\\d+)\\] "));
    QJsonArray list;
    QStringList lines;
    for (const QString& line : prompt.mid(at).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = tag.match(line);
        if (!m.hasMatch())
            continue;
        list.append(QJsonObject{{"id", m.captured(1).toInt()}, {"text", "T"}});
        lines << QStringLiteral("[L:%1] T").arg(m.captured(1));
    }
    const QString content = cueList ? QString::fromUtf8(QJsonDocument(QJsonObject{{"translations", list}}).toJson(QJsonDocument::Compact))
                                    : lines.join(QLatin1Char('\n'));
    const QJsonObject choice{{"message", QJsonObject{{"role", "assistant"}, {"content", content}}}, {"finish_reason", "stop"}};
    return {200, QJsonDocument(QJsonObject{{"choices", QJsonArray{choice}}}).toJson(QJsonDocument::Compact)};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int cues = argc > 1 ? std::max(1, atoi(argv[1])) : 1000;
    const int batchSize = argc > 2 ? std::max(1, atoi(argv[2])) : 30;
    registerCoreServices();
    LocalHttpServer server;
    server.setHandler(answerAll);
    Services::preferences().setString(aiHostPreferenceKey(*aiProviderByName(QStringLiteral("OpenAI (GPT-4)"))),
                                      server.base());

    QTemporaryDir data;
    AppContext state(data.path(), nullptr);
    state.ai.setProvider(QStringLiteral("OpenAI (GPT-4)"));
    state.ai.setApiKey(QStringLiteral("k-bench"));
    state.document.replaceCues(makeCues(cues));
    qint64 sourceBytes = 0;
    for (const SubtitleItem& item : state.document.cues())
        sourceBytes += item.sourceText.toUtf8().size();

    const BatchRunSummary summary = QCoro::waitFor(BatchTranslation(state.aiParts()).translateAllInBatches(batchSize, false));

    qint64 sentBytes = 0;
    for (const RecordedRequest& r : server.requests)
        sentBytes += r.body.size();
    std::printf("cues %d, batch size %d, lines translated %d\n", cues, batchSize, summary.linesTranslated);
    std::printf("requests %lld\n", static_cast<long long>(server.requests.size()));
    std::printf("source bytes %lld, bytes sent %lld\n", static_cast<long long>(sourceBytes),
                static_cast<long long>(sentBytes));
    std::printf("bytes sent / source bytes %.2f (goal <= 2.5)\n", double(sentBytes) / double(std::max<qint64>(sourceBytes, 1)));
    return summary.linesTranslated == cues ? 0 : 1;
}
