// The shift and stretch dialogs on a real document: what they refuse (in
// words, nothing changed) and what they apply (one undo step).

#include "document/core/SubtitleDocument.h"
#include "timeline/TimingDialogs.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>

namespace {

// Truncates to whole milliseconds, e.g. 1.5 s gives 1500.
qint64 ms(Duration d)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// Cues at 1-3 s, 4-5 s and 10-12 s.
void fill(SubtitleDocument& document)
{
    SubtitleList cues;
    // Three fixed cues; tests refer to them by index 0 to 2.
    for (const auto& [s, e] : {std::pair{1000, 3000}, {4000, 5000}, {10000, 12000}}) {
        SubtitleItem cue;
        cue.translated = QStringLiteral("cue");
        cue.start = std::chrono::milliseconds(s);
        cue.end = std::chrono::milliseconds(e);
        cues.append(cue);
    }
    document.replaceCues(cues);
}

} // namespace

class TimingDialogsTest : public QObject {
    Q_OBJECT
private slots:
    // The dialog is built with cue 1 (4 s) selected. "+2" therefore moves only that cue, to 6000,
    // while "-0:00:00,500" from the selection on moves 4000 to 3500 and 10000 to 9500.
    void shift_data()
    {
        QTest::addColumn<QString>("offset");
        QTest::addColumn<int>("scope");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QList<qint64>>("starts");
        QTest::newRow("all later") << QStringLiteral("1.5") << int(ShiftTimesDialog::Scope::All) << false
                                   << QList<qint64>{2500, 5500, 11500};
        QTest::newRow("from the selected on, earlier")
            << QStringLiteral("-0:00:00,500") << int(ShiftTimesDialog::Scope::FromSelected) << false
            << QList<qint64>{1000, 3500, 9500};
        QTest::newRow("the selected only") << QStringLiteral("+2") << int(ShiftTimesDialog::Scope::Selected) << false
                                           << QList<qint64>{1000, 6000, 10000};
        QTest::newRow("zero refused") << QStringLiteral("0") << int(ShiftTimesDialog::Scope::All) << true
                                      << QList<qint64>{1000, 4000, 10000};
        QTest::newRow("words refused") << QStringLiteral("a bit") << int(ShiftTimesDialog::Scope::All) << true
                                       << QList<qint64>{1000, 4000, 10000};
    }

    void shift()
    {
        QFETCH(QString, offset);
        QFETCH(int, scope);
        QFETCH(bool, refused);
        QFETCH(QList<qint64>, starts);
        SubtitleDocument document;
        fill(document);
        // Index 1 is the selected cue that the Selected and FromSelected scopes start from.
        ShiftTimesDialog dialog(document, 1);
        dialog.offsetField()->setText(offset);
        dialog.setScope(ShiftTimesDialog::Scope(scope));
        // Calling accept directly runs the dialog's checks without showing it, and result records
        // whether it was taken or refused.
        dialog.accept();
        QCOMPARE(dialog.result(), refused ? int(QDialog::Rejected) : int(QDialog::Accepted));
        // The problem text is shown only on refusal.
        QCOMPARE(dialog.problemLabel()->isHidden(), !refused);
        QList<qint64> now;
        for (const SubtitleItem& cue : document.cues())
            now << ms(cue.start);
        QCOMPARE(now, starts);
        // An applied shift is one undo step; a refused one leaves the stack empty.
        QCOMPARE(document.undoStack().count(), refused ? 0 : 1);
    }

    void stretch_data()
    {
        QTest::addColumn<int>("secondCue");
        QTest::addColumn<QString>("firstTime");
        QTest::addColumn<QString>("secondTime");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<qint64>("lastEndMs");
        // 1 s -> 1 s and 10 s -> 11.8 s: every time after 1 s grows by a fifth.
        QTest::newRow("drift") << 3 << QStringLiteral("0:00:01,000") << QStringLiteral("0:00:11,800") << false
                               << qint64(14200);
        // Refused because the first time comes after the second.
        QTest::newRow("order reversed") << 3 << QStringLiteral("12") << QStringLiteral("2") << true << qint64(12000);
        // With 1 here both fields name the first cue, which cannot define a stretch.
        QTest::newRow("same cue twice") << 1 << QStringLiteral("1") << QStringLiteral("2") << true << qint64(12000);
        QTest::newRow("unreadable time") << 3 << QStringLiteral("1") << QStringLiteral("later") << true << qint64(12000);
    }

    void stretch()
    {
        QFETCH(int, secondCue);
        QFETCH(QString, firstTime);
        QFETCH(QString, secondTime);
        QFETCH(bool, refused);
        QFETCH(qint64, lastEndMs);
        SubtitleDocument document;
        fill(document);
        StretchTimesDialog dialog(document);
        // Before any edit the second time shows the third cue's start.
        QCOMPARE(dialog.timeField(1)->text(), QStringLiteral("0:00:10,000"));
        dialog.cueField(1)->setValue(secondCue);
        dialog.timeField(0)->setText(firstTime);
        dialog.timeField(1)->setText(secondTime);
        dialog.accept();
        QCOMPARE(dialog.problemLabel()->isHidden(), !refused);
        // The drift row maps 12000 to 1000 + 11000 × 1.2 = 14200; refused rows leave 12000.
        QCOMPARE(ms(document.cue(2).end), lastEndMs);
        QCOMPARE(document.undoStack().count(), refused ? 0 : 1);
    }
};

// Needs a QApplication because the dialogs are widgets.
QTEST_MAIN(TimingDialogsTest)
#include "tst_timing_dialogs.moc"
