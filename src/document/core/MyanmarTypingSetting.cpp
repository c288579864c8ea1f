/*
 * Holds the visual-order typing choice and whether the user was asked, and copies both to and from
 * the preferences. Each setter does nothing when the value is unchanged; changing the order emits
 * typingChanged and then changed.
 */
#include "document/core/MyanmarTypingSetting.h"

#include "platform/core/PreferenceSchema.h"

void MyanmarTypingSetting::setVisualOrder(bool on)
{
    if (on == m_visualOrder)
        return;
    m_visualOrder = on;
    emit typingChanged(typing());
    emit changed();
}

void MyanmarTypingSetting::setAsked(bool asked)
{
    if (asked == m_asked)
        return;
    m_asked = asked;
    emit changed();
}

void MyanmarTypingSetting::load(const PreferenceReader& prefs)
{
    // What was stored needs no storing again.
    m_asked = prefs.flag(PreferenceKey::BurmeseVisualOrderAsked);
    const bool on = prefs.flag(PreferenceKey::BurmeseVisualOrder);
    if (on != m_visualOrder) {
        // Only the order is announced here. typing() depends on m_visualOrder alone, so m_asked is
        // set above without a signal.
        m_visualOrder = on;
        emit typingChanged(typing());
    }
}

void MyanmarTypingSetting::store(PreferenceValues& prefs) const
{
    prefs.setFlag(PreferenceKey::BurmeseVisualOrder, m_visualOrder);
    prefs.setFlag(PreferenceKey::BurmeseVisualOrderAsked, m_asked);
}
