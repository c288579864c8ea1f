// The blocking wait the commands use: a task that throws comes back as its
// error (QCoro 0.8's waitFor never returns then), a value as its value, and
// a wait whose loop is ended from outside returns instead of hanging.

#include "platform/core/TaskWait.h"

#include <QCoreApplication>
#include <QTimer>
#include <QtTest>

#include <QCoro/QCoroTimer>

#include <stdexcept>

using namespace std::chrono_literals;

namespace {

QCoro::Task<int> later(int value, bool fail)
{
    QTimer timer;
    timer.start(20ms);
    co_await timer;
    if (fail)
        throw std::runtime_error("the recogniser stopped");
    co_return value;
}

QCoro::Task<void> neverEnds()
{
    QTimer timer;
    timer.start(1h);
    co_await timer;
}

} // namespace

class TstTaskWait : public QObject {
    Q_OBJECT
private slots:
    void valueOrError()
    {
        const TaskOutcome<int> ok = waitForOutcome(later(7, false));
        QVERIFY(ok.ok());
        QCOMPARE(*ok.value, 7);

        const TaskOutcome<int> failed = waitForOutcome(later(7, true));
        QVERIFY(!failed.ok());
        QVERIFY(!failed.value);
        QCOMPARE(failed.errorText(), QStringLiteral("the recogniser stopped"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, waitForTask(later(7, true)));
    }

    void loopEndedFromOutside()
    {
        QTimer::singleShot(50ms, [] { QCoreApplication::exit(1); });
        const TaskOutcome<void> stopped = waitForOutcome(neverEnds());
        QVERIFY(!stopped.ok());
        QCOMPARE(stopped.errorText(), QString::fromUtf8(TaskInterrupted().what()));
    }
};

QTEST_GUILESS_MAIN(TstTaskWait)
#include "tst_task_wait.moc"
