// The edit dialog's "USE <provider>" button: "AI Thinking..." while the
// request runs, then the normalised answer or the error reply; nothing is
// stored before SAVE.

#include "ai/AiEditExtension.h"
#include "support/LocalHttpServer.h"
#include "ai/core/AiProviders.h"
#include "document/SubtitleDialogs.h"
#include "document/core/MyanmarText.h"
#include "platform/core/Services.h"
#include "shell/core/AppContext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

// The dialog as the window opens it: with the translate button.
EditSubtitleDialog::Extension addButton(AppContext& state)
{
    // The lambda captures the AI parts once, when the extension is made, and adds the translate
    // button each time a dialog runs the extension.
    return [parts = state.aiParts()](EditSubtitleDialog& dialog) { addAiTranslateButton(dialog, parts); };
}

// All cases share one local HTTP server. Its handler reads _answer when a request arrives, so each
// case sets _answer before clicking.
class TestAiEditButton : public QObject {
    Q_OBJECT

    LocalHttpServer* _server = nullptr;
    // The reply text. It is read inside the server handler at request time, not copied when the
    // handler is installed.
    QString _answer;

    // Source and translated text start out equal, so any write to the cue's translation by the
    // dialog would show in the later checks.
    static void addCue(AppContext& state)
    {
        SubtitleItem item;
        item.sourceText = item.translated = "Where are you going?";
        state.document.insertCue(state.document.count(), item);
    }

private slots:
    void initTestCase()
    {
        registerCoreServices();
        _server = new LocalHttpServer(this);
        // Every reply is held back 200 ms. This leaves the "AI Thinking..." placeholder in the
        // editor long enough to be checked right after the click.
        _server->setHandler([this](const RecordedRequest&) {
            const QJsonObject choice{{"message", QJsonObject{{"content", _answer}}}};
            CannedReply reply{200, QJsonDocument(QJsonObject{{"choices", QJsonArray{choice}}}).toJson()};
            reply.delayMs = 200;
            return reply;
        });
        // Every provider's host preference points at the local server, so whichever provider a
        // case picks, its request lands here.
        for (const AiProviderInfo& p : aiProviderTable())
            Services::preferences().setString(aiHostPreferenceKey(p), _server->base());
    }

    void thinkingThenNormalisedAnswer()
    {
        AppContext state;
        state.ai.setProvider("Groq");
        state.ai.setApiKey("k");
        addCue(state);
        _answer = QString::fromUtf8("\u1031\u1000\u102C");   // vowel sign E typed first
        QPointer<EditSubtitleDialog> dialog = new EditSubtitleDialog(state.documentParts(), state.style.style().fontFamily, 0, nullptr, addButton(state));
        dialog->show();
        const QList<QPushButton*> buttons = dialog->findChildren<QPushButton*>("useAiButton");
        QCOMPARE(buttons.size(), 1);
        QPushButton* use = buttons.first();
        QCOMPARE(use->text(), QString("USE Groq"));
        dialog->grab().save("/tmp/edit_dialog_use_ai.png");

        use->click();
        // This is checked right after the click, without waiting. The placeholder is already set,
        // and the 200 ms reply delay keeps the answer from replacing it yet.
        QCOMPARE(dialog->textEdit()->toPlainText(), QString("AI Thinking..."));
        QTRY_VERIFY(dialog->textEdit()->toPlainText() != "AI Thinking...");
        QCOMPARE(dialog->textEdit()->toPlainText(), normalizeMyanmarUnicodeText(_answer));
        // This makes sure the chosen answer really changes under normalisation. Without it, the
        // comparison above could not tell normalised text from raw text.
        QVERIFY(normalizeMyanmarUnicodeText(_answer) != _answer);
        QVERIFY(use->isEnabled());
        QCOMPARE(state.document.cues()[0].translated, QString("Where are you going?"));   // not before SAVE
        // The prompt travels inside a JSON body, so the quotes around the dialogue appear escaped
        // as \".
        QVERIFY(QString::fromUtf8(_server->requests.last().body).contains("Dialogue: \\\"Where are you going?\\\""));
        dialog->close();
    }

    void errorRepliesAreShownAsText()
    {
        // A fresh context has no API key and, as the button text shows, Gemini as its provider.
        // The error text is put into the editor in place of an answer.
        AppContext state;   // no key
        addCue(state);
        QPointer<EditSubtitleDialog> dialog = new EditSubtitleDialog(state.documentParts(), state.style.style().fontFamily, 0, nullptr, addButton(state));
        auto* use = dialog->findChild<QPushButton*>("useAiButton");
        QCOMPARE(use->text(), QString("USE Gemini"));
        use->click();
        QTRY_COMPARE(dialog->textEdit()->toPlainText(), QString("Enter the API key for Gemini in Settings."));
        dialog->close();
    }

    void dialogClosedWhileWaiting()
    {
        AppContext state;
        state.ai.setProvider("Grok");
        state.ai.setApiKey("k");
        addCue(state);
        _answer = "late";
        QPointer<EditSubtitleDialog> dialog = new EditSubtitleDialog(state.documentParts(), state.style.style().fontFamily, 0, nullptr, addButton(state));
        dialog->show();
        const int before = int(_server->requests.size());
        dialog->findChild<QPushButton*>("useAiButton")->click();
        // Closing deletes the dialog, and the QPointer turns null. The next step waits for that.
        dialog->close();   // deleted on close
        QTRY_VERIFY(!dialog);
        // The request still reaches the server even though the dialog that sent it is gone.
        QTRY_COMPARE(int(_server->requests.size()), before + 1);
        // 400 ms is longer than the 200 ms reply delay, so the answer has arrived before the check
        // below. It must leave the cue's stored translation unchanged.
        QTest::qWait(400);   // the answer arrives with nobody to take it
        QCOMPARE(state.document.cues()[0].translated, QString("Where are you going?"));
    }
};

QTEST_MAIN(TestAiEditButton)
#include "tst_ai_edit_button.moc"
