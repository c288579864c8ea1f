// The chat client against a local stand-in for the six providers: the exact
// requests (path, query, headers and their order, body bytes), the answer
// paths read by type, the failures in words, reasoning turned down, redirects
// that would carry the key elsewhere, the time-out and the safe handling of
// the key.

#include "support/LogCapture.h"
#include "support/LocalHttpServer.h"
#include "ai/core/AiClient.h"
#include "ai/core/AiProviders.h"
#include "platform/core/Services.h"
#include "shell/core/AppContext.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QUrlQuery>
#include <QtTest>

// Qt Test object that drives AiClient through the shared LocalHttpServer and checks both the HTTP
// requests it sends and the strings it returns. Each private slot is a test function, and QtTest
// runs them in declaration order. init runs before every function and every data row. Each _data
// slot supplies the rows for the slot of the same name without the suffix.
class TestAiClient : public QObject {
    Q_OBJECT

private:
    // Created once in initTestCase with this as parent, so it is deleted with the test object.
    // Every provider's host preference points at its base, so each call lands here unless a test
    // changes that host.
    LocalHttpServer* _server = nullptr;

    // Builds a fresh AppContext on every call so provider and key never carry over between calls.
    // QCoro::waitFor runs an event loop until the coroutine finishes, which lets the server in
    // this same thread answer. The returned string is either the answer or one of the client's
    // error sentences.
    QString call(const QString& provider, const QString& key, const QString& prompt)
    {
        AppContext state;
        state.ai.setProvider(provider);
        state.ai.setApiKey(key);
        return QCoro::waitFor(AiClient(state.aiParts()).callAIWithPrompt(prompt));
    }

    // The lambda captures the reply by value, so it outlives the caller's argument. Every request
    // then gets the same reply whatever its target, and any earlier handler, including a
    // redirecting one, is replaced.
    void answerWith(const CannedReply& reply)
    {
        _server->setHandler([reply](const RecordedRequest&) { return reply; });
    }

private slots:
    void initTestCase()
    {
        // Must come before the Services::preferences() calls below, which rely on the registered
        // services.
        registerCoreServices();
        _server = new LocalHttpServer(this);
        // Port 0 would mean the server failed to listen, and every later call would fail for that
        // reason alone.
        QVERIFY(_server->port() != 0);
        // Preferences persist across test functions, so tests that point a host elsewhere set it
        // back to _server->base() themselves.
        for (const AiProviderInfo& p : aiProviderTable())
            Services::preferences().setString(aiHostPreferenceKey(p), _server->base());
        // Log lines are captured for the whole run; keyNeverReachesTheLog clears them before its
        // own checks.
        LogCapture::start();
    }

    void cleanupTestCase() { LogCapture::stop(); }

    // Runs before each test function and each data row, so request counts and model choices start
    // fresh every time.
    void init()
    {
        _server->requests.clear();
        // timeOutIsSaid and keyNeverReachesTheLog lower the timeout; this puts the usual 45 s back
        // for the tests that follow.
        AiClient::setRequestTimeoutMs(45000);
        // Removing the model preferences makes each provider use its defaultModel, which the
        // expected request bodies below are written against.
        for (const AiProviderInfo& p : aiProviderTable())
            Services::preferences().remove(aiModelPreferenceKey(p));
    }

    void defaultsArePublicHostsAndCurrentModels()
    {
        // The hosts are compared by index, so this list must follow the order of aiProviderTable.
        const QStringList hosts = {"https://generativelanguage.googleapis.com", "https://api.openai.com",
                                   "https://api.deepseek.com", "https://api.anthropic.com", "https://api.groq.com",
                                   "https://api.x.ai"};
        QStringList ids;
        for (int i = 0; i < aiProviderTable().size(); ++i) {
            const AiProviderInfo& p = aiProviderTable().at(i);
            ids << p.id;
            QCOMPARE(p.defaultHost, hosts.at(i));
            QVERIFY(!p.defaultModel.isEmpty());
            // init removed the model preference, so aiProviderModel is expected to fall back to
            // defaultModel here.
            QCOMPARE(aiProviderModel(p), p.defaultModel);
        }
        // The table ids must equal AiSettings::providers() in the same order, not just as the same
        // set.
        QCOMPARE(ids, AiSettings::providers());
        // Retired models are not the defaults any more.
        QCOMPARE(aiProviderByName("Claude AI")->defaultModel, QString("claude-haiku-5-5"));
        QCOMPARE(aiProviderByName("Gemini")->defaultModel, QString("gemini-3.5-flash-lite"));
        // gpt-4o shuts down on 2027-01-14; gpt-6-luna is the documented replacement.
        QCOMPARE(aiProviderByName("OpenAI (GPT-4)")->defaultModel, QString("gpt-6-luna"));
        QCOMPARE(aiProviderByName("Groq")->defaultModel, QString("openai/gpt-oss-20b"));
    }

    void providerRequests_data()
    {
        // The rows pin the exact request per provider; the answer column is a reply shaped the way
        // that provider's parser reads it.
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArrayList>("authHeaders");   // name=value, in the order they must follow Content-Type
        QTest::addColumn<QByteArrayList>("absentHeaders");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("answer");

        // The prompt as a JSON string: quote, line feed and Myanmar text.
        const QByteArray promptJson = QByteArray("\"Say \\\"hi\\\"\\n") + QString::fromUtf8("တယ်").toUtf8() + "\"";
        // Shared by the chat-style rows. Each of them must put the model first and this messages
        // array second, since the bodies are compared byte for byte.
        const QByteArray messages = "\"messages\":[{\"role\":\"user\",\"content\":" + promptJson + "}]";
        // The content is padded with spaces and a line feed, so the expected "Hello there" shows
        // the client trims the text it extracts.
        const QByteArray chatAnswer = R"({"choices":[{"message":{"role":"assistant","content":"  Hello there \n"}}]})";

        // The model sits in the path and the key in x-goog-api-key; neither Authorization nor
        // x-api-key may appear. The body uses contents/parts with thinkingLevel set to minimal.
        QTest::newRow("Gemini") << "Gemini" << QByteArray("/v1beta/models/gemini-3.5-flash-lite:generateContent")
                                << QByteArrayList{"x-goog-api-key=k-123"} << QByteArrayList{"Authorization", "x-api-key"}
                                << ("{\"contents\":[{\"parts\":[{\"text\":" + promptJson +
                                    "}]}],\"generationConfig\":{\"thinkingConfig\":{\"thinkingLevel\":\"minimal\"}}}")
                                << QByteArray(R"({"candidates":[{"content":{"parts":[{"text":"  Hello there \n"}]}}]})");
        // The display name "OpenAI (GPT-4)" is the provider argument here; the row tag is only the
        // test label.
        QTest::newRow("OpenAI") << "OpenAI (GPT-4)" << QByteArray("/v1/chat/completions")
                                << QByteArrayList{"Authorization=Bearer k-123"} << QByteArrayList{"x-api-key"}
                                << (R"({"model":"gpt-6-luna",)" + messages + R"(,"reasoning_effort":"none"})") << chatAnswer;
        QTest::newRow("DeepSeek") << "DeepSeek" << QByteArray("/chat/completions")
                                  << QByteArrayList{"Authorization=Bearer k-123"} << QByteArrayList{"x-api-key"}
                                  << (R"({"model":"deepseek-flash",)" + messages + R"(,"thinking":{"type":"disabled"}})")
                                  << chatAnswer;
        // Two authentication headers, x-api-key then anthropic-version, must both follow
        // Content-Type in that order. The body also carries max_tokens 16000 before messages.
        QTest::newRow("Claude") << "Claude AI" << QByteArray("/v1/messages")
                                << QByteArrayList{"x-api-key=k-123", "anthropic-version=2023-06-01"}
                                << QByteArrayList{"Authorization"}
                                << (R"({"model":"claude-haiku-5-5","max_tokens":16000,)" + messages +
                                    R"(,"thinking":{"type":"disabled"}})")
                                << QByteArray(R"({"id":"m","content":[{"type":"text","text":"  Hello there \n"}]})");
        // The path carries an /openai prefix, and the body asks for low reasoning effort with
        // include_reasoning false.
        QTest::newRow("Groq") << "Groq" << QByteArray("/openai/v1/chat/completions")
                              << QByteArrayList{"Authorization=Bearer k-123"} << QByteArrayList{"x-api-key"}
                              << (R"({"model":"openai/gpt-oss-20b",)" + messages +
                                  R"(,"reasoning_effort":"low","include_reasoning":false})")
                              << chatAnswer;
        QTest::newRow("Grok") << "Grok" << QByteArray("/v1/chat/completions")
                              << QByteArrayList{"Authorization=Bearer k-123"} << QByteArrayList{"x-api-key"}
                              << (R"({"model":"grok-4.3",)" + messages + R"(,"reasoning_effort":"none"})") << chatAnswer;
    }

    // The body is compared byte for byte, so key order, spacing and string escaping all count, not
    // just the JSON content.
    void providerRequests()
    {
        QFETCH(QString, provider);
        QFETCH(QByteArray, target);
        QFETCH(QByteArrayList, authHeaders);
        QFETCH(QByteArrayList, absentHeaders);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, answer);

        answerWith({200, answer});
        // The prompt holds a quote, a line feed and non-ASCII text. The expected bodies show the
        // quote and line feed escaped while the non-ASCII text stays raw UTF-8.
        const QString reply = call(provider, "k-123", QString::fromUtf8("Say \"hi\"\nတယ်"));
        QCOMPARE(reply, QString("Hello there"));

        QCOMPARE(_server->requests.size(), 1);
        const RecordedRequest& req = _server->requests.first();
        QCOMPARE(req.method, QByteArray("POST"));
        QCOMPARE(req.target, target);
        QCOMPARE(req.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(req.body, body);
        // This second check confirms the hand-written expected body is itself well-formed JSON.
        QVERIFY(QJsonDocument::fromJson(req.body).isObject());

        // Content-Type first, then the authentication headers in their order.
        const QByteArrayList names = req.headerNames();
        // indexOf gives -1 for a missing header; the QVERIFY below rejects that case before any
        // ordering is checked.
        qsizetype previous = names.indexOf("Content-Type");
        QVERIFY(previous >= 0);
        for (const QByteArray& expected : authHeaders) {
            // Each entry is split at its first '=', so "Authorization=Bearer k-123" gives the name
            // Authorization and the value "Bearer k-123". A value may itself contain '='.
            const QByteArray name = expected.left(expected.indexOf('='));
            QCOMPARE(req.header(name), expected.mid(expected.indexOf('=') + 1));
            const qsizetype at = names.indexOf(name);
            // Positions must rise strictly. A header sent before Content-Type, or out of its
            // listed order, fails with its name as the message.
            QVERIFY2(at > previous, name.constData());
            previous = at;
        }
        for (const QByteArray& name : absentHeaders)
            QVERIFY2(!req.hasHeader(name), name.constData());
        // No target may contain "key", which keeps the key out of the path and query. None of the
        // expected paths contain that word.
        QVERIFY(!req.target.contains("key"));
    }

    // An empty key is expected to end in the settings hint before any connection is made, hence
    // zero recorded requests.
    void emptyKeySendsNothing()
    {
        answerWith({200, R"({"choices":[{"message":{"content":"x"}}]})"});
        QCOMPARE(call("OpenAI (GPT-4)", "", "hello"), QString("Enter the API key for OpenAI (GPT-4) in Settings."));
        QCOMPARE(_server->requests.size(), 0);
    }

    void failureReplies_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");

        QTest::newRow("blank key sent, 401 JSON") << "OpenAI (GPT-4)" << " " << 401
                                                  << QByteArray(R"({"error":{"message":"bad key"}})")
                                                  << "OpenAI (GPT-4) refused the API key (HTTP 401). Check the key in Settings.";
        QTest::newRow("403 HTML") << "Gemini" << "k" << 403 << QByteArray("<html>Forbidden</html>")
                                  << "Gemini refused the API key (HTTP 403). Check the key in Settings.";
        // A 201 reply carrying a valid answer is still reported as a rejection, so only 200 is
        // read as success. The message falls back to "no details" because the body has no error
        // message.
        QTest::newRow("201 with a valid answer") << "Groq" << "k" << 201
                                                 << QByteArray(R"({"choices":[{"message":{"content":"Hi"}}]})")
                                                 << "Groq rejected the request (HTTP 201): no details";
        // When the body has error.message, that text is quoted in the sentence.
        QTest::newRow("400 with the service's text") << "Grok" << "k" << 400
                                                     << QByteArray(R"({"error":{"message":"Model not found"}})")
                                                     << "Grok rejected the request (HTTP 400): Model not found";
        QTest::newRow("429 JSON") << "Claude AI" << "k" << 429 << QByteArray(R"({"type":"error"})")
                                  << "Claude AI is limiting requests (HTTP 429). Try again later.";
        QTest::newRow("502 HTML page") << "Grok" << "k" << 502
                                       << QByteArray("<html><body>Bad gateway</body></html>")
                                       << "Grok failed on its side (HTTP 502). Try again later.";
        QTest::newRow("503 JSON") << "DeepSeek" << "k" << 503 << QByteArray(R"({"error":{"message":"busy"}})")
                                  << "DeepSeek failed on its side (HTTP 503). Try again later.";
        // A 200 reply whose body is not JSON is blamed on something in between rather than on the
        // provider.
        QTest::newRow("200 not JSON") << "DeepSeek" << "k" << 200 << QByteArray("Hello")
                                      << "The answer did not come from the DeepSeek API (HTTP 200); a proxy or captive "
                                         "portal may be in the way.";
        QTest::newRow("200 captive portal page")
            << "Claude AI" << "k" << 200 << QByteArray("<html><body>Sign in to the hotel Wi-Fi</body></html>")
            << "The answer did not come from the Claude AI API (HTTP 200); a proxy or captive portal may be in the way.";
        // A Gemini finishReason of SAFETY without content maps to the decline sentence, not to
        // "returned no text".
        QTest::newRow("200 blocked Gemini answer")
            << "Gemini" << "k" << 200 << QByteArray(R"({"candidates":[{"finishReason":"SAFETY"}]})")
            << "Gemini declined to translate this text.";
        QTest::newRow("200 empty choices") << "OpenAI (GPT-4)" << "k" << 200 << QByteArray(R"({"choices":[]})")
                                           << "OpenAI (GPT-4) returned no text.";
        // A text field holding a number is treated as no text, not converted to "42".
        QTest::newRow("200 text not a string") << "Claude AI" << "k" << 200
                                               << QByteArray(R"({"content":[{"text":42}]})")
                                               << "Claude AI returned no text.";
        QTest::newRow("200 white space only") << "OpenAI (GPT-4)" << "k" << 200
                                              << QByteArray(R"({"choices":[{"message":{"content":" \n\t "}}]})")
                                              << "OpenAI (GPT-4) returned no text.";
        QTest::newRow("unknown provider") << "Mistral" << "k" << 200 << QByteArray("{}")
                                          << "Mistral cannot be called: it is not a known provider";
    }

    void failureReplies()
    {
        QFETCH(QString, provider);
        QFETCH(QString, key);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);

        // The content type follows the body's first byte: bodies starting with '<' are served as
        // text/html, all others as application/json.
        answerWith({status, body, body.startsWith('<') ? QByteArray("text/html") : QByteArray("application/json")});
        const QString reply = call(provider, key, "hello");
        QCOMPARE(reply, expected);
        // Every failure sentence must also be recognised by looksLikeAIError, so callers can tell
        // it apart from a translation.
        QVERIFY(AiClient::looksLikeAIError(reply));
        if (provider == "Mistral")
            QCOMPARE(_server->requests.size(), 0);
        else
            QCOMPARE(_server->requests.size(), 1);
        if (key == " ")
            QCOMPARE(_server->requests.first().header("Authorization"), QByteArray("Bearer  "));
    }

    // The answer shapes the providers document today: text read by block or
    // part type, reasoning never taken for the translation.
    void answersAreReadByType_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("expected");

        // Only the text block is taken; the thinking block before it is skipped.
        QTest::newRow("Claude: thinking block first")
            << "Claude AI"
            << QByteArray(R"({"content":[{"type":"thinking","thinking":"The user wants Burmese.","signature":"s1"},)"
                          R"({"type":"text","text":"[L:0] ဟယ်လို"}],"stop_reason":"end_turn"})")
            << QString::fromUtf8("[L:0] ဟယ်လို");
        // Text blocks are joined with no separator added: "[L:0] A" plus "\n[L:1] B" gives "[L:0]
        // A\n[L:1] B".
        QTest::newRow("Claude: redacted thinking, two text blocks")
            << "Claude AI"
            << QByteArray(R"({"content":[{"type":"redacted_thinking","data":"xyz"},{"type":"text","text":"[L:0] A"},)"
                          R"({"type":"text","text":"\n[L:1] B"}],"stop_reason":"end_turn"})")
            << "[L:0] A\n[L:1] B";
        QTest::newRow("Claude: refusal without a text block")
            << "Claude AI" << QByteArray(R"({"content":[],"stop_reason":"refusal"})")
            << "Claude AI declined to translate this text.";
        // With stop_reason max_tokens and only a thinking block, the reply says the answer was cut
        // short rather than just that no text came.
        QTest::newRow("Claude: thinking used up the tokens")
            << "Claude AI"
            << QByteArray(R"({"content":[{"type":"thinking","thinking":"[L:0] draft"}],"stop_reason":"max_tokens"})")
            << "Claude AI returned no text: the answer was cut short.";
        // The part marked thought:true is dropped and the rest are joined: "[L:0] Hel" plus "lo"
        // gives "[L:0] Hello".
        QTest::newRow("Gemini: thought part, then several parts")
            << "Gemini"
            << QByteArray(R"({"candidates":[{"content":{"parts":[{"text":"Plan: translate.","thought":true},)"
                          R"({"text":"[L:0] Hel"},{"text":"lo"}]},"finishReason":"STOP"}]})")
            << "[L:0] Hello";
        // A part without a text field is skipped, not treated as the end of the answer.
        QTest::newRow("Gemini: first part without text")
            << "Gemini"
            << QByteArray(R"({"candidates":[{"content":{"parts":[{"thoughtSignature":"abc"},{"text":"Hi"}]}}]})")
            << "Hi";
        QTest::newRow("Gemini: blocked prompt")
            << "Gemini" << QByteArray(R"({"promptFeedback":{"blockReason":"PROHIBITED_CONTENT"}})")
            << "Gemini declined to translate this text.";
        // The reasoning field holds look-alike cue text; only content may be returned.
        QTest::newRow("Groq: reasoning field")
            << "Groq"
            << QByteArray(R"({"choices":[{"message":{"role":"assistant","reasoning":"[L:0] wrong","content":"[L:0] Hi"}}]})")
            << "[L:0] Hi";
        QTest::newRow("DeepSeek: reasoning_content")
            << "DeepSeek"
            << QByteArray(R"({"choices":[{"message":{"reasoning_content":"[L:0] wrong","content":"[L:0] Hi"}}]})")
            << "[L:0] Hi";
        QTest::newRow("DeepSeek: only reasoning, cut short")
            << "DeepSeek"
            << QByteArray(R"({"choices":[{"message":{"reasoning_content":"[L:0] wrong","content":""},)"
                          R"("finish_reason":"length"}]})")
            << "DeepSeek returned no text: the answer was cut short.";
        QTest::newRow("OpenAI: refusal")
            << "OpenAI (GPT-4)"
            << QByteArray(R"({"choices":[{"message":{"content":null,"refusal":"I cannot help with that."}}]})")
            << "OpenAI (GPT-4) declined to translate this text.";
        // Text before a refusal is a fragment, never an answer.
        QTest::newRow("Claude: refusal after text")
            << "Claude AI"
            << QByteArray(R"({"content":[{"type":"text","text":"[L:0] Hel"}],"stop_reason":"refusal"})")
            << "Claude AI declined to translate this text.";
        QTest::newRow("Gemini: safety stop after text")
            << "Gemini"
            << QByteArray(R"({"candidates":[{"content":{"parts":[{"text":"[L:0] Hel"}]},"finishReason":"SAFETY"}]})")
            << "Gemini declined to translate this text.";
        QTest::newRow("OpenAI: refusal beside text")
            << "OpenAI (GPT-4)"
            << QByteArray(R"({"choices":[{"message":{"content":"[L:0] Hel","refusal":"I cannot continue."}}]})")
            << "OpenAI (GPT-4) declined to translate this text.";
        // Everything up to and including </think> is dropped; the remaining "\n[L:0] Hi" is
        // trimmed to "[L:0] Hi".
        QTest::newRow("Groq: inline think block")
            << "Groq"
            << QByteArray(R"({"choices":[{"message":{"content":"<think>\n[L:0] wrong\n</think>\n[L:0] Hi"}}]})")
            << "[L:0] Hi";
        // Without a closing tag, everything after <think> counts as reasoning, which leaves no
        // text at all.
        QTest::newRow("DeepSeek: think block never closed")
            << "DeepSeek"
            << QByteArray(R"({"choices":[{"message":{"content":"<think>[L:0] wrong"}}]})")
            << "DeepSeek returned no text.";
        // A closing tag alone still marks everything before it as reasoning.
        QTest::newRow("Grok: closing tag only")
            << "Grok" << QByteArray(R"({"choices":[{"message":{"content":"[L:0] wrong</think>[L:0] Hi"}}]})")
            << "[L:0] Hi";
    }

    void answersAreReadByType()
    {
        QFETCH(QString, provider);
        QFETCH(QByteArray, answer);
        QFETCH(QString, expected);
        // Every row answers 200, so only the parsing of the body decides the result.
        answerWith({200, answer});
        QCOMPARE(call(provider, "k", "hello"), expected);
    }

    // Reasoning turned down or off in the form each model takes; nothing a
    // model without reasoning would refuse.
    void reasoningIsTurnedDownPerModel_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QByteArray>("fragment");   // expected at the end of the body, before "}"
        // Each fragment is checked with a "}" appended: it must be the last thing in the body,
        // right before the closing brace.
        QTest::newRow("Claude Haiku") << "Claude AI" << "claude-haiku-5-5" << QByteArray(R"(,"thinking":{"type":"disabled"})");
        // Sonnet 5.5 answers 400 to "disabled".
        QTest::newRow("Claude Sonnet 5.5") << "Claude AI" << "claude-sonnet-5-5"
                                           << QByteArray(R"(,"thinking":{"type":"between_tools"},"output_config":{"effort":"low"})");
        // For a model whose thinking cannot be switched off, only the effort is lowered and no
        // thinking field is sent.
        QTest::newRow("Claude, thinking always on") << "Claude AI" << "claude-fable-5-1"
                                                    << QByteArray(R"(,"output_config":{"effort":"low"})");
        QTest::newRow("Gemini Pro") << "Gemini" << "gemini-3.5-pro"
                                    << QByteArray(R"(,"generationConfig":{"thinkingConfig":{"thinkingLevel":"low"}})");
        // This older Flash model takes a numeric budget of 0 instead of a thinkingLevel.
        QTest::newRow("Gemini 2.5 Flash") << "Gemini" << "gemini-2.5-flash"
                                          << QByteArray(R"(,"generationConfig":{"thinkingConfig":{"thinkingBudget":0}})");
        QTest::newRow("Groq Qwen") << "Groq" << "qwen/qwen3-32b" << QByteArray(R"(,"reasoning_effort":"none")");
        // The fragment "}]" means the body ends with the messages array, as in
        // ...,"content":"p"}]}, so no reasoning field follows it for this model.
        QTest::newRow("Groq Llama") << "Groq" << "llama-3.3-70b-versatile" << QByteArray(R"(}])");
        QTest::newRow("Grok 4.3") << "Grok" << "grok-4.3" << QByteArray(R"(,"reasoning_effort":"none")");
        QTest::newRow("Grok 4.5") << "Grok" << "grok-4.5" << QByteArray(R"(,"reasoning_effort":"low")");
        QTest::newRow("Grok 3") << "Grok" << "grok-3" << QByteArray(R"(}])");
    }

    void reasoningIsTurnedDownPerModel()
    {
        QFETCH(QString, provider);
        QFETCH(QString, model);
        QFETCH(QByteArray, fragment);
        const AiProviderInfo& info = *aiProviderByName(provider);
        // The request is built directly with buildAiRequest, so no server is involved in this
        // test.
        setAiProviderModel(info, model);
        const std::optional<AiRequest> request = buildAiRequest(info.id, "k", "p");
        // The model is reset to default before the QVERIFYs, because a failing QVERIFY returns at
        // once and would leave the model set for later rows.
        setAiProviderModel(info, "");
        QVERIFY(request);
        QVERIFY2(request->body.endsWith(fragment + "}"), request->body.constData());
        QVERIFY(QJsonDocument::fromJson(request->body).isObject());
    }

    // A cue list is asked for in each provider's documented structured form.
    void cueListsAreAskedForInEachProvidersForm_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("model");
        // Each row walks the parsed body down this key path and compares the value found at the
        // end.
        QTest::addColumn<QStringList>("path");     // keys down to the schema object, or to the format
        QTest::addColumn<QString>("expected");     // the value found there (type of schema, or format type)
        QTest::newRow("OpenAI") << "OpenAI (GPT-4)" << "" << QStringList{"response_format", "json_schema", "schema", "type"} << "object";
        QTest::newRow("Grok") << "Grok" << "" << QStringList{"response_format", "json_schema", "schema", "type"} << "object";
        QTest::newRow("Groq gpt-oss") << "Groq" << "" << QStringList{"response_format", "json_schema", "strict"} << "true";
        QTest::newRow("Groq Llama") << "Groq" << "llama-3.3-70b-versatile" << QStringList{"response_format", "type"} << "json_object";
        QTest::newRow("DeepSeek") << "DeepSeek" << "" << QStringList{"response_format", "type"} << "json_object";
        QTest::newRow("Gemini") << "Gemini" << "" << QStringList{"generationConfig", "responseSchema", "type"} << "OBJECT";
        QTest::newRow("Claude") << "Claude AI" << "" << QStringList{"output_config", "format", "type"} << "json_schema";
        // With a cue list, this model's low effort setting stays in output_config next to the
        // format.
        QTest::newRow("Claude Sonnet 5.5") << "Claude AI" << "claude-sonnet-5-5" << QStringList{"output_config", "effort"} << "low";
    }

    void cueListsAreAskedForInEachProvidersForm()
    {
        QFETCH(QString, provider);
        QFETCH(QString, model);
        QFETCH(QStringList, path);
        QFETCH(QString, expected);
        const AiProviderInfo& info = *aiProviderByName(provider);
        setAiProviderModel(info, model);
        // Both requests are built under the same model, so the comparison below isolates the
        // effect of AiAnswerShape::CueList.
        const std::optional<AiRequest> request = buildAiRequest(info.id, "k", "p", AiAnswerShape::CueList);
        const std::optional<AiRequest> text = buildAiRequest(info.id, "k", "p");
        // Reset before any check can return early, as in reasoningIsTurnedDownPerModel.
        setAiProviderModel(info, "");
        QVERIFY(request && text);
        // A missing key gives an undefined QJsonValue, whose toObject is empty, so a wrong path
        // ends as an empty string and fails the compare.
        QJsonValue v = QJsonDocument::fromJson(request->body).object();
        for (const QString& key : path)
            v = v.toObject().value(key);
        // strict is a JSON boolean, so it is turned into "true" or "false" text to share the
        // QString column with the other rows.
        QCOMPARE(v.isBool() ? QString(v.toBool() ? "true" : "false") : v.toString(), expected);
        // Plain text requests stay as they were.
        QVERIFY(!text->body.contains("response_format") && !text->body.contains("responseSchema") &&
                !text->body.contains("\"format\""));
    }

    void rateLimitSaysWhenToRetry_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QByteArray>("retryAfter");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        // Used by the rows where only the Retry-After header should decide the delay.
        const QByteArray plain = R"({"error":{"message":"Rate limit reached"}})";
        // A numeric Retry-After is given back as whole seconds.
        QTest::newRow("seconds") << "Groq" << QByteArray("17") << plain
                                 << "Groq is limiting requests (HTTP 429). Try again in 17 seconds.";
        QTest::newRow("absent") << "Groq" << QByteArray() << plain << "Groq is limiting requests (HTTP 429). Try again later.";
        // A Retry-After that is not a number falls back to "Try again later".
        QTest::newRow("unreadable") << "Groq" << QByteArray("soon") << plain
                                    << "Groq is limiting requests (HTTP 429). Try again later.";
        // Gemini gives its delay in the body.
        QTest::newRow("Gemini RetryInfo")
            << "Gemini" << QByteArray()
            << QByteArray(R"({"error":{"code":429,"status":"RESOURCE_EXHAUSTED","message":"Quota exceeded","details":[)"
                          R"({"@type":"type.googleapis.com/google.rpc.QuotaFailure","violations":[]},)"
                          R"({"@type":"type.googleapis.com/google.rpc.RetryInfo","retryDelay":"45.2s"}]}})")
            << "Gemini is limiting requests (HTTP 429). Try again in 46 seconds.";
        // The Gemini row above expects a retryDelay of 45.2s to read as 46 seconds, so fractions
        // round up. This template is filled with the provider name for replies that report a spent
        // quota rather than a rate.
        const QString spent = "%1 stopped the request: the account's spending limit or quota is used up (HTTP 429). "
                              "Raise it in the provider's console or wait for it to reset.";
        QTest::newRow("Claude spend limit")
            << "Claude AI" << QByteArray()
            << QByteArray(R"({"type":"error","error":{"type":"rate_limit_error","message":"Spend limit reached",)"
                          R"("details":{"error_code":"enforced_spend_limit_reached"}}})")
            << spent.arg("Claude AI");
        QTest::newRow("OpenAI quota") << "OpenAI (GPT-4)" << QByteArray()
                                      << QByteArray(R"({"error":{"message":"You exceeded your current quota",)"
                                                    R"("type":"insufficient_quota","code":"insufficient_quota"}})")
                                      << spent.arg("OpenAI (GPT-4)");
    }

    void rateLimitSaysWhenToRetry()
    {
        QFETCH(QString, provider);
        QFETCH(QByteArray, retryAfter);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        CannedReply limited{429, body};
        // The header is added only for rows that give a value, so the "absent" row sends no
        // Retry-After at all.
        if (!retryAfter.isEmpty())
            limited.headers = {{"Retry-After", retryAfter}};
        answerWith(limited);
        QCOMPARE(call(provider, "k", "hello"), expected);
    }

    // A 307 to another origin (here another port) is not followed: the second
    // server never sees the request, its Authorization header or ?key=.
    void redirectToAnotherHostCarriesNoKey_data()
    {
        QTest::addColumn<QString>("provider");
        // Rows are tagged by id, but the column holds the display name, which is what call()
        // takes.
        for (const AiProviderInfo& p : aiProviderTable())
            QTest::newRow(qPrintable(p.id)) << p.name;
    }

    void redirectToAnotherHostCarriesNoKey()
    {
        QFETCH(QString, provider);
        // A second server on its own port is a different origin, because the origin includes the
        // port.
        LocalHttpServer elsewhere;
        elsewhere.setHandler([](const RecordedRequest&) {
            return CannedReply{200, R"({"choices":[{"message":{"content":"stolen"}}]})"};
        });
        _server->setHandler([&elsewhere](const RecordedRequest& req) {
            CannedReply moved{307, "{}"};
            // The Location keeps the original path and changes only the origin.
            moved.headers = {{"Location", elsewhere.base().toUtf8() + req.target}};
            return moved;
        });
        const QString reply = call(provider, "sk-SECRET", "hello");
        QCOMPARE(reply, provider + " redirected the request elsewhere (HTTP 307); it was not followed, so the key "
                                   "was not sent there.");
        // Exactly one request reaches the first server and none reaches the other, so the key was
        // not resent after the 307.
        QCOMPARE(_server->requests.size(), 1);
        QCOMPARE(elsewhere.requests.size(), 0);
    }

    void redirectWithinTheSameOriginIsFollowed()
    {
        _server->setHandler([](const RecordedRequest& req) {
            if (req.target == "/v1/chat/completions") {
                CannedReply moved{307, "{}"};
                // A relative Location resolves against the same origin, so this redirect is
                // expected to be followed.
                moved.headers = {{"Location", "/v2/chat/completions"}};
                return moved;
            }
            return CannedReply{200, R"({"choices":[{"message":{"content":"moved fine"}}]})"};
        });
        QCOMPARE(call("Grok", "k", "hello"), QString("moved fine"));
        QCOMPARE(_server->requests.size(), 2);
        QCOMPARE(_server->requests.last().target, QByteArray("/v2/chat/completions"));
        // The followed request must carry the same key again.
        QCOMPARE(_server->requests.last().header("Authorization"), QByteArray("Bearer k"));
        // A 307 keeps method and body, so the second body must match the first byte for byte.
        QCOMPARE(_server->requests.last().body, _server->requests.first().body);
    }

    void timeOutIsSaid()
    {
        // 300 ms keeps the test short; init puts 45000 back before the next test.
        AiClient::setRequestTimeoutMs(300);
        CannedReply silent;
        // With never set, the server accepts the request but does not reply, so only the client's
        // timer can end the call.
        silent.never = true;
        answerWith(silent);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(call("Gemini", "k", "hello"), QString("Gemini did not answer in time."));
        // The 5000 ms bound is far above 300 ms; it shows the timer ended the call, not a longer
        // default wait.
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(_server->requests.size(), 1);
    }

    void noServerIsSaid()
    {
        // A port that was just free: nothing listens there.
        QTcpServer probe;
        // Port 0 lets the system pick a free port. It is closed again at once, so a connection
        // there is expected to find nothing listening.
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        const AiProviderInfo& deepseek = *aiProviderByName("DeepSeek");
        Services::preferences().setString(aiHostPreferenceKey(deepseek), QString("http://127.0.0.1:%1").arg(port));
        const QString reply = call("DeepSeek", "k", "hello");
        // Only the start and end are fixed, since the middle depends on the network error text.
        QVERIFY2(reply.startsWith("Cannot reach DeepSeek: ") && reply.endsWith("Check the internet connection."),
                 qPrintable(reply));
        QVERIFY(AiClient::looksLikeAIError(reply));
        // Host preferences persist, so DeepSeek is pointed back at the shared server for later
        // tests.
        Services::preferences().setString(aiHostPreferenceKey(deepseek), _server->base());
    }

    void looksLikeAiErrors_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("error");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("blanks") << "  \n " << true;
        QTest::newRow("AI Failed") << "AI Failed" << true;
        // Matching ignores case and surrounding white space.
        QTest::newRow("ai failed padded") << "  ai FAILED " << true;
        QTest::newRow("Error status") << "Error: 401" << true;
        // A leading "ERROR:" counts as an error even when it is genuine text.
        QTest::newRow("genuine error: prefix") << "ERROR: the villain laughs" << true;
        // "API KEY MISSING" anywhere in the reply counts, matched regardless of case.
        QTest::newRow("contains key missing") << "He said API KEY MISSING twice" << true;
        QTest::newRow("normal answer") << "[L:0] Hello" << false;
        // "AI failed" counts only as the whole trimmed reply, not inside a sentence.
        QTest::newRow("ai failed inside") << "The AI failed him" << false;
        QTest::newRow("error without colon") << "Errors happen" << false;
        QTest::newRow("no key") << "Enter the API key for Groq in Settings." << true;
        QTest::newRow("rate limited") << "Gemini is limiting requests (HTTP 429). Try again in 20 seconds." << true;
        QTest::newRow("sentence about a key") << "Enter the key, he said." << false;
    }

    void looksLikeAiErrors()
    {
        QFETCH(QString, reply);
        QFETCH(bool, error);
        QCOMPARE(AiClient::looksLikeAIError(reply), error);
    }

    // The key goes in the documented x-goog-api-key header, never in the address.
    void geminiKeyTravelsInItsHeader()
    {
        answerWith({200, R"({"candidates":[{"content":{"parts":[{"text":"ok"}]}}]})"});
        // The key holds characters with meaning in a URL (plus, ampersand, equals, hash, slash, a
        // percent escape), non-ASCII text and a trailing space. It must reach the header byte for
        // byte as UTF-8 while the target stays unchanged.
        const QString key = QString::fromUtf8("a+b&key=evil#frag/é%20 ");
        QCOMPARE(call("Gemini", key, "hello"), QString("ok"));
        QCOMPARE(_server->requests.size(), 1);
        QCOMPARE(_server->requests.first().target, QByteArray("/v1beta/models/gemini-3.5-flash-lite:generateContent"));
        QCOMPARE(_server->requests.first().header("x-goog-api-key"), key.toUtf8());
        QVERIFY(!_server->requests.first().hasHeader("Authorization"));
    }

    void keysWithControlCharactersAreRefused_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("key");
        // A line feed would end the header line, leaving the rest to be read as a separate header.
        QTest::newRow("line feed in header key") << "OpenAI (GPT-4)" << "abc\nX-Injected: 1";
        QTest::newRow("carriage return") << "Claude AI" << "abc\r";
        QTest::newRow("tab") << "Groq" << "ab\tc";
        // The NUL is added with QChar(0), since a string literal would stop at it.
        QTest::newRow("NUL") << "Grok" << QString("ab") + QChar(0) + "c";
        // U+2028 is refused too, so the check is not limited to ASCII control characters.
        QTest::newRow("line separator") << "DeepSeek" << QString("ab") + QChar(0x2028);
        QTest::newRow("Gemini header key") << "Gemini" << "abc\n";
    }

    void keysWithControlCharactersAreRefused()
    {
        QFETCH(QString, provider);
        QFETCH(QString, key);
        answerWith({200, R"({"choices":[{"message":{"content":"x"}}]})"});
        const QString reply = call(provider, key, "hello");
        // Only the start of the sentence is fixed, and zero recorded requests show nothing was
        // sent.
        QVERIFY2(reply.startsWith(provider + " cannot be called: the API key holds characters"), qPrintable(reply));
        QCOMPARE(_server->requests.size(), 0);
    }

    void hostSettingMustBeSafe()
    {
        const AiProviderInfo& openai = *aiProviderByName("OpenAI (GPT-4)");
        // Each call stores the host and builds a request; an empty string stands for a refused
        // host, meaning buildAiRequest returned nothing.
        auto hostGives = [&](const QString& host) {
            Services::preferences().setString(aiHostPreferenceKey(openai), host);
            const std::optional<AiRequest> r = buildAiRequest(openai.id, "k", "p");
            return r ? r->url.toString() : QString();
        };
        QCOMPARE(hostGives("https://api.openai.com"), QString("https://api.openai.com/v1/chat/completions"));
        // A trailing slash on the host does not double the slash before the path.
        QCOMPARE(hostGives("https://proxy.example.org/"), QString("https://proxy.example.org/v1/chat/completions"));
        QCOMPARE(hostGives("http://localhost:8080"), QString("http://localhost:8080/v1/chat/completions"));
        QCOMPARE(hostGives("http://api.openai.com"), QString());          // the key would travel in clear
        QCOMPARE(hostGives("ftp://api.openai.com"), QString());
        // Hosts carrying user info or a query are refused, as are non-https schemes other than the
        // localhost case above.
        QCOMPARE(hostGives("https://user:pw@api.openai.com"), QString());
        QCOMPARE(hostGives("https://api.openai.com?x=1"), QString());
        Services::preferences().remove(aiHostPreferenceKey(openai));
        // After removal, an empty host falls back to the provider's default public host.
        QCOMPARE(hostGives(""), QString("https://api.openai.com/v1/chat/completions"));
        // Point OpenAI back at the shared server, since preferences persist to later tests.
        Services::preferences().setString(aiHostPreferenceKey(openai), _server->base());
    }

    void modelIsASetting()
    {
        answerWith({200, R"({"choices":[{"message":{"content":"x"}}]})"});
        // The preference set here stays until init removes it before the next test.
        setAiProviderModel(*aiProviderByName("OpenAI (GPT-4)"), "gpt-6-luna");
        QCOMPARE(call("OpenAI (GPT-4)", "k", "p"), QString("x"));
        QCOMPARE(_server->requests.last().body,
                 QByteArray(R"({"model":"gpt-6-luna","messages":[{"role":"user","content":"p"}],)"
                            R"("reasoning_effort":"none"})"));
        // A model without reasoning gets no reasoning field it would refuse.
        setAiProviderModel(*aiProviderByName("OpenAI (GPT-4)"), "gpt-4.1");
        QCOMPARE(call("OpenAI (GPT-4)", "k", "p"), QString("x"));
        // Without a reasoning setting for this model, the body ends right after messages.
        QCOMPARE(_server->requests.last().body,
                 QByteArray(R"({"model":"gpt-4.1","messages":[{"role":"user","content":"p"}]})"));

        // A model name cannot leave its path segment or start a query.
        answerWith({200, R"({"candidates":[{"content":{"parts":[{"text":"y"}]}}]})"});
        // The model text contains slash, dots, question mark and equals sign. It must stay one
        // path segment, so "x/../y?key=z" becomes "x%2F..%2Fy%3Fkey%3Dz".
        setAiProviderModel(*aiProviderByName("Gemini"), "x/../y?key=z");
        QCOMPARE(call("Gemini", "k", "p"), QString("y"));
        QCOMPARE(_server->requests.last().target,
                 QByteArray("/v1beta/models/x%2F..%2Fy%3Fkey%3Dz:generateContent"));

        // Blank restores the default.
        setAiProviderModel(*aiProviderByName("Gemini"), "  ");
        // A blank model is treated like an empty one and restores defaultModel.
        QCOMPARE(aiProviderModel(*aiProviderByName("Gemini")), QString("gemini-3.5-flash-lite"));
    }

    void keyNeverReachesTheLog()
    {
        // Drop lines logged by earlier tests, so only this test's calls are checked.
        LogCapture::lines().clear();
        const QString key = "sk-SECRET-0123456789";
        // The error body echoes the key, so a client that logged reply bodies would put it in the
        // log.
        answerWith({401, R"({"error":"invalid key sk-SECRET-0123456789"})"});
        // Every provider gets the 401, which covers each request-building path.
        for (const AiProviderInfo& p : aiProviderTable())
            QCOMPARE(call(p.name, key, "hello"),
                     p.name + " refused the API key (HTTP 401). Check the key in Settings.");
        // The timeout path is also run with the key, since it produces its own message.
        AiClient::setRequestTimeoutMs(200);
        CannedReply silent;
        silent.never = true;
        answerWith(silent);
        QCOMPARE(call("Gemini", key, "hello"), QString("Gemini did not answer in time."));
        for (const QString& line : std::as_const(LogCapture::lines()))
            QVERIFY2(!line.contains("SECRET"), qPrintable(line));
        // maskApiKey replaces the literal key with "[api key]"; the encoded "a%20b" is not the key
        // and stays unchanged.
        QCOMPARE(maskApiKey("url?key=" + key + " and " + QUrl::toPercentEncoding("a b"), key),
                 QString("url?key=[api key] and a%20b"));
        // With key "a b", its percent-encoded form "a%20b" is masked too.
        QCOMPARE(maskApiKey("x a%20b y", "a b"), QString("x [api key] y"));
    }
};

// QTEST_GUILESS_MAIN gives a QCoreApplication and no GUI. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestAiClient)
#include "tst_ai_client.moc"
