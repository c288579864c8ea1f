// The process runner with real programs: exit codes, arguments passed
// literally (no shell), output lines, time-out and cancel.

#include "platform/core/QtProcessRunner.h"

#include <QtTest>

#include "support/TaskWait.h"

namespace {
ProcessResult run(QtProcessRunner& runner, const QString& program, const QStringList& args, int timeoutMs = 10000,
                  std::function<void(const QString&)> onLine = {}, std::function<bool()> cancelled = {})
{
    return tessaly_test::awaitTask(runner.run(program, args, timeoutMs, std::move(onLine), std::move(cancelled)));
}
} // namespace

class TestProcessRunner : public QObject {
    Q_OBJECT
private slots:
    void exitCodes_data();
    void exitCodes();
    void argumentsAreNotInterpreted();
    void linesFromBothStreams();
    void missingProgram();
    void timeoutKillsTheProgram();
    void cancelKillsTheProgram();
    void throwingLineCallbackEndsTheRun();
};

void TestProcessRunner::exitCodes_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<int>("code");
    QTest::newRow("success") << "exit 0" << 0;
    QTest::newRow("failure") << "exit 3" << 3;
    QTest::newRow("high code") << "exit 255" << 255;
}

void TestProcessRunner::exitCodes()
{
    QFETCH(QString, script);
    QFETCH(int, code);
    QtProcessRunner runner;
    const ProcessResult r = run(runner, "sh", {"-c", script});
    QVERIFY(r.started);
    QCOMPARE(r.exitCode, code);
    QVERIFY(!r.timedOut && !r.crashed && !r.cancelled);
}

void TestProcessRunner::argumentsAreNotInterpreted()
{
    QtProcessRunner runner;
    const QString tricky = QStringLiteral("a b; echo injected $(id) `id` > /tmp/x | cat 'q\"");
    const ProcessResult r = run(runner, "printf", {"%s\\n", tricky, "မြန်မာ"});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(QString::fromUtf8(r.standardOutput), tricky + "\nမြန်မာ\n");
}

void TestProcessRunner::linesFromBothStreams()
{
    QtProcessRunner runner;
    QStringList lines;
    const ProcessResult r = run(runner, "sh", {"-c", "echo one; echo two >&2; printf 'three\\r\\nfour'"}, 10000,
                                [&](const QString& l) { lines << l; });
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.standardError, QByteArray("two\n"));
    lines.sort();
    QCOMPARE(lines, (QStringList{"four", "one", "three", "two"}));
}

void TestProcessRunner::missingProgram()
{
    QtProcessRunner runner;
    QVERIFY(runner.findExecutable("definitely-not-a-program-xyz").isEmpty());
    QVERIFY(!runner.findExecutable("sh").isEmpty());
    const ProcessResult r = run(runner, "definitely-not-a-program-xyz", {});
    QVERIFY(!r.started);
    QVERIFY(r.error.contains("definitely-not-a-program-xyz"));
}

void TestProcessRunner::timeoutKillsTheProgram()
{
    QtProcessRunner runner;
    QElapsedTimer clock;
    clock.start();
    const ProcessResult r = run(runner, "sleep", {"20"}, 300);
    QVERIFY(r.started);
    QVERIFY(r.timedOut);
    QVERIFY(r.exitCode != 0);
    QVERIFY(clock.elapsed() < 5000);
}

void TestProcessRunner::cancelKillsTheProgram()
{
    QtProcessRunner runner;
    QElapsedTimer clock;
    clock.start();
    const ProcessResult r = run(runner, "sleep", {"20"}, 60000, {}, [&] { return clock.elapsed() > 200; });
    QVERIFY(r.cancelled);
    QVERIFY(!r.timedOut);
    QVERIFY(clock.elapsed() < 5000);
}

void TestProcessRunner::throwingLineCallbackEndsTheRun()
{
    QtProcessRunner runner;
    QElapsedTimer clock;
    clock.start();
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             run(runner, "sh", {"-c", "echo first; sleep 20"}, 60000,
                                 [](const QString&) { throw std::runtime_error("bad line"); }));
    QVERIFY(clock.elapsed() < 5000);
}

QTEST_GUILESS_MAIN(TestProcessRunner)
#include "tst_process_runner.moc"
