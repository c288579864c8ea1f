#pragma once
// "I type Burmese in visual order": how the ambiguous cases of Burmese that
// comes in (typed, pasted, opened) are repaired. Off until the user turns it
// on, or says yes when the app, seeing typical visual-order typing, asks
// once. Read from the preferences at start and written when changed.

#include "document/core/MyanmarTyping.h"

#include <QObject>

class PreferenceReader;
class PreferenceValues;

class MyanmarTypingSetting : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    MyanmarTyping typing() const { return m_visualOrder ? MyanmarTyping::VisualOrder : MyanmarTyping::StorageOrder; }
    bool visualOrder() const { return m_visualOrder; }
    void setVisualOrder(bool on);

    // Whether the user has been asked (or chose in the settings) already.
    bool asked() const { return m_asked; }
    void setAsked(bool asked);

    void load(const PreferenceReader& prefs);
    void store(PreferenceValues& prefs) const;

signals:
    void typingChanged(MyanmarTyping typing);
    // Either value changed: time to store them.
    void changed();

private:
    bool m_visualOrder = false;
    bool m_asked = false;
};
