#include "platform/core/JobProgress.h"

#include <algorithm>
#include <cmath>

void JobProgress::start(const QString& status)
{
    m_running = true;
    m_cancelRequested = false;
    m_progress = 0;
    m_status = status;
    emit runningChanged(true);
    emit progressChanged();
}

void JobProgress::setProgress(double fraction)
{
    const double p = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) : 0.0;
    if (p == m_progress)
        return;
    m_progress = p;
    emit progressChanged();
}

void JobProgress::setStatus(const QString& status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit progressChanged();
}

void JobProgress::finish()
{
    m_cancelRequested = false;
    if (!m_running)
        return;
    m_running = false;
    emit runningChanged(false);
}

void JobProgress::requestCancel()
{
    if (m_cancelRequested)
        return;
    m_cancelRequested = true;
    emit cancelRequested();
}
