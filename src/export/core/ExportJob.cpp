/*
 * Tracks one video export run for the interface: begin resets the samples, the clock and the
 * estimate and starts a one-second timer. updateProgress clamps each fraction, records it as a
 * sample and recomputes the remaining-time text. The timer recomputes the text between updates so
 * the countdown keeps moving. finish stops the timer, drops the burn pointer and sends a last
 * update. The static recordSample and formatEta hold the estimate's arithmetic and take the
 * current time as an argument.
 */
#include "export/core/ExportJob.h"

#include "engine/core/BurnJob.h"

#include <algorithm>
#include <cmath>

ExportJob::ExportJob(QObject* parent) : QObject(parent)
{
    m_etaTimer.setInterval(etaTimerIntervalMs);
    connect(&m_etaTimer, &QTimer::timeout, this, [this] {
        // Ticks that arrive after finish are ignored, so no progressChanged follows the end of a
        // run.
        if (!m_running)
            return;
        refreshEta();
        emit progressChanged();
    });
}

void ExportJob::begin(const MergeQualityConfig& preset)
{
    m_quality = preset;
    m_startedAt = QDateTime::currentDateTime();
    m_samples.clear();
    m_etaText = calculatingText();
    m_etaTimer.start();
    m_running = true;
    // The run starts at 2% with a preparing status, which formatEta still treats as too early to
    // estimate.
    updateProgress(QStringLiteral("Preparing merge..."), 0.02);
    emit runningChanged(true);
}

void ExportJob::updateProgress(const QString& status, double fraction)
{
    // NaN and infinities become 0 and other values are clamped to 0..1, so 1.2 is stored as 1.0.
    m_progress = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    m_status = status;
    recordSample(m_samples, m_progress, QDateTime::currentDateTime());
    refreshEta();
    emit progressChanged();
}

void ExportJob::finish()
{
    m_etaTimer.stop();
    m_burn = nullptr;
    // The timer and burn are dropped before this check, so a second finish, or one without begin,
    // does nothing else.
    if (!m_running)
        return;
    m_running = false;
    updateProgress(m_status, std::min(m_progress, 1.0));
    emit runningChanged(false);
}

void ExportJob::setBurn(BurnJob* job)
{
    m_burn = job;
}

void ExportJob::cancel()
{
    if (m_burn)
        m_burn->cancel();
}

void ExportJob::refreshEta()
{
    m_etaText = formatEta({m_progress, m_startedAt}, m_samples, QDateTime::currentDateTime());
}

void ExportJob::recordSample(QList<MergeProgressSample>& samples, double progress, const QDateTime& now)
{
    // A sample is skipped when progress has advanced by no more than 0.0005 within 3000 ms of the
    // last kept one. For example, 0.4003 one second after 0.400 is skipped, but 0.41 is kept.
    // Samples older than 45 s are always dropped.
    const bool tooSoon = !samples.isEmpty() && progress <= samples.last().progress + 0.0005
        && samples.last().time.msecsTo(now) < sampleMinSpacingMs;
    if (!tooSoon)
        samples.append({progress, now});
    const QDateTime oldest = now.addMSecs(-sampleKeepMs);
    samples.removeIf([&oldest](const MergeProgressSample& s) { return s.time < oldest; });
}

QString ExportJob::formatEta(const MergeProgressSnapshot& snapshot, const QList<MergeProgressSample>& samples,
                             const QDateTime& now)
{
    const double p = snapshot.progress;
    // The negated comparison also sends NaN progress to "Calculating...".
    if (!snapshot.startedAt || !(p > 0.03))
        return calculatingText();
    if (p >= 0.995)
        return QStringLiteral("Done");
    const double elapsed = double(snapshot.startedAt->msecsTo(now)) / 1000.0;
    if (elapsed < 2)
        return calculatingText();

    // A blend of the recent rate and the overall one: steady, yet quick to
    // follow a slower or faster stretch of the video.
    const MergeProgressSample reference = samples.isEmpty() ? MergeProgressSample{p, now} : samples.last();
    double recentRate = 0;
    // Walks from the newest sample back to the first one at least 3 s and 0.5% behind the
    // reference, and measures the recent rate over that span.
    for (auto it = samples.crbegin(); it != samples.crend(); ++it) {
        const qint64 dtMs = it->time.msecsTo(reference.time);
        if (dtMs >= 3000 && reference.progress - it->progress >= 0.005) {
            recentRate = (reference.progress - it->progress) / (double(dtMs) / 1000.0);
            break;
        }
    }
    double rate = p / elapsed;
    if (recentRate > 0)
        rate = recentRate * 0.7 + rate * 0.3;
    if (!(rate > 0))
        return calculatingText();

    // For example, p = 0.5 after 100 s gives an overall rate of 0.005 per second. A sample 10 s
    // back at 0.44 gives a recent rate of 0.006 per second. The blend is 0.0057 per second,
    // leaving 87719 ms, shown as "1m 27s". Seconds are zero-padded only when minutes are shown.
    const qint64 remainingMs = std::llround((1 - p) / rate * 1000.0);
    const qint64 minutes = remainingMs / 60000;
    const qint64 seconds = remainingMs / 1000 - minutes * 60;
    if (minutes < 1)
        return QStringLiteral("%1s").arg(seconds);
    return QStringLiteral("%1m %2s").arg(minutes).arg(seconds, 2, 10, QLatin1Char('0'));
}
