#pragma once
// The limits of the timing checks as the user set them in the settings
// drawer: read from the preferences at start, written when changed, and
// announced to the views that mark cues breaking them.

#include "timeline/core/CueChecks.h"

#include <QObject>

class PreferenceReader;
class PreferenceValues;

class CueLimitsSetting : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const CueLimits& limits() const { return m_limits; }
    void setLimits(const CueLimits& limits);

    // The stored limits, the declared defaults where none are stored.
    void load(const PreferenceReader& prefs);
    void store(PreferenceValues& prefs) const;

signals:
    void limitsChanged(const CueLimits& limits);

private:
    CueLimits m_limits;
};
