// The global error guard: whatever a slot, an event handler, a timer or a
// coroutine throws is logged as "Global Error Captured: ..." and the
// application keeps running.

#include "main/TessalyApplication.h"
#include "platform/core/ErrorGuard.h"

#include <QCoro/QCoroTimer>
#include <QPushButton>
#include <QTimer>
#include <QtTest>

#include <chrono>

using namespace std::chrono_literals;

namespace {
QStringList& logLines()
{
    static QStringList lines;
    return lines;
}

void capture(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtDebugMsg)
        logLines() << text;
}

class Thrower : public QWidget {
protected:
    void mousePressEvent(QMouseEvent*) override { throw std::runtime_error("press handler failed"); }
};

QCoro::Task<int> failsAfterWaiting()
{
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(20ms);
    co_await timer;
    throw std::runtime_error("coroutine failed after a wait");
}

QCoro::Task<void> failsAtOnce()
{
    throw std::logic_error("coroutine failed before any wait");
    co_return;
}
} // namespace

class TestErrorGuard : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        logLines().clear();
        _previousHandler = qInstallMessageHandler(capture);
    }
    void cleanup() { qInstallMessageHandler(_previousHandler); }

    void errorsFromSlotsAndHandlers_data();
    void errorsFromSlotsAndHandlers();
    void errorsFromCoroutines();

private:
    QtMessageHandler _previousHandler = nullptr;
};

void TestErrorGuard::errorsFromSlotsAndHandlers_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("logged");
    QTest::newRow("timer slot") << "timer" << "Global Error Captured: timer slot failed";
    QTest::newRow("signal from a click") << "click" << "Global Error Captured: clicked slot failed";
    QTest::newRow("queued call, not std::exception") << "queued" << "Global Error Captured: unknown error";
    QTest::newRow("widget event handler") << "handler" << "Global Error Captured: press handler failed";
}

void TestErrorGuard::errorsFromSlotsAndHandlers()
{
    QFETCH(QString, source);
    QFETCH(QString, logged);
    QPushButton button;
    Thrower thrower;
    if (source == "timer") {
        QTimer::singleShot(0, this, [] { throw std::runtime_error("timer slot failed"); });
    } else if (source == "click") {
        connect(&button, &QPushButton::clicked, this, [] { throw std::runtime_error("clicked slot failed"); });
        button.show();
        QTest::mouseClick(&button, Qt::LeftButton);
    } else if (source == "queued") {
        QMetaObject::invokeMethod(this, [] { throw 42; }, Qt::QueuedConnection);
    } else {
        thrower.resize(50, 50);
        thrower.show();
        QTest::mouseClick(&thrower, Qt::LeftButton);
    }
    QTRY_COMPARE(logLines(), QStringList{logged});

    // The application goes on handling events.
    bool later = false;
    QTimer::singleShot(0, this, [&] { later = true; });
    QTRY_VERIFY(later);
}

void TestErrorGuard::errorsFromCoroutines()
{
    startGuarded(failsAtOnce());
    QCOMPARE(logLines(), QStringList{"Global Error Captured: coroutine failed before any wait"});
    logLines().clear();

    startGuarded(failsAfterWaiting());
    QVERIFY(logLines().isEmpty());
    QTRY_COMPARE(logLines(), QStringList{"Global Error Captured: coroutine failed after a wait"});

    bool later = false;
    QTimer::singleShot(0, this, [&] { later = true; });
    QTRY_VERIFY(later);
}

int main(int argc, char** argv)
{
    TessalyApplication app(argc, argv);
    TestErrorGuard test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_error_guard.moc"
