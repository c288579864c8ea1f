// Batch translation against a local stand-in for each of the six providers,
// answering in that provider's documented shapes: plain, reasoning first,
// several text parts, a preamble, cut at the token limit, cues left out,
// extra cues, a two-row cue on two rows, a refusal after some text, a <think>
// block, a 429 with a retry hint, a spent limit and a broken body. Whatever
// the shape, every cue ends up holding its own translation or is named as
// failed; no cue ever holds another cue's text.

#include "support/CueRequests.h"
#include "ai/core/AiClient.h"
#include "ai/core/AiProviders.h"
#include "ai/core/BatchTranslation.h"
#include "platform/core/Services.h"
#include "shell/core/AppContext.h"

#include <QCoro/QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Six cues, one of them two rows joined by a newline; since each translation is "T " plus its own
// source, any translation stored on the wrong cue shows up as a mismatch.
const QStringList kSources = {"Line 0", "Line 1", "Wait.\nWhere are you going?", "Line 3", "Line 4", "Line 5"};

QString translationOf(const QString& source)
{
    return "T " + source;
}

enum class Api { Gemini, Claude, Chat };

// Tells the three wire formats apart by request path: the Gemini model prefix, the exact Claude
// messages path, and anything else as a chat-completions style request.
Api apiOf(const RecordedRequest& req)
{
    if (req.target.startsWith("/v1beta/models/"))
        return Api::Gemini;
    if (req.target == "/v1/messages")
        return Api::Claude;
    return Api::Chat;
}

// The translations of `cues` without `leaveOut`, and other text for `add`.
QString cueList(const QList<QPair<int, QString>>& cues, const QList<int>& leaveOut = {}, const QList<int>& add = {})
{
    // With ids 0 to 5 and leaveOut {3, 4}, the answer lists 0, 1, 2 and 5; ids in `add` are
    // appended after them with text that matches no cue.
    QList<QPair<int, QString>> answer;
    for (const auto& [id, text] : cues)
        if (!leaveOut.contains(id))
            answer << qMakePair(id, translationOf(text));
    for (const int id : add)
        answer << qMakePair(id, QString("T something else"));
    return cueListJson(answer);
}

// Claims ids 0 and 1 with "WRONG"; it is only ever placed in reasoning or a think block, so a
// parser that reads it leaves "WRONG" on cues 0 and 1 and the comparison fails.
const QString kWrong = R"({"translations":[{"id":0,"text":"WRONG"},{"id":1,"text":"WRONG"}]})";

// The answer text split into the provider's parts, with its stop reason.
struct Answer {
    QStringList parts;
    QString reasoning;       // a reasoning block or field before the text
    bool cut = false;        // stopped at the token limit
    bool refused = false;    // a refusal after the text
};

Answer answerOf(const QStringList& parts, const QString& reasoning = {}, bool cut = false, bool refused = false)
{
    Answer a;
    a.parts = parts;
    a.reasoning = reasoning;
    a.cut = cut;
    a.refused = refused;
    return a;
}

// Claude and Gemini put the reasoning in its own block or part ahead of the text parts, while chat
// joins all parts into one content string. A refusal outranks the token-limit stop in the Claude
// and Gemini stop reasons; chat marks it only with a refusal field and keeps finish_reason at
// "length" or "stop".
QByteArray envelope(Api api, const QString& provider, const Answer& a)
{
    QJsonObject body;
    if (api == Api::Claude) {
        QJsonArray content;
        if (!a.reasoning.isEmpty())
            content.append(QJsonObject{{"type", "thinking"}, {"thinking", a.reasoning}, {"signature", "sig"}});
        for (const QString& part : a.parts)
            content.append(QJsonObject{{"type", "text"}, {"text", part}});
        body = {{"id", "msg_1"}, {"type", "message"}, {"role", "assistant"}, {"content", content},
                {"stop_reason", a.refused ? "refusal" : a.cut ? "max_tokens" : "end_turn"},
                {"usage", QJsonObject{{"input_tokens", 120}, {"output_tokens", 60}}}};
    } else if (api == Api::Gemini) {
        QJsonArray parts;
        if (!a.reasoning.isEmpty())
            parts.append(QJsonObject{{"text", a.reasoning}, {"thought", true}});
        for (const QString& part : a.parts)
            parts.append(QJsonObject{{"text", part}});
        const QJsonObject candidate{{"content", QJsonObject{{"role", "model"}, {"parts", parts}}},
                                    {"finishReason", a.refused ? "SAFETY" : a.cut ? "MAX_TOKENS" : "STOP"}};
        body = {{"candidates", QJsonArray{candidate}},
                {"usageMetadata", QJsonObject{{"promptTokenCount", 120}, {"candidatesTokenCount", 60}}}};
    } else {
        QJsonObject message{{"role", "assistant"}, {"content", a.parts.join(QString())}};
        if (!a.reasoning.isEmpty())
            message.insert(provider == "Groq" ? "reasoning" : "reasoning_content", a.reasoning);
        if (a.refused)
            message.insert("refusal", "I can't continue with this.");
        const QJsonObject choice{{"index", 0}, {"message", message}, {"finish_reason", a.cut ? "length" : "stop"}};
        body = {{"choices", QJsonArray{choice}}, {"usage", QJsonObject{{"prompt_tokens", 120}, {"completion_tokens", 60}}}};
    }
    return QJsonDocument(body).toJson(QJsonDocument::Compact);
}

// Claude gets its own error shape with the spend-limit code; every other API gets the
// insufficient_quota body, though the rows never ask for it on Gemini.
CannedReply spendLimit(Api api)
{
    if (api == Api::Claude)
        return {429, R"({"type":"error","error":{"type":"rate_limit_error","message":"Spend limit reached.",)"
                     R"("details":{"error_code":"enforced_spend_limit_reached"}}})"};
    return {429, R"({"error":{"message":"You exceeded your current quota.","type":"insufficient_quota",)"
                 R"("code":"insufficient_quota","param":null}})"};
}

// Gemini carries the one-second delay in a RetryInfo detail; the other APIs carry it in a
// Retry-After header.
CannedReply retryHint(Api api)
{
    if (api == Api::Gemini)
        return {429, R"({"error":{"code":429,"message":"Resource exhausted.","status":"RESOURCE_EXHAUSTED",)"
                     R"("details":[{"@type":"type.googleapis.com/google.rpc.RetryInfo","retryDelay":"1s"}]}})"};
    CannedReply limited{429, R"({"error":{"message":"Rate limit reached.","type":"rate_limit_error"}})"};
    limited.headers = {{"Retry-After", "1"}};
    return limited;
}

// The stand-in's answer to one request; `first` is the first request of the run.
CannedReply answerInShape(const QString& shape, const QString& provider, const RecordedRequest& req, bool first)
{
    // A row's shape shows only on the first request, so a retry is answered plainly. The three
    // checks above the `!first` test apply to every request, so retries of those shapes fail the
    // same way.
    const Api api = apiOf(req);
    const auto cues = askedCues(req);
    const QString plain = cueList(cues);
    if (shape == "lines missing")
        return {200, envelope(api, provider, answerOf({cueList(cues, {3, 4})}))};
    if (shape == "refusal after text")
        return {200, envelope(api, provider, answerOf({plain.left(plain.size() / 2)}, {}, false, true))};
    if (shape == "spend-limit 429")
        return spendLimit(api);
    if (!first || shape == "plain")
        return {200, envelope(api, provider, answerOf({plain}))};
    if (shape == "reasoning first")
        return {200, envelope(api, provider, answerOf({plain}, kWrong))};
    if (shape == "several text parts")
        return {200, envelope(api, provider, answerOf({plain.left(40), plain.mid(40)}))};
    if (shape == "preamble line") {
        QStringList lines{"Here are the translations:"};
        for (const auto& cue : cues)
            lines << translationOf(cue.second);
        return {200, envelope(api, provider, answerOf({lines.join('\n')}))};
    }
    if (shape == "cut at max tokens")
        return {200, envelope(api, provider, answerOf({plain.left(plain.indexOf("Line 3") + 2)}, {}, true))};
    if (shape == "extra lines")
        return {200, envelope(api, provider, answerOf({cueList(cues, {}, {99, 7})}))};
    if (shape == "two-row cue on two rows") {
        QStringList lines;
        for (const auto& [id, text] : cues)
            lines << QString("[L:%1] %2").arg(id).arg(translationOf(text));
        return {200, envelope(api, provider, answerOf({lines.join('\n')}))};
    }
    if (shape == "think block")
        return {200, envelope(api, provider, answerOf({"<think>" + kWrong + "</think>\n" + plain}))};
    if (shape == "429 with a retry hint")
        return retryHint(api);
    // The same truncated chat-style body is sent for every API, so it is unreadable whatever
    // format the client expects.
    if (shape == "malformed JSON")
        return {200, R"({"choices":[{"message":{"content":"{\"translations\":[)"};
    qFatal("unknown shape %s", qPrintable(shape));
    return {};
}

} // namespace

class TestCueAnswers : public QObject {
    Q_OBJECT

    LocalHttpServer* _server = nullptr;

private slots:
    void initTestCase()
    {
        registerCoreServices();
        // The server is parented to the test object, so one server is shared across all rows.
        _server = new LocalHttpServer(this);
        routeProvidersTo(*_server);
    }

    void everyCueHoldsItsOwnTranslationOrIsNamed_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("shape");
        // Ids of the cues the run must name as failed, in ascending order.
        QTest::addColumn<QList<int>>("failed");
        QTest::addColumn<int>("requests");
        const QList<int> none;
        const QList<int> all = {0, 1, 2, 3, 4, 5};
        for (const AiProviderInfo& p : aiProviderTable()) {
            auto row = [&](const char* shape, const QList<int>& failed, int requests) {
                // The row tag uses the provider id, but the column carries the display name, which
                // is what setProvider and the Groq check in envelope receive.
                QTest::addRow("%s: %s", qPrintable(p.id), shape) << p.name << QString(shape) << failed << requests;
            };
            row("plain", none, 1);
            row("reasoning first", none, 1);
            row("several text parts", none, 1);
            row("preamble line", none, 2);          // nothing readable: asked again
            row("cut at max tokens", none, 3);      // 0-2 kept, 3 and 4-5 asked again in halves
            row("lines missing", {3, 4}, 3);        // asked again twice, then named
            row("extra lines", none, 1);
            row("two-row cue on two rows", none, 1);
            row("refusal after text", all, 1);      // never retried, the fragment never stored
            row("think block", none, 1);
            row("429 with a retry hint", none, 2);
            if (p.id != "gemini")                   // Gemini documents no spend-limit 429
                row("spend-limit 429", all, 1);
            row("malformed JSON", none, 2);
        }
    }

    void everyCueHoldsItsOwnTranslationOrIsNamed()
    {
        QFETCH(QString, provider);
        QFETCH(QString, shape);
        QFETCH(QList<int>, failed);
        QFETCH(int, requests);
        QTemporaryDir data;
        AppContext state(data.path(), nullptr);
        state.ai.setProvider(provider);
        state.ai.setApiKey("k-shape");
        SubtitleList cues;
        for (int i = 0; i < kSources.size(); ++i) {
            SubtitleItem item;
            item.index = QString::number(i + 1);
            item.sourceText = kSources[i];
            // Every translation starts as the source text, so a failed cue is recognised by still
            // holding its source.
            item.translated = kSources[i];
            item.start = std::chrono::seconds(i);
            item.end = std::chrono::seconds(i + 1);
            cues << item;
        }
        state.document.replaceCues(cues);
        // The server is shared, so the log is cleared before each row to keep the request count
        // and the first-request check per row.
        _server->requests.clear();
        _server->setHandler([this, shape, provider](const RecordedRequest& req) {
            // The request is already in the log when the handler runs, so a size of one marks the
            // first request of the row.
            return answerInShape(shape, provider, req, _server->requests.size() == 1);
        });

        // A batch size of 6 puts all six cues in a single first request, and waitFor blocks until
        // the coroutine finishes.
        const BatchRunSummary summary = QCoro::waitFor(BatchTranslation(state.aiParts()).translateAllInBatches(6, false));

        QCOMPARE(_server->requests.size(), requests);
        QList<int> named;
        // Each failed range is inclusive at both ends; a range (3, 4) expands to 3 and 4.
        for (const auto& [first, last] : summary.failedCues)
            for (int i = first; i <= last; ++i)
                named << i;
        QCOMPARE(named, failed);
        for (int i = 0; i < kSources.size(); ++i) {
            const QString text = state.document.cues()[i].translated;
            if (failed.contains(i))
                QCOMPARE(text, kSources[i]);
            else
                QCOMPARE(text, translationOf(kSources[i]));
        }
        // Every cue that is not named must be counted as translated.
        QCOMPARE(summary.linesTranslated, int(kSources.size() - failed.size()));
    }
};

QTEST_GUILESS_MAIN(TestCueAnswers)
#include "tst_cue_answers.moc"
