// The "Batch AI Translation" dialog: its options, its buttons before and
// during a run, and that "START" and "CURRENT BATCH" really run.

#include "ai/BatchTranslateDialog.h"
#include "support/LocalHttpServer.h"
#include "ai/core/AiProviders.h"
#include "platform/core/Services.h"
#include "shell/core/AppContext.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QtTest>

namespace {
// Answers each tagged line of the batch with "T " + its text.
CannedReply echo(const RecordedRequest& req)
{
    // This reads the content of the first chat message. A missing key along the path gives an
    // empty value, and so an empty prompt.
    const QString prompt = QJsonDocument::fromJson(req.body)
                               .object()
                               .value("messages")
                               .toArray()
                               .at(0)
                               .toObject()
                               .value("content")
                               .toString();
    QStringList out;
    // The expression is static so it is built once for all requests. It captures the cue id and
    // the rest of the line.
    static const QRegularExpression tag("^\\[L:(\\d+)\\] (.*)$");
    // Only the part from the last "\nCUES:\n" on is scanned, so context lines are not answered.
    // Second rows of a multi-row cue carry no tag, so they are not echoed.
    for (const QString& line : prompt.mid(prompt.lastIndexOf("\nCUES:\n")).split('\n')) {
        const auto m = tag.match(line);
        if (m.hasMatch())
            out << "[L:" + m.captured(1) + "] T " + m.captured(2);
    }
    const QJsonObject choice{{"message", QJsonObject{{"content", out.join('\n')}}}};
    // The reply is a chat completion with status 200, a compact JSON body and an explicit JSON
    // content type.
    return {200, QJsonDocument(QJsonObject{{"choices", QJsonArray{choice}}}).toJson(QJsonDocument::Compact), "application/json", 150};
}

// This replaces the whole list. Cue i gets index i + 1 and the text "Line i" as both source and
// translation, so every cue starts untranslated.
void fill(AppContext& state, int n)
{
    state.document.replaceCues({});
    for (int i = 0; i < n; ++i) {
        SubtitleItem item;
        item.index = QString::number(i + 1);
        item.timestamp = "00:00:01,000 --> 00:00:02,000";
        item.sourceText = item.translated = QString("Line %1").arg(i);
        state.document.insertCue(state.document.count(), item);
    }
}
} // namespace

class TestBatchDialog : public QObject {
    Q_OBJECT

    LocalHttpServer* _server = nullptr;

private slots:
    void initTestCase()
    {
        registerCoreServices();
        _server = new LocalHttpServer(this);
        _server->setHandler(echo);
        for (const AiProviderInfo& p : aiProviderTable())
            Services::preferences().setString(aiHostPreferenceKey(p), _server->base());
    }

    void freshOptionsAndIdleButtons()
    {
        AppContext state;
        fill(state, 3);
        QPointer<BatchTranslateDialog> dialog = showBatchTranslateDialog(state.aiParts(), nullptr);
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QString("Batch AI Translation"));
        QVERIFY(dialog->onlyUntranslatedSwitch()->isChecked());
        QCOMPARE(dialog->onlyUntranslatedSwitch()->text(), QString("Only untranslated lines"));
        // The default size 30 is the third menu entry, so index 2 selects it again further down.
        QCOMPARE(dialog->batchSize(), 30);
        QStringList sizes;
        for (int i = 0; i < dialog->batchSizeMenu()->count(); ++i)
            sizes << dialog->batchSizeMenu()->itemText(i);
        QCOMPARE(sizes, (QStringList{"10", "20", "30", "40", "50"}));
        QCOMPARE(dialog->closeButton()->text(), QString("CLOSE"));
        QVERIFY(dialog->currentBatchButton()->isEnabled());
        QVERIFY(dialog->startButton()->isEnabled());
        QVERIFY(!dialog->progressBar()->isVisible());
        // What START would send is said before it is pressed, and follows the options.
        QVERIFY2(dialog->estimateLabel()->text().startsWith("Estimate for START: 3 cues in 1 request, about "),
                 qPrintable(dialog->estimateLabel()->text()));
        // Only the fixed start and end of the estimate are compared, because the token count
        // depends on the prompt's length.
        QVERIFY(dialog->estimateLabel()->text().endsWith(" input tokens (characters / 4, an estimate)."));
        { SubtitleItem cue = state.document.cue(1); cue.translated = "done"; state.document.setCue(1, cue); }
        // Index 0 is 10. Cue 1 is now translated and "only untranslated" is on, so START would
        // send cues 0 and 2: 2 cues, which fit in one request of 10.
        dialog->batchSizeMenu()->setCurrentIndex(0);
        QVERIFY2(dialog->estimateLabel()->text().startsWith("Estimate for START: 2 cues in 1 request"),
                 qPrintable(dialog->estimateLabel()->text()));
        // This sets the menu back to 30 so the screenshot shows the default size.
        dialog->batchSizeMenu()->setCurrentIndex(2);
        dialog->grab().save("/tmp/batch_dialog_idle.png");

        // Options are not kept: the next dialog starts fresh.
        dialog->onlyUntranslatedSwitch()->setChecked(false);
        // The options are changed just before closing, so the fresh dialog below shows that these
        // changes were dropped.
        dialog->batchSizeMenu()->setCurrentIndex(0);
        dialog->closeButton()->click();
        // CLOSE deletes the dialog; the QPointer becomes null once that happens.
        QTRY_VERIFY(!dialog);
        QPointer<BatchTranslateDialog> again = showBatchTranslateDialog(state.aiParts(), nullptr);
        QVERIFY(again->onlyUntranslatedSwitch()->isChecked());
        QCOMPARE(again->batchSize(), 30);
        again->close();
        QTRY_VERIFY(!again);
    }

    void duringARunCancelKeepsTheDialogOpen()
    {
        AppContext state;
        fill(state, 3);
        // The run is started on the shared batch state directly, with no dialog involved, so the
        // dialog opens in its running form.
        state.batch.start();
        state.batch.setProgress(0.4);
        state.batch.setStatus(QString::fromUtf8("Batch 2: 30 → 59"));
        QPointer<BatchTranslateDialog> dialog = showBatchTranslateDialog(state.aiParts(), nullptr);
        QCOMPARE(dialog->closeButton()->text(), QString("CANCEL"));
        QVERIFY(!dialog->currentBatchButton()->isEnabled());
        QVERIFY(!dialog->startButton()->isEnabled());
        QVERIFY(dialog->progressBar()->isVisible());
        // The bar shows progress times 1000: 0.4 becomes 400.
        QCOMPARE(dialog->progressBar()->value(), 400);
        QCOMPARE(dialog->statusLabel()->text(), state.batch.status());
        dialog->grab().save("/tmp/batch_dialog_running.png");

        // The status follows the run.
        state.batch.setStatus(QString::fromUtf8("Batch 3: 60 → 89"));
        state.batch.setProgress(0.6);
        QCOMPARE(dialog->statusLabel()->text(), state.batch.status());
        QCOMPARE(dialog->progressBar()->value(), 600);

        // During a run, CANCEL only asks the run to stop. The dialog stays open until the run
        // reports that it has finished.
        dialog->closeButton()->click();
        QVERIFY(state.batch.isCancelRequested());
        QVERIFY(dialog && dialog->isVisible());

        // The run ends: the dialog turns back to its idle form.
        state.batch.finish();
        // finish() alone turns the open dialog back to its idle form. No reopening is needed.
        QCOMPARE(dialog->closeButton()->text(), QString("CLOSE"));
        QVERIFY(!dialog->progressBar()->isVisible());
        QVERIFY(dialog->startButton()->isEnabled());
        dialog->close();
        QTRY_VERIFY(!dialog);
    }

    void startRunsFromTheActiveCueWithTheChosenOptions()
    {
        AppContext state;
        state.ai.setProvider("Groq");
        state.ai.setApiKey("k");
        fill(state, 25);
        // With cue 5 active and cue 6 already translated, START over cues 5–24 in batches of 10
        // makes two requests (5–14 and 15–24) and translates 19 cues.
        state.document.setCurrentIndex(5);
        { SubtitleItem cue_ = state.document.cue(6); cue_.translated = "kept"; state.document.setCue(6, cue_); }
        QStringList messages;
        connect(&state.messages, &UserMessages::message, this, [&](const QString& m) { messages << m; });
        _server->requests.clear();

        QPointer<BatchTranslateDialog> dialog = showBatchTranslateDialog(state.aiParts(), nullptr);
        dialog->batchSizeMenu()->setCurrentIndex(0);   // 10
        dialog->startButton()->click();
        // START closes the dialog at once, while the run goes on. That is why isRunning is still
        // true just after.
        QTRY_VERIFY(!dialog);
        QVERIFY(state.batch.isRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!state.batch.isRunning(), 10000);
        QCOMPARE(_server->requests.size(), 2);   // 5-14, 15-24
        // Cue 4 comes before the active cue, so it keeps its text.
        QCOMPARE(state.document.cues()[4].translated, QString("Line 4"));
        QCOMPARE(state.document.cues()[5].translated, QString("T Line 5"));
        QCOMPARE(state.document.cues()[6].translated, QString("kept"));
        QCOMPARE(messages, QStringList{"Batch translated 19 lines."});
    }

    void currentBatchTranslatesOneBatch()
    {
        AppContext state;
        state.ai.setProvider("Grok");
        state.ai.setApiKey("k");
        fill(state, 25);
        // With no active cue, CURRENT BATCH takes the batch that starts at cue 0. With size 20
        // that is cues 0–19, so cue 20 is left as it was.
        state.document.setCurrentIndex(-1);
        _server->requests.clear();
        QPointer<BatchTranslateDialog> dialog = showBatchTranslateDialog(state.aiParts(), nullptr);
        // Switched off so that cue selection does not depend on translation state.
        dialog->onlyUntranslatedSwitch()->setChecked(false);
        dialog->batchSizeMenu()->setCurrentIndex(1);   // 20
        dialog->currentBatchButton()->click();
        QTRY_VERIFY(!dialog);
        QTRY_VERIFY_WITH_TIMEOUT(!state.batch.isRunning(), 10000);
        QCOMPARE(_server->requests.size(), 1);
        QCOMPARE(state.document.cues()[19].translated, QString("T Line 19"));
        QCOMPARE(state.document.cues()[20].translated, QString("Line 20"));
        // A single batch reports "Done: n lines". The status of a full START run reads "Done (n
        // lines)".
        QCOMPARE(state.batch.status(), QString("Done: 20 lines"));
    }
};

QTEST_MAIN(TestBatchDialog)
#include "tst_batch_dialog.moc"
