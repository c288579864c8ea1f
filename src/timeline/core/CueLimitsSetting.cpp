/*
 * Holds the timing-check limits and moves them between the preferences and the app. Preferences
 * store seconds and the limits hold whole milliseconds, so load multiplies and rounds while store
 * divides. setLimits emits limitsChanged only when some field differs, so a load that finds the
 * current values announces nothing.
 */
#include "timeline/core/CueLimitsSetting.h"

#include "platform/core/PreferenceSchema.h"

#include <cmath>

void CueLimitsSetting::setLimits(const CueLimits& limits)
{
    // Each field is compared on its own because CueLimits declares no equality operator.
    if (limits.minDurationMs == m_limits.minDurationMs && limits.maxDurationMs == m_limits.maxDurationMs
        && limits.maxCharsPerSecond == m_limits.maxCharsPerSecond)
        return;
    m_limits = limits;
    emit limitsChanged(m_limits);
}

void CueLimitsSetting::load(const PreferenceReader& prefs)
{
    CueLimits limits;
    // std::llround takes the nearest millisecond, so a product just below a whole number is not
    // cut down by one.
    limits.minDurationMs = std::llround(prefs.real(PreferenceKey::CueMinDuration) * 1000);
    limits.maxDurationMs = std::llround(prefs.real(PreferenceKey::CueMaxDuration) * 1000);
    limits.maxCharsPerSecond = prefs.real(PreferenceKey::CueMaxCharsPerSecond);
    setLimits(limits);
}

void CueLimitsSetting::store(PreferenceValues& prefs) const
{
    prefs.setReal(PreferenceKey::CueMinDuration, double(m_limits.minDurationMs) / 1000);
    prefs.setReal(PreferenceKey::CueMaxDuration, double(m_limits.maxDurationMs) / 1000);
    prefs.setReal(PreferenceKey::CueMaxCharsPerSecond, m_limits.maxCharsPerSecond);
}
