/*
 * Sits between a text entry and its edits. Each edit is diffed against the previous value, and
 * Zawgyi that arrived is converted to Unicode. The inserted text is then repaired together with
 * the syllable before it. Consecutive single keystrokes at the cursor keep their raw keys in
 * m_keys, so each key repairs the whole run again from m_anchor rather than building on text that
 * was already repaired. A run continues only while m_runEnd and m_lastText still match the old
 * value; otherwise a new run starts.
 */
#include "document/core/MyanmarUnicodeInputFormatter.h"

#include "document/core/MyanmarText.h"
#include "document/core/ZawgyiDetector.h"

#include <algorithm>

namespace {

int myanmarLetters(const QString& text)
{
    return int(std::count_if(text.cbegin(), text.cend(), [](QChar c) {
        return c.unicode() >= 0x1000 && c.unicode() <= 0x109F;
    }));
}

struct Edit {
    qsizetype at = 0;        // where old and new start to differ
    qsizetype inserted = 0;  // units of new text from there
    qsizetype removed = 0;   // units of old text from there
};

// Trims the common prefix, then a common suffix that may not overlap it. For example, old "abc"
// and new "abXc" give prefix 2 and suffix 1, so at=2, inserted=1 and removed=0.
Edit difference(const QString& oldText, const QString& newText)
{
    const qsizetype common = std::min(oldText.size(), newText.size());
    qsizetype prefix = 0;
    while (prefix < common && oldText[prefix] == newText[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < common - prefix && oldText[oldText.size() - 1 - suffix] == newText[newText.size() - 1 - suffix])
        ++suffix;
    return {prefix, newText.size() - prefix - suffix, oldText.size() - prefix - suffix};
}

// The new text with Zawgyi converted. What was inserted in one edit (a paste)
// is judged on its own; one typed character is judged with the whole entry.
QString withZawgyiConverted(const QString& oldText, const QString& newText, int* lines)
{
    const Edit e = difference(oldText, newText);
    if (e.inserted <= 0)
        return newText;
    // Two or more inserted units count as a paste, and only that slice is converted, so Unicode
    // already in the entry is left as it is.
    if (e.inserted >= 2) {
        const ZawgyiConversion c = ZawgyiDetector::toUnicode(newText.mid(e.at, e.inserted));
        *lines = c.convertedLines;
        // When no line was converted, newText is returned unchanged rather than a rebuilt copy.
        return c.convertedLines > 0 ? newText.left(e.at) + c.text + newText.mid(e.at + e.inserted) : newText;
    }
    // A single typed key converts the whole entry, but only after kTypedZawgyiMinimum letters are
    // present and the detector is clear.
    if (myanmarLetters(newText) < MyanmarUnicodeInputFormatter::kTypedZawgyiMinimum
        || !ZawgyiDetector::isClearlyZawgyi(newText))
        return newText;
    const ZawgyiConversion c = ZawgyiDetector::toUnicode(newText);
    *lines = c.convertedLines;
    return c.text;
}

}  // namespace

TextEditingValue MyanmarUnicodeInputFormatter::formatEditUpdate(const TextEditingValue& oldValue,
                                                                const TextEditingValue& newValue,
                                                                int* zawgyiLines)
{
    if (zawgyiLines)
        *zawgyiLines = 0;
    // The run is dropped during a composition, so the first edit after the composition ends starts
    // a fresh run.
    if (newValue.hasComposition()) {
        m_anchor = -1;
        return newValue;
    }

    int converted = 0;
    const QString unicode = withZawgyiConverted(oldValue.text, newValue.text, &converted);
    const Edit e = difference(oldValue.text, unicode);
    if (e.inserted <= 0) {
        m_anchor = -1;   // a deletion ends the run; what is left stays as it is
        return newValue;
    }
    const QString inserted = unicode.mid(e.at, e.inserted);
    // A conversion, a replacement, a multi-unit insert, a cursor move or an outside change to the
    // text each break the run.
    const bool continues = m_anchor >= 0 && converted == 0 && e.removed == 0 && e.inserted == 1
        && e.at == m_runEnd && oldValue.text == m_lastText;
    if (continues) {
        m_keys += inserted;
    } else {
        m_anchor = myanmarSyllableStart(unicode, e.at);
        m_context = unicode.mid(m_anchor, e.at - m_anchor);
        m_keys = inserted;
    }
    const QString repaired = repairMyanmarInput(m_context, m_keys, m_typing);
    // This flag is sticky: once it is set, later runs never clear it.
    m_sawVisualOrder = m_sawVisualOrder || showsVisualOrderTyping(m_context + m_keys);
    // The text after the inserted part is spliced back untouched, so a mark typed before existing
    // text cannot reach into it.
    const QString text = unicode.left(m_anchor) + repaired + unicode.mid(e.at + e.inserted);
    m_runEnd = m_anchor + repaired.size();
    m_lastText = text;
    if (text == newValue.text)
        return newValue;
    if (zawgyiLines)
        *zawgyiLines = converted;

    const int length = int(text.size());
    TextEditingValue out;
    out.text = text;
    const int typedEnd = int(e.at + e.inserted);
    // Repair can change the run's length, so a cursor sitting right after the typed text moves to
    // the repaired run's end.
    if (newValue.selectionBase == typedEnd && newValue.selectionExtent == typedEnd) {
        out.selectionBase = out.selectionExtent = int(m_runEnd);   // the cursor stays after what was typed
    } else {
        // Any other selection is shifted by the net change in length and clamped to the new text.
        const int delta = int(text.size() - newValue.text.size());
        out.selectionBase = std::clamp(newValue.selectionBase + delta, 0, length);
        out.selectionExtent = std::clamp(newValue.selectionExtent + delta, 0, length);
    }
    return out;
}
