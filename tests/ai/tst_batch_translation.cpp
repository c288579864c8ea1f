// Batch and single-cue translation against a local stand-in provider: the
// prompts byte for byte, the story context, answers read by cue id and
// checked whole, retries, failed and skipped batches, cancelling, and runs
// that start in the middle.

#include "support/LogCapture.h"
#include "support/CueRequests.h"
#include "ai/core/AiClient.h"
#include "ai/core/AiProviders.h"
#include "ai/core/BatchTranslation.h"
#include "ai/core/Glossary.h"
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
    // TESSALY_FIXTURES_DIR is a string literal joined at compile time with "/ai/". qFatal ends the
    // whole test run if a fixture cannot be read.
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
        item.index = QString::number(i + 1);
        // Both timestamp halves use i % 60. For example, i = 61 gives "00:00:01,000 -->
        // 00:00:01,500", while start and end below use i itself and do not wrap.
        item.timestamp = QStringLiteral("00:00:%1,000 --> 00:00:%2,500").arg(i % 60, 2, 10, QChar('0')).arg(i % 60, 2, 10, QChar('0'));
        item.sourceText = QStringLiteral("Line %1").arg(i);
        // The translation equals the source, so every cue counts as untranslated when a run
        // begins.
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
    return promptOfRequest(req);
}

QList<QPair<int, QString>> batchLinesOf(const RecordedRequest& req)
{
    return askedCues(req);
}

// The context section of a prompt, one line per neighbour.
QStringList contextOf(const RecordedRequest& req)
{
    const QString prompt = promptOf(req);
    // 10 is the length of "\nCONTEXT:\n". The slice ends at the blank line before the cue section,
    // and empty parts are dropped.
    const qsizetype from = prompt.indexOf("\nCONTEXT:\n") + 10;
    return prompt.mid(from, prompt.indexOf("\n\nCUES:\n") - from).split('\n', Qt::SkipEmptyParts);
}

QByteArray cueList(const QList<QPair<int, QString>>& items)
{
    return cueListJson(items).toUtf8();
}

QByteArray chatAnswer(const QString& text)
{
    // The body has the shape of a chat completion with one choice, which is where the client reads
    // the answer text.
    QJsonObject message{{"role", "assistant"}, {"content", text}};
    QJsonObject choice{{"message", message}};
    return QJsonDocument(QJsonObject{{"choices", QJsonArray{choice}}}).toJson(QJsonDocument::Compact);
}

// Answers every cue asked for with "T " + its text, as a JSON cue list.
CannedReply translateAllLines(const RecordedRequest& req)
{
    QList<QPair<int, QString>> out;
    for (const auto& [index, text] : batchLinesOf(req))
        out << qMakePair(index, "T " + text);
    return {200, chatAnswer(QString::fromUtf8(cueList(out)))};
}


} // namespace

class TestBatchTranslation : public QObject {
    Q_OBJECT

    LocalHttpServer* _server = nullptr;
    // This is a pointer so a case can destroy the context in the middle of a run, and so each case
    // can build a new one.
    std::unique_ptr<AppContext> _state;
    // A new temporary data folder for each context keeps history records from carrying over
    // between cases.
    std::unique_ptr<QTemporaryDir> _dataFolder;
    QStringList _messages;
    QStringList _statuses;

    AppContext& freshState(int cues)
    {
        // Each case starts with an empty history of its own.
        _state.reset();
        _dataFolder = std::make_unique<QTemporaryDir>();
        _state = std::make_unique<AppContext>(_dataFolder->path(), nullptr);
        // The provider's display name appears in every expected user message and log line below.
        _state->ai.setProvider(QStringLiteral("OpenAI (GPT-4)"));
        _state->ai.setApiKey(QStringLiteral("k-test"));
        _state->document.replaceCues(makeCues(cues));
        // This name becomes the name of the history record written after a run.
        _state->document.setFileName(QStringLiteral("movie.srt"));
        _messages.clear();
        _statuses.clear();
        connect(&_state.get()->messages, &UserMessages::message, this, [this](const QString& m) { _messages << m; });
        // A status is recorded only when it differs from the last one, so progress updates that
        // keep the same status add nothing.
        connect(&_state->batch, &JobProgress::progressChanged, this, [this] {
            if (_statuses.isEmpty() || _statuses.last() != _state->batch.status())
                _statuses << _state->batch.status();
        });
        return *_state;
    }

    // The history once its writes are done: name and stored content of each record.
    QList<QPair<QString, QString>> storedHistory()
    {
        // Pending writes are flushed first, so records from a run that just ended are included.
        _state->history.flush();
        QList<QPair<QString, QString>> records;
        for (const RecentDocument& r : _state->history.entries())
            records << qMakePair(r.name, _state->recentDocuments.content(r.key).value_or(QString()));
        return records;
    }

    // For each recorded request, this gives the first and last cue id of its batch section, in the
    // order the requests were sent.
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
        // Capture runs for the whole test, and init() empties the captured lines before each case.
        LogCapture::start();
    }

    void cleanupTestCase() { LogCapture::stop(); }

    // Runs before every case. Some cases install their own handler, so the default echo handler is
    // put back each time.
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
        AppContext& state = freshState(9);
        state.ai.setTargetLanguage(language);
        // Text that looks like a placeholder stays as it is.
        { SubtitleItem cue_ = state.document.cue(4); cue_.sourceText = "Hello {LANGUAGE}"; state.document.setCue(4, cue_); }
        { SubtitleItem cue_ = state.document.cue(5); cue_.sourceText = "{BATCH} two\nrows"; state.document.setCue(5, cue_); }
        { SubtitleItem cue_ = state.document.cue(1); cue_.sourceText = "{CONTEXT}"; state.document.setCue(1, cue_); }
        QString expected = fixture(fixtureName);
        // The document has no glossary file beside it, so the glossary placeholder is empty.
        expected.replace("{LANGUAGE}", language).replace("{GLOSSARY}", "");
        // Context for batch {4, 5}: up to six cues before (only 0–3 exist) and three after (6–8).
        // Cue 1's literal "{CONTEXT}" shows that cue text is not treated as a template.
        expected.replace("{CONTEXT}", "(0) Line 0\n(1) {CONTEXT}\n(2) Line 2\n(3) Line 3\n(6) Line 6\n(7) Line 7\n(8) Line 8");
        // 7 is the length of "{BATCH}". Only the last occurrence is replaced, and cue text goes in
        // after the other replacements, so braces inside cues stay as they are.
        const qsizetype at = expected.lastIndexOf("{BATCH}");
        expected.replace(at, 7, "[L:4] Hello {LANGUAGE}\n[L:5] {BATCH} two\nrows");
        BatchTranslation ops(state.aiParts());
        const QString prompt = ops.buildBatchPrompt(ops.requestItems({4, 5}));
        // The comparison is byte for byte, as UTF-8, against the fixture.
        QCOMPARE(prompt.toUtf8(), expected.toUtf8());
        QVERIFY(prompt.endsWith("{BATCH} two\nrows\n"));
        if (language == "Burmese")
            QVERIFY(prompt.contains(QString::fromUtf8("တယ်, နေတာ, တာပေါ့, လေ, လား, နော်; avoid သည်, သနည်း, ပါသည်.")));
    }

    void singleCuePromptsAreExact()
    {
        AppContext& state = freshState(1);
        const QString text = "Where are you going?";
        QString burmese = fixture("single_prompt_burmese.txt");
        burmese.replace("{TEXT}", text);
        // No target language has been set yet, so the Burmese template applies by default.
        QCOMPARE(BatchTranslation(state.aiParts()).buildSingleCuePrompt(text).toUtf8(), burmese.toUtf8());
        state.ai.setTargetLanguage("Korean");
        QString other = fixture("single_prompt_other.txt");
        other.replace("{LANGUAGE}", "Korean").replace("{TEXT}", text);
        QCOMPARE(BatchTranslation(state.aiParts()).buildSingleCuePrompt(text).toUtf8(), other.toUtf8());
    }

    void translateAISendsThePromptAndPassesRepliesOn()
    {
        AppContext& state = freshState(1);
        // Whitespace around the answer is trimmed before it is returned.
        _server->setHandler([](const RecordedRequest&) { return CannedReply{200, chatAnswer("  Translated \n")}; });
        QCOMPARE(QCoro::waitFor(BatchTranslation(state.aiParts()).translateAI("Hi")), QString("Translated"));
        QString expected = fixture("single_prompt_burmese.txt");
        expected.replace("{TEXT}", "Hi");
        QCOMPARE(promptOf(_server->requests.last()), expected);

        _server->setHandler([](const RecordedRequest&) { return CannedReply{500, "{}"}; });
        // A failure comes back as the returned text, not as a thrown error.
        QCOMPARE(QCoro::waitFor(BatchTranslation(state.aiParts()).translateAI("Hi")), QString("OpenAI (GPT-4) failed on its side (HTTP 500). Try again later."));
        state.ai.setApiKey(QString());
        const qsizetype sent = _server->requests.size();
        QCOMPARE(QCoro::waitFor(BatchTranslation(state.aiParts()).translateAI("Hi")),
                 QString("Enter the API key for OpenAI (GPT-4) in Settings."));
        // Without a key, no request is sent at all.
        QCOMPARE(_server->requests.size(), sent);
    }

    void storyContextAndBatchText()
    {
        AppContext& state = freshState(30);
        { SubtitleItem cue_ = state.document.cue(1); cue_.sourceText = cue_.translated = "  a\r\nb \t  c\n d "; state.document.setCue(1, cue_); }
        { SubtitleItem cue_ = state.document.cue(2); cue_.translated = "already done"; state.document.setCue(2, cue_); }
        { SubtitleItem cue_ = state.document.cue(3); cue_.sourceText = " \n "; cue_.translated = cue_.sourceText; state.document.setCue(3, cue_); }
        BatchTranslation ops(state.aiParts());

        // Neighbours only, never a cue being translated; rows joined by " / ";
        // six before, three after.
        QStringList lines = ops.buildBatchStoryContext({0, 2, 4}).split('\n');
        // Batch {0, 2, 4}: nothing exists before 0, cue 3 is blank, and the three after the last
        // are 5–7, leaving cue 1 and cues 5–7. Cue 1's rows are trimmed, inner whitespace is
        // collapsed, and the rows are joined with " / ".
        QCOMPARE(lines, (QStringList{"(1) a / b c / d", "(5) Line 5", "(6) Line 6", "(7) Line 7"}));   // (3) is blank
        // Cues 20–29: the six before are 14–19, and nothing follows cue 29, so there are six
        // lines.
        lines = ops.buildBatchStoryContext({20, 21, 22, 23, 24, 25, 26, 27, 28, 29}).split('\n');
        QCOMPARE(lines.size(), 6);
        QCOMPARE(lines.first(), QString("(14) Line 14"));
        QCOMPARE(lines.last(), QString("(19) Line 19"));

        // Only untranslated cues are sent when asked; a blank cue never is.
        QCOMPARE(ops.cuesToSend(0, 5, false), (QList<int>{0, 1, 2, 4}));
        QCOMPARE(ops.cuesToSend(0, 5, true), (QList<int>{0, 1, 4}));
        // Range 2–3 holds only a translated cue and a blank one, so nothing is left to send.
        QCOMPARE(ops.cuesToSend(2, 4, true), QList<int>{});
        // A cue's rows travel together, line break kept.
        const QList<CueRequestItem> items = ops.requestItems({1, 99});
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().text, QString("a\nb \t  c\nd"));
    }

    // Without recorded state, a cue already in Myanmar script counts as
    // translated for Burmese and for no other language.
    void burmeseScriptCountsAsTranslated_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("untranslated");
        const QString burmese = QString::fromUtf8("မင်္ဂလာပါ Mya Mya");
        QTest::newRow("Burmese text, Burmese target") << burmese << "Burmese" << false;
        QTest::newRow("Burmese text, Thai target") << burmese << "Thai" << true;
        QTest::newRow("English text") << "Good morning" << "Burmese" << true;
        QTest::newRow("a Burmese name in English") << QString::fromUtf8("Ask မြ at the market") << "Burmese" << true;
        QTest::newRow("digits only") << "123" << "Burmese" << true;
    }

    void burmeseScriptCountsAsTranslated()
    {
        QFETCH(QString, text);
        QFETCH(QString, language);
        QFETCH(bool, untranslated);
        SubtitleItem item;
        item.sourceText = text;
        item.translated = text;
        // When the translation equals the source, the result depends on language and script, as
        // the rows show.
        QCOMPARE(BatchTranslation::isUntranslated(item, language), untranslated);
        item.translated = "other";
        // Any translation that differs from the source counts as translated, whatever the
        // language.
        QVERIFY(!BatchTranslation::isUntranslated(item, language));
    }

    // Answers are read by cue id only and checked whole.
    void answersAreReadByCueId_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("cutShort");
        QTest::addColumn<QStringList>("accepted");   // "id=text"
        QTest::addColumn<QList<int>>("missing");
        QTest::addColumn<QList<int>>("extra");
        // Cues 10..13 are asked; cue 12 has two rows.
        const QList<int> none;
        QTest::newRow("JSON cue list")
            << "{\"translations\":[{\"id\":10,\"text\":\"a\"},{\"id\":11,\"text\":\"b\"},{\"id\":12,\"text\":\"c\\nd\"},{\"id\":13,\"text\":\"e\"}]}"
            << false << QStringList{"10=a", "11=b", "12=c\nd", "13=e"} << none << none;
        // Ids written as strings, even with an "L:" prefix, are read. Accepted entries come out in
        // ascending id order, whatever order the answer used.
        QTest::newRow("JSON in a code fence after a preamble, ids as text")
            << "Sure!\n```json\n{\"translations\":[{\"id\":\"13\",\"text\":\"e\"},{\"id\":\"L:10\",\"text\":\"a\"}]}\n```"
            << false << QStringList{"10=a", "13=e"} << QList<int>{11, 12} << none;
        // With cutShort set, the unfinished item for cue 12 is dropped and cues 12 and 13 are
        // reported missing.
        QTest::newRow("JSON cut off: complete items only")
            << "{\"translations\":[{\"id\":10,\"text\":\"a\"},{\"id\":11,\"text\":\"b\"},{\"id\":12,\"text\":\"c\\nd" << true
            << QStringList{"10=a", "11=b"} << QList<int>{12, 13} << none;
        // Both entries for the doubled id 10 are rejected. The blank text for 11 counts as
        // missing, and id 99 was never asked, so it is reported as extra.
        QTest::newRow("extra and doubled ids")
            << "{\"translations\":[{\"id\":10,\"text\":\"a\"},{\"id\":10,\"text\":\"a2\"},{\"id\":99,\"text\":\"far\"},{\"id\":11,\"text\":\" \"},{\"id\":12,\"text\":\"c\"},{\"id\":13,\"text\":\"e\"}]}"
            << false << QStringList{"12=c", "13=e"} << QList<int>{10, 11} << QList<int>{99};
        // CRLF is accepted, and an untagged row that follows a tag belongs to that cue, which
        // gives 12 its two rows.
        QTest::newRow("tagged lines, reordered, a two-row cue on two rows")
            << "[L:13] e\r\n[L:12] c\nd\n[L:10] a\n[L:11] b" << false << QStringList{"10=a", "11=b", "12=c\nd", "13=e"}
            << none << none;
        QTest::newRow("preamble, closing remark and a tag followed only by blanks")
            << "Here are the translations:\n[L:10] a\nHope this helps!\n[L:11]   \n[L:12] c" << false
            << QStringList{"10=a", "12=c"} << QList<int>{11, 13} << none;
        // Untagged lines are never matched to cues by their order.
        QTest::newRow("preamble then untagged lines: never by position")
            << "Here are the translations:\na\nb\nc\nd\ne" << false << QStringList{} << QList<int>{10, 11, 12, 13} << none;
        // With cutShort set, the last tagged entry is dropped even though it looks complete.
        QTest::newRow("tagged lines cut off: the last is not trusted")
            << "[L:10] a\n[L:11] b\n[L:12] c\nd\n[L:13] e is cu" << true << QStringList{"10=a", "11=b", "12=c\nd"}
            << QList<int>{13} << none;
        QTest::newRow("empty answer") << "" << false << QStringList{} << QList<int>{10, 11, 12, 13} << none;
    }

    void answersAreReadByCueId()
    {
        QFETCH(QString, answer);
        QFETCH(bool, cutShort);
        QFETCH(QStringList, accepted);
        QFETCH(QList<int>, missing);
        QFETCH(QList<int>, extra);
        const QList<CueRequestItem> asked = {{10, "A"}, {11, "B"}, {12, "C\nD"}, {13, "E"}};
        // accepted is iterated through its keys, so "got" lists ids in ascending order.
        const CueAnswerCheck check = readCueAnswer(answer, asked, cutShort);
        QStringList got;
        for (auto it = check.accepted.constBegin(); it != check.accepted.constEnd(); ++it)
            got << QString("%1=%2").arg(it.key()).arg(it.value());
        QCOMPARE(got, accepted);
        QCOMPARE(check.missing, missing);
        QCOMPARE(check.extra, extra);
    }

    void parsedTextIsNormalised()
    {
        // Vowel sign E typed before its consonant is stored after it.
        const QString visual = QString::fromUtf8("\u1031\u1000\u102C");
        const QString stored = normalizeMyanmarUnicodeText(visual);
        QVERIFY(stored != visual);
        // Both the tagged-line path and the JSON path normalise the text before accepting it.
        QCOMPARE(readCueAnswer("[L:0] " + visual, {{0, "x"}}, false).accepted.value(0), stored);
        QCOMPARE(readCueAnswer(QString("{\"translations\":[{\"id\":0,\"text\":\"%1\"}]}").arg(visual), {{0, "x"}}, false)
                     .accepted.value(0),
                 stored);
    }

    // Cues an answer lacks are asked for again, alone; those still lacking
    // after the last round are named.
    void missingCuesAreAskedAgainThenNamed()
    {
        AppContext& state = freshState(5);
        int calls = 0;
        // First answer: cue 3 comes twice and is rejected, 0 and 1 are accepted despite the
        // preamble, and 2 and 4 are absent. So round two asks 2, 3 and 4, and round three asks 4
        // alone.
        _server->setHandler([&calls](const RecordedRequest& req) {
            if (++calls == 1)
                return CannedReply{200, chatAnswer("[L:3] three\n[L:0] zero\n[L:3] three again\nSure! Here you go:\n[L:1] one")};
            // Cue 4 is never answered.
            QList<QPair<int, QString>> out;
            for (const auto& [index, text] : batchLinesOf(req))
                if (index != 4)
                    out << qMakePair(index, "T " + text);
            return CannedReply{200, chatAnswer(QString::fromUtf8(cueList(out)))};
        });
        // The range 0–30 runs past the five cues and only cues 0–4 are asked.
        QCoro::waitFor(BatchTranslation(state.aiParts()).translateBatchAI(0, 30, true));
        QCOMPARE(_server->requests.size(), 3);
        QCOMPARE(batchLinesOf(_server->requests[1]).size(), 3);      // 2, 3 (given twice) and 4
        QCOMPARE(batchLinesOf(_server->requests[2]), (QList<QPair<int, QString>>{{4, "Line 4"}}));
        QCOMPARE(state.document.cues()[0].translated, QString("zero"));
        QCOMPARE(state.document.cues()[1].translated, QString("one"));
        QCOMPARE(state.document.cues()[2].translated, QString("T Line 2"));
        QCOMPARE(state.document.cues()[3].translated, QString("T Line 3"));
        QCOMPARE(state.document.cues()[4].translated, QString("Line 4"));
        QCOMPARE(state.batch.status(), QString("Done: 4 lines"));
        QVERIFY(!state.batch.isRunning());
        // The failed cue is named 1-based: index 4 appears as "5".
        QCOMPARE(_messages, QStringList{"Translated 4 lines. Failed cues: 5 (OpenAI (GPT-4) did not answer for every "
                                        "cue: no usable text for cues 5.)"});
        // One history record is written for the run, under the document's file name.
        const auto history = storedHistory();
        QCOMPARE(history.size(), 1);
        QCOMPARE(history.first().first, QString("movie.srt"));
        QVERIFY(history.first().second.contains("T Line 3"));
        // Status ranges are 1-based and inclusive: cues 0–4 appear as "1 → 5".
        QVERIFY(_statuses.contains(QString::fromUtf8("Batch translating 1 → 5")));
    }

    void retryAfterAFailedAttempt_data()
    {
        QTest::addColumn<int>("failStatus");
        QTest::addColumn<QString>("failAnswer");
        QTest::addColumn<QString>("debugLine");
        QTest::addColumn<int>("minimumMs");
        // An AI error waits at least 650 ms before the retry. A parse failure is retried at once,
        // hence 0.
        QTest::newRow("AI error") << 500 << ""
                                  << "Batch 0-10 AI error on attempt 1: OpenAI (GPT-4) failed on its side (HTTP 500). "
                                     "Try again later."
                                  << 650;
        // The key sent in the error body appears as "[api key]" in the log line.
        QTest::newRow("error text reflects the key")
            << 400 << R"({"error":{"message":"invalid key k-test"}})"
            << "Batch 0-10 AI error on attempt 1: OpenAI (GPT-4) rejected the request (HTTP 400): invalid key [api key]"
            << 650;
        // An answer without a single cue id is asked for again at once.
        QTest::newRow("unparseable") << 200 << "I cannot help with that." << "Batch 0-10 parse failed on attempt 1." << 0;
    }

    void retryAfterAFailedAttempt()
    {
        QFETCH(int, failStatus);
        QFETCH(QString, failAnswer);
        QFETCH(QString, debugLine);
        QFETCH(int, minimumMs);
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
        QVERIFY2(clock.elapsed() >= minimumMs, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(_server->requests.size(), 2);
        // The retry sends exactly the same prompt as the failed attempt.
        QCOMPARE(promptOf(_server->requests[0]), promptOf(_server->requests[1]));
        QVERIFY2(LogCapture::lines().contains(debugLine), qPrintable(LogCapture::lines().join(" | ")));
        // No captured log line may contain the key.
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
        // A 429 is retried once per batch and then counted as failed, so every batch makes two
        // requests.
        const QString why = " (OpenAI (GPT-4) is limiting requests (HTTP 429). Try again later.)";
        // The message names at most three failed ranges (1-based, with en dashes) and ends with
        // "..." when there are more. The status still counts all four.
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
        // (cues + 9) / 10 is the number of batches rounded up, for example 25 → 3, with two
        // attempts each.
        QCOMPARE(_server->requests.size(), ((cues + 9) / 10) * 2);
        QCOMPARE(_messages, QStringList{message});
        QCOMPARE(state.batch.status(), status);
        QVERIFY(!state.batch.isRunning());
        for (const SubtitleItem& item : std::as_const(state.document.cues()))
            QCOMPARE(item.translated, item.sourceText);
        // Log lines name batches 0-based and end-exclusive ("10-20"), while user messages use
        // 1-based inclusive ranges ("11–20").
        QVERIFY(LogCapture::lines().contains(
            "Batch 10-20 AI error on attempt 2: OpenAI (GPT-4) is limiting requests (HTTP 429). Try again later."));
    }

    // The glossary beside the document: a batch carries the terms its cues
    // contain, and a translation lacking a term's target is named.
    void glossaryTermsTravelWithTheirCues()
    {
        AppContext& state = freshState(40);
        QTemporaryDir folder;
        const QString documentPath = folder.filePath("film.srt");
        // The glossary is looked for beside the path given in the identity.
        state.document.setIdentity({"film.srt", "film.srt", documentPath});
        { SubtitleItem cue = state.document.cue(3); cue.sourceText = cue.translated = "Mya Mya, wait!"; state.document.setCue(3, cue); }
        { SubtitleItem cue = state.document.cue(7); cue.sourceText = cue.translated = "Back to Yangon."; state.document.setCue(7, cue); }
        { SubtitleItem cue = state.document.cue(30); cue.sourceText = cue.translated = "Ask mya mya."; state.document.setCue(30, cue); }
        QFile file(Glossary::pathBeside(documentPath));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The "#" line is a comment, and each term is written as source, tab, target. "Ann"
        // matches no cue, so it is never sent.
        file.write(QString::fromUtf8("# names\nMya Mya\tမြမြ\nYangon\tရန်ကုန်\nAnn\tအန်း\n").toUtf8());
        file.close();
        _server->setHandler([](const RecordedRequest& req) {
            QList<QPair<int, QString>> out;
            for (const auto& [index, text] : batchLinesOf(req))
                out << qMakePair(index, index == 3 ? QString::fromUtf8("မြမြ ခဏစောင့်") : "T " + text);
            return CannedReply{200, chatAnswer(QString::fromUtf8(cueList(out)))};
        });
        QCoro::waitFor(BatchTranslation(state.aiParts()).translateAllInBatches(20, true));
        QCOMPARE(_server->requests.size(), 2);
        // Batch 0–19 holds cues 3 and 7, so both terms go with it, listed in file order. Batch
        // 20–39 holds only cue 30.
        QVERIFY(promptOf(_server->requests[0]).contains(QString::fromUtf8(
            "GLOSSARY (use these renderings):\nMya Mya = မြမြ\nYangon = ရန်ကုန်\n\nCONTEXT:")));
        QVERIFY(promptOf(_server->requests[1]).contains(QString::fromUtf8("GLOSSARY (use these renderings):\nMya Mya = မြမြ\n\n")));
        QVERIFY(!promptOf(_server->requests[1]).contains("Yangon ="));
        QVERIFY(!promptOf(_server->requests[0]).contains("Ann ="));
        QCOMPARE(_messages, QStringList{"Batch translated 40 lines. glossary: Yangon (cue 8), Mya Mya (cue 31)"});
    }

    void glossaryFilesAndMatches_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("csv");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("translation");
        QTest::addColumn<QStringList>("found");    // terms found in the source
        QTest::addColumn<QStringList>("missing");  // of those, the ones the translation lacks
        // The file has CRLF line ends, a comment, a blank line and a row with no tab, to show how
        // such rows are read.
        const QString tsv = QString::fromUtf8("# note\r\nMya Mya\tမြမြ\r\n\r\nYangon\tရန်ကုန်\nAnn\tအန်း\nbroken line\n");
        QTest::newRow("Burmese target present") << tsv << false << "Mya Mya, wait!" << QString::fromUtf8("မြမြ ခဏစောင့်")
                                                << QStringList{"Mya Mya"} << QStringList{};
        QTest::newRow("Burmese target missing") << tsv << false << "Mya Mya, wait!" << QString::fromUtf8("ခဏစောင့်")
                                                << QStringList{"Mya Mya"} << QStringList{"Mya Mya"};
        QTest::newRow("any letter case") << tsv << false << "back to YANGON" << QString::fromUtf8("ရန်ကုန် ကို")
                                         << QStringList{"Yangon"} << QStringList{};
        // "Ann" is not found inside "Annual", because only whole words match.
        QTest::newRow("whole words only") << tsv << false << "Annual report" << "x" << QStringList{} << QStringList{};
        // Found terms follow the file's order, not their order in the source, where "Ann" comes
        // first.
        QTest::newRow("two terms, one kept") << tsv << false << "Ann met Mya Mya" << QString::fromUtf8("အန်း က")
                                             << QStringList{"Mya Mya", "Ann"} << QStringList{"Mya Mya"};
        // In CSV, a quoted field may hold a comma, and a doubled quote stands for one quote
        // character.
        QTest::newRow("CSV with quotes")
            << QString::fromUtf8("\"Smith, John\",ဂျွန်စမစ်\n\"The \"\"Boss\"\"\",ဘော့စ်\n") << true
            << "Call Smith, John and The \"Boss\"" << QString::fromUtf8("ဂျွန်စမစ်")
            << QStringList{"Smith, John", "The \"Boss\""} << QStringList{"The \"Boss\""};
        QTest::newRow("target typed in visual order is normalised")
            << QString::fromUtf8("Ko Ko\t\u1031\u1000\u102C") << false << "Ko Ko!"
            << normalizeMyanmarUnicodeText(QString::fromUtf8("\u1031\u1000\u102C")) << QStringList{"Ko Ko"} << QStringList{};
    }

    void glossaryFilesAndMatches()
    {
        QFETCH(QString, file);
        QFETCH(bool, csv);
        QFETCH(QString, source);
        QFETCH(QString, translation);
        QFETCH(QStringList, found);
        QFETCH(QStringList, missing);
        const Glossary glossary = Glossary::parse(file, csv);
        QStringList gotFound;
        for (const GlossaryTerm& t : glossary.termsIn(source))
            gotFound << t.source;
        QStringList gotMissing;
        for (const GlossaryTerm& t : glossary.missingIn(source, translation))
            gotMissing << t.source;
        QCOMPARE(gotFound, found);
        QCOMPARE(gotMissing, missing);
    }

    void noKeySendsNothing()
    {
        AppContext& state = freshState(20);
        state.ai.setApiKey(QString());
        // Both the full run and the single batch stop before sending and say so once each. Neither
        // leaves the run marked as running.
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
        // A 401 ends the run after one request. The summary holds 0-based inclusive ranges: the
        // refused batch 0–9, then all the rest, 10–29, as one range.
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
        // A two-second Retry-After is honoured; 1900 ms leaves room for timer slack. An hour is
        // not waited for: the batch fails at once, and the upper bound of 30000 ms confirms no
        // waiting happened.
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
            // The handler keys on the batch's first cue, so both attempts for cues 0–9 get the
            // HTML 502.
            if (batchLinesOf(req).first().first == 0)
                return CannedReply{502, "<html>down</html>", "text/html"};
            return translateAllLines(req);
        });
        QCoro::waitFor(BatchTranslation(state.aiParts()).translateAllInBatches(10, true));
        // After the skipped batch, numbering starts again at 1, because the status counts batches
        // completed.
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
        // Cues 0–9 are marked translated. Cue 15 differs from its source only by surrounding
        // spaces and is still sent. Cue 16 is translated and skipped.
        for (int i = 0; i < 10; ++i)
            { SubtitleItem cue_ = state.document.cue(i); cue_.translated = QString("done %1").arg(i); state.document.setCue(i, cue_); }
        { SubtitleItem cue_ = state.document.cue(15); cue_.translated = "  Line 15 "; state.document.setCue(15, cue_); }
        { SubtitleItem cue_ = state.document.cue(16); cue_.translated = "done 16"; state.document.setCue(16, cue_); }
        QCoro::waitFor(BatchTranslation(state.aiParts()).translateAllInBatches(10, true));
        // The first batch window starts at the first untranslated cue, 10, and covers 10–19. It
        // sends 9 cues, because 16 is left out.
        QCOMPARE(requestedRanges(), (QList<QPair<int, int>>{{10, 19}, {20, 29}}));
        QCOMPARE(batchLinesOf(_server->requests[0]).size(), 9);
        QCOMPARE(state.document.cues()[16].translated, QString("done 16"));
        QCOMPARE(state.document.cues()[15].translated, QString("T Line 15"));
        QCOMPARE(_messages, QStringList{"Batch translated 19 lines."});
        // The story context still carries every neighbour.
        QVERIFY(contextOf(_server->requests[0]).contains("(16) Line 16"));
        QCOMPARE(contextOf(_server->requests[0]).first(), QString("(4) Line 4"));

        // Everything translated: nothing is sent, and the run reports 0 lines.
        _server->requests.clear();
        _messages.clear();
        // With no active cue, the run considers every cue, and all of them are now translated.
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
        // Starting at the active cue 120, batches of 30 cover 120–299 in six requests, so progress
        // ends at 1.0.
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
        // A batch prompt carries its own cues once plus nine neighbours.
        const QStringList context = contextOf(_server->requests[2]);
        QCOMPARE(context.size(), 9);
        QCOMPARE(context.first(), QString("(174) Line 174"));
        QCOMPARE(context.last(), QString("(212) Line 212"));
        QCOMPARE(promptOf(_server->requests[2]).count("Line 185"), 1);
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
        // The cancel comes at 100 ms, while the 300 ms reply is still pending. For a single batch,
        // it ends with the status "Cancelled", no message and no history record.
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
        // Batches of 5: the first request is in flight when the cancel comes. Its answer is
        // dropped too, no second batch is sent, and the run reports the cancellation.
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
        // The batch state is already marked as running. Both entry points then return without a
        // request and without a message.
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
        // At 50 ms, while the 200 ms reply is pending, the list is cut to four cues. The answer is
        // written only to cues that still exist, and the message still counts the 10 lines sent.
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
        // The task is created before the context is destroyed at 50 ms, while its first 200 ms
        // request is pending. It must finish without sending another batch and without reporting
        // anything.
        auto task = BatchTranslation((*_state).aiParts()).translateAllInBatches(5, false);
        QTimer::singleShot(50, this, [this] { _state.reset(); });
        QCoro::waitFor(std::move(task));
        QCOMPARE(_server->requests.size(), 1);
        QVERIFY(_messages.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestBatchTranslation)
#include "tst_batch_translation.moc"
