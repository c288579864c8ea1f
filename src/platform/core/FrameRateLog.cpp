#include "platform/core/FrameRateLog.h"

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <cstdio>

namespace {
std::atomic<int> received{0};
std::atomic<int> shown{0};
bool started = false;
} // namespace

void FrameRateLog::frameReceived()
{
    received.fetch_add(1, std::memory_order_relaxed);
}

void FrameRateLog::frameShown()
{
    shown.fetch_add(1, std::memory_order_relaxed);
}

bool FrameRateLog::enabled()
{
    return qEnvironmentVariable("TESSALY_FPS_LOG") == QLatin1String("1");
}

void FrameRateLog::start()
{
    if (started || !enabled() || !QCoreApplication::instance())
        return;
    started = true;
    // Counting starts now, not at whatever a previous player left behind.
    received.store(0);
    shown.store(0);
    auto* timer = new QTimer(QCoreApplication::instance());
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(1000);
    QObject::connect(timer, &QTimer::timeout, [] {
        const int r = received.exchange(0);
        const int s = shown.exchange(0);
        std::fprintf(stderr, "fps received=%d shown=%d\n", r, s);
        std::fflush(stderr);
    });
    timer->start();
}
