// The chat client against a local stand-in for the six providers: the exact
// requests (path, query, headers and their order, body bytes), the answer
// paths, the three error replies, the time-out and the safe handling of the key.

#include "ai/LocalHttpServer.h"
#include "ai/core/AiClient.h"
#include "ai/core/AiProviders.h"
#include "platform/core/Services.h"
#include "shell/core/HomeScreenState.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QUrlQuery>
#include <QtTest>

namespace {
QStringList g_log;
QtMessageHandler g_previousHandler = nullptr;

void captureLog(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    g_log << text;
    if (g_previousHandler)
        g_previousHandler(type, context, text);
}
} // namespace

class TestAiClient : public QObject {
    Q_OBJECT

private:
    LocalHttpServer* _server = nullptr;

    QString call(const QString& provider, const QString& key, const QString& prompt)
    {
        HomeScreenState state;
        state.selectedAi = provider;
        state.apiKeyController = key;
        return QCoro::waitFor(AiClient(state)._callAIWithPrompt(prompt));
    }

    void answerWith(const CannedReply& reply)
    {
        _server->setHandler([reply](const RecordedRequest&) { return reply; });
    }

private slots:
    void initTestCase()
    {
        registerCoreServices();
        _server = new LocalHttpServer(this);
        QVERIFY(_server->port() != 0);
        for (const AiProviderInfo& p : aiProviderTable())
            Services::preferences().setString(aiHostPreferenceKey(p), _server->base());
        g_previousHandler = qInstallMessageHandler(captureLog);
    }

    void cleanupTestCase() { qInstallMessageHandler(g_previousHandler); }

    void init()
    {
        _server->requests.clear();
        AiClient::setRequestTimeoutMs(45000);
        for (const AiProviderInfo& p : aiProviderTable())
            Services::preferences().remove(aiModelPreferenceKey(p));
    }

    void defaultsArePublicHostsAndCurrentModels()
    {
        const QStringList hosts = {"https://generativelanguage.googleapis.com", "https://api.openai.com",
                                   "https://api.deepseek.com", "https://api.anthropic.com", "https://api.groq.com",
                                   "https://api.x.ai"};
        QStringList names;
        for (int i = 0; i < aiProviderTable().size(); ++i) {
            const AiProviderInfo& p = aiProviderTable().at(i);
            names << p.name;
            QCOMPARE(p.defaultHost, hosts.at(i));
            QVERIFY(!p.defaultModel.isEmpty());
            QCOMPARE(aiProviderModel(p), p.defaultModel);
        }
        QCOMPARE(names, HomeScreenState::defaultAiProviders());
        // Retired models are not the defaults any more.
        QCOMPARE(aiProviderByName("Claude AI")->defaultModel, QString("claude-sonnet-5-5"));
        QCOMPARE(aiProviderByName("Gemini")->defaultModel, QString("gemini-3.5-flash-lite"));
        QCOMPARE(aiProviderByName("OpenAI (GPT-4)")->defaultModel, QString("gpt-4o"));
    }

    void providerRequests_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QByteArray>("target");
        QTest::addColumn<QByteArrayList>("authHeaders");   // name=value, in the order they must follow Content-Type
        QTest::addColumn<QByteArrayList>("absentHeaders");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QByteArray>("answer");

        // The prompt as a JSON string: quote, line feed and Myanmar text.
        const QByteArray promptJson = QByteArray("\"Say \\\"hi\\\"\\n") + QString::fromUtf8("တယ်").toUtf8() + "\"";
        const QByteArray messages = "\"messages\":[{\"role\":\"user\",\"content\":" + promptJson + "}]";
        const QByteArray chatAnswer = R"({"choices":[{"message":{"role":"assistant","content":"  Hello there \n"}}]})";

        QTest::newRow("Gemini") << "Gemini" << QByteArray("/v1beta/models/gemini-3.5-flash-lite:generateContent?key=k-123")
                                << QByteArrayList{} << QByteArrayList{"Authorization", "x-api-key"}
                                << ("{\"contents\":[{\"parts\":[{\"text\":" + promptJson + "}]}]}")
                                << QByteArray(R"({"candidates":[{"content":{"parts":[{"text":"  Hello there \n"}]}}]})");
        QTest::newRow("OpenAI") << "OpenAI (GPT-4)" << QByteArray("/v1/chat/completions")
                                << QByteArrayList{"Authorization=Bearer k-123"} << QByteArrayList{"x-api-key"}
                                << (R"({"model":"gpt-4o",)" + messages + "}") << chatAnswer;
        QTest::newRow("DeepSeek") << "DeepSeek" << QByteArray("/chat/completions")
                                  << QByteArrayList{"Authorization=Bearer k-123"} << QByteArrayList{"x-api-key"}
                                  << (R"({"model":"deepseek-flash",)" + messages + "}") << chatAnswer;
        QTest::newRow("Claude") << "Claude AI" << QByteArray("/v1/messages")
                                << QByteArrayList{"x-api-key=k-123", "anthropic-version=2023-06-01"}
                                << QByteArrayList{"Authorization"}
                                << (R"({"model":"claude-sonnet-5-5","max_tokens":2048,)" + messages + "}")
                                << QByteArray(R"({"id":"m","content":[{"type":"text","text":"  Hello there \n"}]})");
        QTest::newRow("Groq") << "Groq" << QByteArray("/openai/v1/chat/completions")
                              << QByteArrayList{"Authorization=Bearer k-123"} << QByteArrayList{"x-api-key"}
                              << (R"({"model":"openai/gpt-oss-120b",)" + messages + "}") << chatAnswer;
        QTest::newRow("Grok") << "Grok" << QByteArray("/v1/chat/completions")
                              << QByteArrayList{"Authorization=Bearer k-123"} << QByteArrayList{"x-api-key"}
                              << (R"({"model":"grok-4.3",)" + messages + "}") << chatAnswer;
    }

    void providerRequests()
    {
        QFETCH(QString, provider);
        QFETCH(QByteArray, target);
        QFETCH(QByteArrayList, authHeaders);
        QFETCH(QByteArrayList, absentHeaders);
        QFETCH(QByteArray, body);
        QFETCH(QByteArray, answer);

        answerWith({200, answer});
        const QString reply = call(provider, "k-123", QString::fromUtf8("Say \"hi\"\nတယ်"));
        QCOMPARE(reply, QString("Hello there"));

        QCOMPARE(_server->requests.size(), 1);
        const RecordedRequest& req = _server->requests.first();
        QCOMPARE(req.method, QByteArray("POST"));
        QCOMPARE(req.target, target);
        QCOMPARE(req.header("Content-Type"), QByteArray("application/json"));
        QCOMPARE(req.body, body);
        QVERIFY(QJsonDocument::fromJson(req.body).isObject());

        // Content-Type first, then the authentication headers in their order.
        const QByteArrayList names = req.headerNames();
        qsizetype previous = names.indexOf("Content-Type");
        QVERIFY(previous >= 0);
        for (const QByteArray& expected : authHeaders) {
            const QByteArray name = expected.left(expected.indexOf('='));
            QCOMPARE(req.header(name), expected.mid(expected.indexOf('=') + 1));
            const qsizetype at = names.indexOf(name);
            QVERIFY2(at > previous, name.constData());
            previous = at;
        }
        for (const QByteArray& name : absentHeaders)
            QVERIFY2(!req.hasHeader(name), name.constData());
        if (provider != "Gemini")
            QVERIFY(!req.target.contains("key"));
    }

    void emptyKeySendsNothing()
    {
        answerWith({200, R"({"choices":[{"message":{"content":"x"}}]})"});
        QCOMPARE(call("OpenAI (GPT-4)", "", "hello"), QString("API Key Missing"));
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
                                                  << QByteArray(R"({"error":{"message":"bad key"}})") << "Error: 401";
        QTest::newRow("201 with a valid answer") << "Groq" << "k" << 201
                                                 << QByteArray(R"({"choices":[{"message":{"content":"Hi"}}]})")
                                                 << "Error: 201";
        QTest::newRow("429 JSON") << "Claude AI" << "k" << 429 << QByteArray(R"({"type":"error"})") << "Error: 429";
        QTest::newRow("502 HTML page") << "Grok" << "k" << 502
                                       << QByteArray("<html><body>Bad gateway</body></html>") << "AI Failed";
        QTest::newRow("200 not JSON") << "DeepSeek" << "k" << 200 << QByteArray("Hello") << "AI Failed";
        QTest::newRow("200 blocked Gemini answer")
            << "Gemini" << "k" << 200 << QByteArray(R"({"candidates":[{"finishReason":"SAFETY"}]})") << "AI Failed";
        QTest::newRow("200 empty choices") << "OpenAI (GPT-4)" << "k" << 200 << QByteArray(R"({"choices":[]})")
                                           << "AI Failed";
        QTest::newRow("200 text not a string") << "Claude AI" << "k" << 200
                                               << QByteArray(R"({"content":[{"text":42}]})") << "AI Failed";
        QTest::newRow("200 white space only") << "OpenAI (GPT-4)" << "k" << 200
                                              << QByteArray(R"({"choices":[{"message":{"content":" \n\t "}}]})")
                                              << "";
        QTest::newRow("unknown provider") << "Mistral" << "k" << 200 << QByteArray("{}") << "AI Failed";
    }

    void failureReplies()
    {
        QFETCH(QString, provider);
        QFETCH(QString, key);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);

        answerWith({status, body, body.startsWith('<') ? QByteArray("text/html") : QByteArray("application/json")});
        const QString reply = call(provider, key, "hello");
        QCOMPARE(reply, expected);
        QVERIFY(AiClient::_looksLikeAIError(reply));
        if (provider == "Mistral")
            QCOMPARE(_server->requests.size(), 0);
        else
            QCOMPARE(_server->requests.size(), 1);
        if (key == " ")
            QCOMPARE(_server->requests.first().header("Authorization"), QByteArray("Bearer  "));
    }

    void timeOutGivesAiFailed()
    {
        AiClient::setRequestTimeoutMs(300);
        CannedReply silent;
        silent.never = true;
        answerWith(silent);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(call("Gemini", "k", "hello"), QString("AI Failed"));
        QVERIFY2(clock.elapsed() < 5000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(_server->requests.size(), 1);
    }

    void noServerGivesAiFailed()
    {
        // A port that was just free: nothing listens there.
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        const quint16 port = probe.serverPort();
        probe.close();
        const AiProviderInfo& deepseek = *aiProviderByName("DeepSeek");
        Services::preferences().setString(aiHostPreferenceKey(deepseek), QString("http://127.0.0.1:%1").arg(port));
        QCOMPARE(call("DeepSeek", "k", "hello"), QString("AI Failed"));
        Services::preferences().setString(aiHostPreferenceKey(deepseek), _server->base());
    }

    void looksLikeAIError_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<bool>("error");
        QTest::newRow("empty") << "" << true;
        QTest::newRow("blanks") << "  \n " << true;
        QTest::newRow("AI Failed") << "AI Failed" << true;
        QTest::newRow("ai failed padded") << "  ai FAILED " << true;
        QTest::newRow("Error status") << "Error: 401" << true;
        QTest::newRow("genuine error: prefix") << "ERROR: the villain laughs" << true;
        QTest::newRow("contains key missing") << "He said API KEY MISSING twice" << true;
        QTest::newRow("normal answer") << "[L:0] Hello" << false;
        QTest::newRow("ai failed inside") << "The AI failed him" << false;
        QTest::newRow("error without colon") << "Errors happen" << false;
    }

    void looksLikeAIError()
    {
        QFETCH(QString, reply);
        QFETCH(bool, error);
        QCOMPARE(AiClient::_looksLikeAIError(reply), error);
    }

    void geminiKeyIsPercentEncodedInTheQuery()
    {
        answerWith({200, R"({"candidates":[{"content":{"parts":[{"text":"ok"}]}}]})"});
        const QString key = QString::fromUtf8("a+b&key=evil#frag/é%20 ");
        QCOMPARE(call("Gemini", key, "hello"), QString("ok"));
        QCOMPARE(_server->requests.size(), 1);
        const QByteArray target = _server->requests.first().target;
        QVERIFY(target.startsWith("/v1beta/models/gemini-3.5-flash-lite:generateContent?key="));
        const QUrlQuery query(QUrl::fromEncoded("http://x" + target).query(QUrl::FullyEncoded));
        QCOMPARE(query.queryItems(QUrl::FullyDecoded).size(), 1);
        QCOMPARE(query.queryItemValue("key", QUrl::FullyDecoded), key);
        QVERIFY(!_server->requests.first().hasHeader("Authorization"));
    }

    void keysWithControlCharactersAreRefused_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("key");
        QTest::newRow("line feed in header key") << "OpenAI (GPT-4)" << "abc\nX-Injected: 1";
        QTest::newRow("carriage return") << "Claude AI" << "abc\r";
        QTest::newRow("tab") << "Groq" << "ab\tc";
        QTest::newRow("NUL") << "Grok" << QString("ab") + QChar(0) + "c";
        QTest::newRow("line separator") << "DeepSeek" << QString("ab") + QChar(0x2028);
        QTest::newRow("Gemini query key") << "Gemini" << "abc\n";
    }

    void keysWithControlCharactersAreRefused()
    {
        QFETCH(QString, provider);
        QFETCH(QString, key);
        answerWith({200, R"({"choices":[{"message":{"content":"x"}}]})"});
        QCOMPARE(call(provider, key, "hello"), QString("AI Failed"));
        QCOMPARE(_server->requests.size(), 0);
    }

    void hostSettingMustBeSafe()
    {
        const AiProviderInfo& openai = *aiProviderByName("OpenAI (GPT-4)");
        auto hostGives = [&](const QString& host) {
            Services::preferences().setString(aiHostPreferenceKey(openai), host);
            const std::optional<AiRequest> r = buildAiRequest(openai.name, "k", "p");
            return r ? r->url.toString() : QString();
        };
        QCOMPARE(hostGives("https://api.openai.com"), QString("https://api.openai.com/v1/chat/completions"));
        QCOMPARE(hostGives("https://proxy.example.org/"), QString("https://proxy.example.org/v1/chat/completions"));
        QCOMPARE(hostGives("http://localhost:8080"), QString("http://localhost:8080/v1/chat/completions"));
        QCOMPARE(hostGives("http://api.openai.com"), QString());          // the key would travel in clear
        QCOMPARE(hostGives("ftp://api.openai.com"), QString());
        QCOMPARE(hostGives("https://user:pw@api.openai.com"), QString());
        QCOMPARE(hostGives("https://api.openai.com?x=1"), QString());
        Services::preferences().remove(aiHostPreferenceKey(openai));
        QCOMPARE(hostGives(""), QString("https://api.openai.com/v1/chat/completions"));
        Services::preferences().setString(aiHostPreferenceKey(openai), _server->base());
    }

    void modelIsASetting()
    {
        answerWith({200, R"({"choices":[{"message":{"content":"x"}}]})"});
        setAiProviderModel(*aiProviderByName("OpenAI (GPT-4)"), "gpt-6-luna");
        QCOMPARE(call("OpenAI (GPT-4)", "k", "p"), QString("x"));
        QCOMPARE(_server->requests.last().body,
                 QByteArray(R"({"model":"gpt-6-luna","messages":[{"role":"user","content":"p"}]})"));

        // A model name cannot leave its path segment or start a query.
        answerWith({200, R"({"candidates":[{"content":{"parts":[{"text":"y"}]}}]})"});
        setAiProviderModel(*aiProviderByName("Gemini"), "x/../y?key=z");
        QCOMPARE(call("Gemini", "k", "p"), QString("y"));
        QCOMPARE(_server->requests.last().target,
                 QByteArray("/v1beta/models/x%2F..%2Fy%3Fkey%3Dz:generateContent?key=k"));

        // Blank restores the default.
        setAiProviderModel(*aiProviderByName("Gemini"), "  ");
        QCOMPARE(aiProviderModel(*aiProviderByName("Gemini")), QString("gemini-3.5-flash-lite"));
    }

    void keyNeverReachesTheLog()
    {
        g_log.clear();
        const QString key = "sk-SECRET-0123456789";
        answerWith({401, R"({"error":"invalid key sk-SECRET-0123456789"})"});
        for (const AiProviderInfo& p : aiProviderTable())
            QCOMPARE(call(p.name, key, "hello"), QString("Error: 401"));
        AiClient::setRequestTimeoutMs(200);
        CannedReply silent;
        silent.never = true;
        answerWith(silent);
        QCOMPARE(call("Gemini", key, "hello"), QString("AI Failed"));
        for (const QString& line : std::as_const(g_log))
            QVERIFY2(!line.contains("SECRET"), qPrintable(line));
        QCOMPARE(maskApiKey("url?key=" + key + " and " + QUrl::toPercentEncoding("a b"), key),
                 QString("url?key=[api key] and a%20b"));
        QCOMPARE(maskApiKey("x a%20b y", "a b"), QString("x [api key] y"));
    }
};

QTEST_GUILESS_MAIN(TestAiClient)
#include "tst_ai_client.moc"
