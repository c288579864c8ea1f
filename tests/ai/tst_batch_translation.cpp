// Batch and single-cue translation against a local stand-in provider: the
// prompts byte for byte, the story context, answer parsing, retries, failed
// and skipped batches, cancelling, and runs that start in the middle.

#include "support/LogCapture.h"
#include "support/LocalHttpServer.h"
#include "ai/core/AiClient.h"
#include "ai/core/AiProviders.h"
#include "ai/core/BatchTranslation.h"
#include "document/core/MyanmarText.h"
#include "platform/core/Services.h"
#include "shell/core/AppContext.h"

#include <QTemporaryDir>

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QtTest>

namespace {

QString fixture(const QString& name)
{
    QFile f(QStringLiteral(TESSALY_FIXTURES_DIR "/ai/") + name);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture %s", qPrintable(name));
    return QString::fromUtf8(f.readAll());
}

SubtitleList makeCues(int n)
{
    SubtitleList list;
    for (int i = 0; i < n; ++i) {
        SubtitleItem item;
        item.sourceText = QStringLiteral("Line %1").arg(i);
        item.translated = item.sourceText;
        item.start = std::chrono::seconds(i);
        item.end = std::chrono::milliseconds(i * 1000 + 500);
        list << item;
    }
    return list;
}

// The prompt the provider received, and the tagged lines of its batch section.
QString promptOf(const RecordedRequest& req)
{
    return QJsonDocument::fromJson(req.body).object().value("messages").toArray().at(0).toObject().value("content").toString();
}

QList<QPair<int, QString>> batchLinesOf(const RecordedRequest& req)
{
    const QString prompt = promptOf(req);
    const qsizetype at = prompt.lastIndexOf("CURRENT BATCH TO TRANSLATE");
    QList<QPair<int, QString>> lines;
    static const QRegularExpression tag("^\\[L:(\\d+)\\] (.*)$");
    for (const QString& line : prompt.mid(at).split('\n')) {
        const auto m = tag.match(line);
        if (m.hasMatch())
            lines << qMakePair(m.captured(1).toInt(), m.captured(2));
    }
    return lines;
}

QByteArray chatAnswer(const QString& text)
{
    QJsonObject message{{"role", "assistant"}, {"content", text}};
    QJsonObject choice{{"message", message}};
    return QJsonDocument(QJsonObject{{"choices", QJsonArray{choice}}}).toJson(QJsonDocument::Compact);
}

// Answers every tagged line with "T " + its text.
CannedReply translateAllLines(const RecordedRequest& req)
{
    QStringList out;
    for (const auto& [index, text] : batchLinesOf(req))
        out << QStringLiteral("[L:%1] T %2").arg(index).arg(text);
    return {200, chatAnswer(out.join('\n'))};
}


} // namespace

class TestBatchTranslation : public QObject {
    Q_OBJECT

    LocalHttpServer* _server = nullptr;
    std::unique_ptr<AppContext> _state;
    std::unique_ptr<QTemporaryDir> _dataFolder;
    QStringList _messages;
    QStringList _statuses;

    AppContext& freshState(int cues)
    {
        // Each case starts with an empty history of its own.
        _state.reset();
        _dataFolder = std::make_unique<QTemporaryDir>();
        _state = std::make_unique<AppContext>(_dataFolder->path(), nullptr);
        _state->ai.setProvider(QStringLiteral("OpenAI (GPT-4)"));
        _state->ai.setApiKey(QStringLiteral("k-test"));
        _state->document.replaceCues(makeCues(cues));
        _state->document.setFileName(QStringLiteral("movie.srt"));
        _messages.clear();
        _statuses.clear();
        connect(&_state.get()->messages, &UserMessages::message, this, [this](const QString& m) { _messages << m; });
        connect(&_state->batch, &JobProgress::progressChanged, this, [this] {
            if (_statuses.isEmpty() || _statuses.last() != _state->batch.status())
                _statuses << _state->batch.status();
        });
        return *_state;
    }

    // The history once its writes are done: name and stored content of each record.
    QList<QPair<QString, QString>> storedHistory()
    {
        _state->history.flush();
        QList<QPair<QString, QString>> records;
        for (const RecentDocument& r : _state->history.entries())
            records << qMakePair(r.name, _state->recentDocuments.content(r.key).value_or(QString()));
        return records;
    }

    QList<QPair<int, int>> requestedRanges() const
    {
        QList<QPair<int, int>> ranges;
        for (const RecordedRequest& r : _server->requests) {
            const auto lines = batchLinesOf(r);
            ranges << qMakePair(lines.first().first, lines.last().first);
        }
        return ranges;
    }

private slots:
    void initTestCase()
    {
        registerCoreServices();
        _server = new LocalHttpServer(this);
        for (const AiProviderInfo& p : aiProviderTable())
            Services::preferences().setString(aiHostPreferenceKey(p), _server->base());
        LogCapture::start();
    }

    void cleanupTestCase() { LogCapture::stop(); }

    void init()
    {
        _server->requests.clear();
        _server->setHandler(translateAllLines);
        LogCapture::lines().clear();
    }

    void batchPromptsAreExact_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("fixtureName");
        QTest::newRow("Burmese") << "Burmese" << "batch_prompt_burmese.txt";
        QTest::newRow("Thai") << "Thai" << "batch_prompt_other.txt";
        QTest::newRow("English") << "English" << "batch_prompt_other.txt";
    }

    void batchPromptsAreExact()
    {
        QFETCH(QString, language);
        QFETCH(QString, fixtureName);
        AppContext& state = freshState(3);
        state.ai.setTargetLanguage(language);
        // Text that looks like a placeholder stays as it is.
        const QString batch = "[L:4] Hello {LANGUAGE}\n[L:5] {BATCH} two";
        const QString context = "[CURRENT L:4] 00:00:04,000 --> 00:00:05,000 Hello {CONTEXT}";
        // The template's placeholders are filled once; text inserted is not expanded again.
        QString placeholderSafe = fixture(fixtureName);
        placeholderSafe.replace("{LANGUAGE}", language).replace("{START}", "4").replace("{LAST}", "5");
        placeholderSafe.replace("{CONTEXT}", context);
        const qsizetype at = placeholderSafe.lastIndexOf("{BATCH}");
        placeholderSafe.replace(at, 7, batch);
        const QString prompt = BatchTranslation(state.aiParts()).buildBatchPrompt(batch, context, 4, 6);
        QCOMPARE(prompt.toUtf8(), placeholderSafe.toUtf8());
        QVERIFY(prompt.endsWith("{BATCH} two\n"));
        if (language == "Burmese")
            QVERIFY(prompt.contains(QString::fromUtf8("\"တယ်\", \"နေတာ\", \"တာပေါ့\", \"လေ\", \"လား\", \"နော်\"")));
    }

    void singleCuePromptsAreExact()
    {
        AppContext& state = freshState(1);
        const QString text = "Where are you going?";
        QString burmese = fixture("single_prompt_burmese.txt");
        burmese.replace("{TEXT}", text);
        QCOMPARE(BatchTranslation(state.aiParts()).buildSingleCuePrompt(text).toUtf8(), burmese.toUtf8());
        state.ai.setTargetLanguage("Korean");
        QString other = fixture("single_prompt_other.txt");
        other.replace("{LANGUAGE}", "Korean").replace("{TEXT}", text);
        QCOMPARE(BatchTranslation(state.aiParts()).buildSingleCuePrompt(text).toUtf8(), other.toUtf8());
    }

    void translateAISendsThePromptAndPassesRepliesOn()
    {
        AppContext& state = freshState(1);
        _server->setHandler([](const RecordedRequest&) { return CannedReply{200, chatAnswer("  Translated \n")}; });
        QCOMPARE(QCoro::waitFor(BatchTranslation(state.aiParts()).translateAI("Hi")), QString("Translated"));
        QString expected = fixture("single_prompt_burmese.txt");
        expected.replace("{TEXT}", "Hi");
        QCOMPARE(promptOf(_server->requests.last()), expected);

        _server->setHandler([](const RecordedRequest&) { return CannedReply{500, "{}"}; });
        QCOMPARE(QCoro::waitFor(BatchTranslation(state.aiParts()).translateAI("Hi")), QString("OpenAI (GPT-4) failed on its side (HTTP 500). Try again later."));
        state.ai.setApiKey(QString());
        const qsizetype sent = _server->requests.size();
        QCOMPARE(QCoro::waitFor(BatchTranslation(state.aiParts()).translateAI("Hi")),
                 QString("Enter the API key for OpenAI (GPT-4) in Settings."));
        QCOMPARE(_server->requests.size(), sent);
    }

    void storyContextAndBatchText()
    {
        AppContext& state = freshState(30);
        { SubtitleItem cue_ = state.document.cue(1); cue_.sourceText = "  a\r\nb \t  c\n d "; state.document.setCue(1, cue_); }
        { SubtitleItem cue_ = state.document.cue(2); cue_.translated = "already done"; state.document.setCue(2, cue_); }
        BatchTranslation ops(state.aiParts());

        const QString first = ops.buildBatchStoryContext(0, 5);
        QStringList lines = first.split('\n');
        QCOMPARE(lines.size(), 13);                       // 0..4 current, 5..12 next
        QVERIFY(!first.contains("PREV"));
        QCOMPARE(lines.at(1), QString("[CURRENT L:1] 00:00:01,000 --> 00:00:01,500 a / b c / d"));
        QCOMPARE(lines.at(5), QString("[NEXT L:5] 00:00:05,000 --> 00:00:05,500 Line 5"));

        const QString last = ops.buildBatchStoryContext(20, 30);
        lines = last.split('\n');
        QCOMPARE(lines.size(), 18);                       // 12..19 prev, 20..29 current
        QVERIFY(!last.contains("NEXT"));
        QCOMPARE(lines.first(), QString("[PREV L:12] 00:00:12,000 --> 00:00:12,500 Line 12"));

        // The batch text keeps multi-line sources and skips translated cues when asked.
        QCOMPARE(ops.buildBatchText(0, 3, false), QString("[L:0] Line 0\n[L:1]   a\r\nb \t  c\n d \n[L:2] Line 2"));
        QCOMPARE(ops.buildBatchText(2, 4, true), QString("[L:3] Line 3"));
        QCOMPARE(ops.buildBatchText(2, 3, true), QString());
    }

    void parseBatchResults_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QStringList>("expected");   // "index=text"

        QTest::newRow("tags in and out of range") << "[L:5] five\n[L:99] far" << 0 << 30 << QStringList{"5=five"};
        QTest::newRow("reordered, duplicated: later wins")
            << "[L:12] twelve\r\n  [L:10]   ten  \n[L:12] twelve again\n[L:11]\nnoise" << 10 << 13
            << QStringList{"10=ten", "12=twelve again"};
        QTest::newRow("tag followed only by blanks") << "[L:7]    \n[L:8] eight" << 0 << 30 << QStringList{"8=eight"};
        QTest::newRow("below start") << "[L:3] three\n[L:4] four" << 4 << 6 << QStringList{"4=four"};
        QTest::newRow("number too large") << "[L:99999999999999999999] x" << 0 << 30 << QStringList{};
        QStringList thirty;
        QStringList thirtyExpected;
        for (int i = 0; i < 30; ++i) {
            thirty << QString("  text %1 ").arg(i) << "";
            thirtyExpected << QString("%1=text %2").arg(i).arg(i);
        }
        QTest::newRow("thirty untagged lines fill by position") << thirty.join('\n') << 0 << 30 << thirtyExpected;
        QTest::newRow("twenty-nine untagged lines yield nothing")
            << QStringList(thirty.mid(0, 58)).join('\n') << 0 << 30 << QStringList{};
        QTest::newRow("extra untagged lines are ignored") << "a\nb\nc\nd" << 40 << 42 << QStringList{"40=a", "41=b"};
        QTest::newRow("empty answer") << "" << 0 << 1 << QStringList{};
    }

    void parseBatchResults()
    {
        QFETCH(QString, answer);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QStringList, expected);
        const BatchMapping mapping = BatchTranslation::parseBatchResult(answer, start, end);
        QStringList got;
        for (auto it = mapping.constBegin(); it != mapping.constEnd(); ++it)
            got << QString("%1=%2").arg(it.key()).arg(it.value());
        QCOMPARE(got, expected);
    }

    void parsedTextIsNormalised()
    {
        // Vowel sign E typed before its consonant is stored after it.
        const QString visual = QString::fromUtf8("\u1031\u1000\u102C");
        const QString stored = normalizeMyanmarUnicodeText(visual);
        QVERIFY(stored != visual);
        QCOMPARE(BatchTranslation::parseBatchResult("[L:0] " + visual, 0, 1).value(0), stored);
        QCOMPARE(BatchTranslation::parseBatchResult(visual, 0, 1).value(0), stored);
    }

    void answersThatDropReorderAndDuplicateLines()
    {
        AppContext& state = freshState(5);
        _server->setHandler([](const RecordedRequest&) {
            return CannedReply{200, chatAnswer("[L:3] three\n[L:0] zero\n[L:3] three again\nSure! Here you go:\n[L:1] one")};
        });
        QCoro::waitFor(BatchTranslation(state.aiParts()).translateBatchAI(0, 30, true));
        QCOMPARE(_server->requests.size(), 1);
        QCOMPARE(state.document.cues()[0].translated, QString("zero"));
        QCOMPARE(state.document.cues()[1].translated, QString("one"));
        QCOMPARE(state.document.cues()[2].translated, QString("Line 2"));   // dropped: keeps its text
        QCOMPARE(state.document.cues()[3].translated, QString("three again"));
        QCOMPARE(state.document.cues()[4].translated, QString("Line 4"));
        QCOMPARE(state.batch.status(), QString("Done: 3 lines"));
        QCOMPARE(state.batch.progress(), 1.0);
        QVERIFY(!state.batch.isRunning());
        QCOMPARE(_messages, QStringList{"Batch translated 3 lines."});
        const auto history = storedHistory();
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.first().first, QString("movie.srt"));
        QVERIFY(history.first().second.contains("three again"));
        QVERIFY(_statuses.contains(QString::fromUtf8("Batch translating 1 → 5")));
    }

    void retryAfterAFailedAttempt_data()
    {
        QTest::addColumn<int>("failStatus");
        QTest::addColumn<QString>("failAnswer");
        QTest::addColumn<QString>("debugLine");
        QTest::newRow("AI error") << 500 << ""
                                  << "Batch 0-10 AI error on attempt 1: OpenAI (GPT-4) failed on its side (HTTP 500). "
                                     "Try again later.";
        QTest::newRow("error text reflects the key")
            << 400 << R"({"error":{"message":"invalid key k-test"}})"
            << "Batch 0-10 AI error on attempt 1: OpenAI (GPT-4) rejected the request (HTTP 400): invalid key [api key]";
        QTest::newRow("unparseable") << 200 << "I cannot help with that." << "Batch 0-10 parse failed on attempt 1.";
    }

    void retryAfterAFailedAttempt()
    {
        QFETCH(int, failStatus);
        QFETCH(QString, failAnswer);
        QFETCH(QString, debugLine);
        AppContext& state = freshState(10);
        int calls = 0;
        _server->setHandler([&](const RecordedRequest& req) {
            if (++calls == 1)
                return CannedReply{failStatus, failStatus == 200      ? chatAnswer(failAnswer)
                                               : failAnswer.isEmpty() ? QByteArray("{}")
                                                                      : failAnswer.toUtf8()};
            return translateAllLines(req);
        });
        QElapsedTimer clock;
        clock.start();
        QCoro::waitFor(BatchTranslation(state.aiParts()).translateAllInBatches(30, true));
        QVERIFY2(clock.elapsed() >= 650, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(_server->requests.size(), 2);
        QCOMPARE(promptOf(_server->requests[0]), promptOf(_server->requests[1]));
        QVERIFY2(LogCapture::lines().contains(debugLine), qPrintable(LogCapture::lines().join(" | ")));
        for (const QString& line : std::as_const(LogCapture::lines()))
            QVERIFY2(!line.contains("k-test"), qPrintable(line));
        QCOMPARE(state.document.cues()[9].translated, QString("T Line 9"));
        QCOMPARE(_messages, QStringList{"Batch translated 10 lines."});
        QCOMPARE(state.batch.status(), QString("Done (10 lines)"));
    }

    void failedBatchesAreCountedAndReported_data()
    {
        QTest::addColumn<int>("cues");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("status");
        const QString why = " (OpenAI (GPT-4) is limiting requests (HTTP 429). Try again later.)";
        QTest::newRow("four failed ranges")
            << 40 << QString::fromUtf8("Translated 0 lines. Failed cues: 1–10, 11–20, 21–30...") + why
            << "Done (0 lines, 4 failed)";
        QTest::newRow("three failed ranges")
            << 25 << QString::fromUtf8("Translated 0 lines. Failed cues: 1–10, 11–20, 21–25") + why
            << "Done (0 lines, 3 failed)";
    }

    void failedBatchesAreCountedAndReported()
    {
        QFETCH(int, cues);
        QFETCH(QString, message);
        QFETCH(QString, status);
        AppContext& state = freshState(cues);
        _server->setHandler([](const RecordedRequest&) { return CannedReply{429, R"({"error":"slow down"})"}; });
        QCoro::waitFor(BatchTranslation(state.aiParts()).translateAllInBatches(10, false));
        QCOMPARE(_server->requests.size(), ((cues + 9) / 10) * 2);
        QCOMPARE(_messages, QStringList{message});
        QCOMPARE(state.batch.status(), status);
        QVERIFY(!state.batch.isRunning());
        for (const SubtitleItem& item : std::as_const(state.document.cues()))
            QCOMPARE(item.translated, item.sourceText);
        QVERIFY(LogCapture::lines().contains(
            "Batch 10-20 AI error on attempt 2: OpenAI (GPT-4) is limiting requests (HTTP 429). Try again later."));
    }

    void noKeySendsNothing()
    {
        AppContext& state = freshState(20);
        state.ai.setApiKey(QString());
        QCoro::waitFor(BatchTranslation(state.aiParts()).translateAllInBatches(10, false));
        QCoro::waitFor(BatchTranslation(state.aiParts()).translateBatchAI(0, 10, false));
        QCOMPARE(_server->requests.size(), 0);
        QCOMPARE(_messages, (QStringList{"Enter the API key for OpenAI (GPT-4) in Settings.",
                                         "Enter the API key for OpenAI (GPT-4) in Settings."}));
        QVERIFY(!state.batch.isRunning());
    }

    void refusedKeyStopsTheRun()
    {
        AppContext& state = freshState(30);
        _server->setHandler([](const RecordedRequest&) { return CannedReply{401, R"({"error":{"message":"bad"}})"}; });
        const BatchRunSummary summary = QCoro::waitFor(BatchTranslation(state.aiParts()).translateAllInBatches(10, false));
        // No retry and no further batch: every one would be refused alike.
        QCOMPARE(_server->requests.size(), 1);
        QCOMPARE(summary.failedCues, (QList<QPair<int, int>>{{0, 9}, {10, 29}}));
        QCOMPARE(_messages, QStringList{QString::fromUtf8(
                                "Translated 0 lines. Failed cues: 1–10, 11–30 (OpenAI (GPT-4) refused the API key "
                                "(HTTP 401). Check the key in Settings.)")});
    }

    void retryWaitsForRetryAfter_data()
    {
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<int>("requests");
        QTest::addColumn<int>("minimumMs");
        QTest::addColumn<QString>("message");
        QTest::newRow("within reason: waited for, then translated") << QByteArray("2") << 2 << 1900
                                                                   << "Batch translated 10 lines.";
        QTest::newRow("an hour: not waited for") << QByteArray("3600") << 1 << 0
                                                 << QString::fromUtf8("Translated 0 lines. Failed cues: 1–10 (OpenAI "
                                                                      "(GPT-4) is limiting requests (HTTP 429). Try "
                                                                      "again in 3600 seconds.)");
    }

    void retryWaitsForRetryAfter()
    {
        QFETCH(QByteArray, retryAfter);
        QFETCH(int, requests);
        QFETCH(int, minimumMs);
        QFETCH(QString, message);
        AppContext& state = freshState(10);
        int calls = 0;
        _server->setHandler([&](const RecordedRequest& req) {
            if (++calls > 1)
                return translateAllLines(req);
            CannedReply limited{429, R"({"error":{"message":"Rate limit reached"}})"};
            limited.headers = {{"Retry-After", retryAfter}};
            return limited;
        });
        QElapsedTimer clock;
        clock.start();
        QCoro::waitFor(BatchTranslation(state.aiParts()).translateAllInBatches(10, false));
        QVERIFY2(clock.elapsed() >= minimumMs, qPrintable(QString::number(clock.elapsed())));
        QVERIFY2(clock.elapsed() < 30000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(_server->requests.size(), requests);
        QCOMPARE(_messages, QStringList{message});
    }

    void statusCountsBatchesDoneAfterAFailure()
    {
        AppContext& state = freshState(30);
        _server->setHandler([](const RecordedRequest& req) {
            if (batchLinesOf(req).first().first == 0)
                return CannedReply{502, "<html>down</html>", "text/html"};
            return translateAllLines(req);
        });
        QCoro::waitFor(BatchTranslation(state.aiParts()).translateAllInBatches(10, true));
        const QStringList expected = {
            "Starting batch translate...",
            QString::fromUtf8("Batch 1: 1 → 10"),
            QString::fromUtf8("Skipped failed batch 1 → 10, continuing..."),
            QString::fromUtf8("Batch 1: 11 → 20"),
            QString::fromUtf8("Batch 2: 21 → 30"),
            "Done (20 lines, 1 failed)",
        };
        QCOMPARE(_statuses, expected);
        QCOMPARE(_messages, QStringList{QString::fromUtf8("Translated 20 lines. Failed cues: 1–10 (OpenAI (GPT-4) "
                                                          "failed on its side (HTTP 502). Try again later.)")});
        QCOMPARE(state.document.cues()[0].translated, QString("Line 0"));
        QCOMPARE(state.document.cues()[10].translated, QString("T Line 10"));
    }

    void onlyUntranslatedLinesAreSent()
    {
        AppContext& state = freshState(30);
        for (int i = 0; i < 10; ++i)
            { SubtitleItem cue_ = state.document.cue(i); cue_.translated = QString("done %1").arg(i); state.document.setCue(i, cue_); }
        { SubtitleItem cue_ = state.document.cue(15); cue_.translated = "  Line 15 "; state.document.setCue(15, cue_); }
        { SubtitleItem cue_ = state.document.cue(16); cue_.translated = "done 16"; state.document.setCue(16, cue_); }
        QCoro::waitFor(BatchTranslation(state.aiParts()).translateAllInBatches(10, true));
        QCOMPARE(requestedRanges(), (QList<QPair<int, int>>{{10, 19}, {20, 29}}));
        QCOMPARE(batchLinesOf(_server->requests[0]).size(), 9);
        QCOMPARE(state.document.cues()[16].translated, QString("done 16"));
        QCOMPARE(state.document.cues()[15].translated, QString("T Line 15"));
        QCOMPARE(_messages, QStringList{"Batch translated 19 lines."});
        // The story context still carries every neighbour.
        QVERIFY(promptOf(_server->requests[0]).contains("[CURRENT L:16] "));
        QVERIFY(promptOf(_server->requests[0]).contains("[PREV L:2] "));

        // Everything translated: nothing is sent, and the run reports 0 lines.
        _server->requests.clear();
        _messages.clear();
        state.document.setCurrentIndex(-1);
        QCoro::waitFor(BatchTranslation(state.aiParts()).translateAllInBatches(10, true));
        QCOMPARE(_server->requests.size(), 0);
        QCOMPARE(_messages, QStringList{"Batch translated 0 lines."});
        QCOMPARE(state.batch.status(), QString("Done (0 lines)"));

        // One batch with nothing to send.
        _messages.clear();
        QCoro::waitFor(BatchTranslation(state.aiParts()).translateBatchAI(0, 10, true));
        QCOMPARE(_messages, QStringList{"Nothing to translate in this batch."});
        QVERIFY(!state.batch.isRunning());
    }

    void runFromTheActiveCueLeavesEarlierCuesAlone()
    {
        AppContext& state = freshState(300);
        state.document.setCurrentIndex(120);
        QCoro::waitFor(BatchTranslation(state.aiParts()).translateAllInBatches(30, true));
        QCOMPARE(requestedRanges(), (QList<QPair<int, int>>{{120, 149}, {150, 179}, {180, 209}, {210, 239},
                                                            {240, 269}, {270, 299}}));
        for (int i = 0; i < 120; ++i)
            QCOMPARE(state.document.cues()[i].translated, state.document.cues()[i].sourceText);
        for (int i = 120; i < 300; ++i)
            QCOMPARE(state.document.cues()[i].translated, QString("T Line %1").arg(i));
        QCOMPARE(_messages, QStringList{"Batch translated 180 lines."});
        QCOMPARE(state.batch.progress(), 1.0);
        QVERIFY(_statuses.contains(QString::fromUtf8("Batch 6: 271 → 300")));
        const auto history = storedHistory();
        QCOMPARE(history.size(), 1);
        QVERIFY(history.first().second.contains("T Line 299"));
        // A batch prompt carries at most its own cues plus sixteen neighbours.
        const QString context = promptOf(_server->requests[2]);
        QCOMPARE(context.count("[PREV L:"), 8);
        QCOMPARE(context.count("[NEXT L:"), 8);
    }

    void cancelDuringARequestDiscardsItsAnswer()
    {
        // "CURRENT BATCH": the answer of the request in flight is dropped.
        AppContext& state = freshState(10);
        _server->setHandler([](const RecordedRequest& req) {
            CannedReply reply = translateAllLines(req);
            reply.delayMs = 300;
            return reply;
        });
        QTimer::singleShot(100, &state, [&state] { state.batch.requestCancel(); });
        QCoro::waitFor(BatchTranslation(state.aiParts()).translateBatchAI(0, 10, false));
        QCOMPARE(_server->requests.size(), 1);
        for (const SubtitleItem& item : std::as_const(state.document.cues()))
            QCOMPARE(item.translated, item.sourceText);
        QCOMPARE(state.batch.status(), QString("Cancelled"));
        QVERIFY(!state.batch.isRunning());
        QVERIFY(_messages.isEmpty());
        QVERIFY(storedHistory().isEmpty());

        // "START": the run stops before the next batch and says so.
        _server->requests.clear();
        QTimer::singleShot(100, &state, [&state] { state.batch.requestCancel(); });
        QCoro::waitFor(BatchTranslation(state.aiParts()).translateAllInBatches(5, false));
        QCOMPARE(_server->requests.size(), 1);
        for (const SubtitleItem& item : std::as_const(state.document.cues()))
            QCOMPARE(item.translated, item.sourceText);
        QCOMPARE(state.batch.status(), QString("Cancelled"));
        QCOMPARE(_messages, QStringList{"Batch translation cancelled."});
    }

    void secondRunIsRefusedWhileOneIsRunning()
    {
        AppContext& state = freshState(10);
        state.batch.start();
        QCoro::waitFor(BatchTranslation(state.aiParts()).translateAllInBatches(10, false));
        QCoro::waitFor(BatchTranslation(state.aiParts()).translateBatchAI(0, 10, false));
        QCOMPARE(_server->requests.size(), 0);
        QVERIFY(_messages.isEmpty());
    }

    void listShortenedWhileWaiting()
    {
        AppContext& state = freshState(10);
        _server->setHandler([](const RecordedRequest& req) {
            CannedReply reply = translateAllLines(req);
            reply.delayMs = 200;
            return reply;
        });
        QTimer::singleShot(50, &state, [&state] { state.document.replaceCues(state.document.cues().mid(0, 4)); });
        QCoro::waitFor(BatchTranslation(state.aiParts()).translateBatchAI(0, 10, false));
        QCOMPARE(state.document.cues().size(), 4);
        QCOMPARE(state.document.cues()[3].translated, QString("T Line 3"));
        QCOMPARE(_messages, QStringList{"Batch translated 10 lines."});
    }

    void screenGoneDuringARequest()
    {
        freshState(10);
        _server->setHandler([](const RecordedRequest& req) {
            CannedReply reply = translateAllLines(req);
            reply.delayMs = 200;
            return reply;
        });
        auto task = BatchTranslation((*_state).aiParts()).translateAllInBatches(5, false);
        QTimer::singleShot(50, this, [this] { _state.reset(); });
        QCoro::waitFor(std::move(task));
        QCOMPARE(_server->requests.size(), 1);
        QVERIFY(_messages.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBatchTranslation)
#include "tst_batch_translation.moc"
