#pragma once
// Normalises Myanmar text while it is typed. An input-method composition in
// progress is never touched; once it has ended, Zawgyi text that came in
// (a paste judged on its own, typing once the entry clearly is Zawgyi) is
// converted to Unicode and what came in is repaired where it was put: keys
// typed one after another at the cursor are repaired as one run, exactly as
// the same keys in a file would be, and the text after the cursor is left
// alone (ေ typed in front of "ပါ" waits for its consonant instead of taking
// the ပ).

#include "document/core/MyanmarTyping.h"

#include <QString>

struct TextEditingValue {
    QString text;
    int selectionBase = -1;     // anchor of the selection (cursor when collapsed)
    int selectionExtent = -1;   // moving end of the selection
    int composingStart = -1;    // composition range, -1/-1 when none
    int composingEnd = -1;

    bool hasComposition() const
    {
        return composingStart >= 0 && composingEnd >= 0 && composingStart != composingEnd;
    }
    bool operator==(const TextEditingValue&) const = default;
};

class MyanmarUnicodeInputFormatter {
public:
    explicit MyanmarUnicodeInputFormatter(MyanmarTyping typing = MyanmarTyping::StorageOrder) : m_typing(typing) {}

    void setTyping(MyanmarTyping typing) { m_typing = typing; }
    MyanmarTyping typing() const { return m_typing; }

    // The value to show for `newValue`, which an edit made of `oldValue`
    // (the value this formatter returned last). zawgyiLines (when given)
    // receives the number of lines converted from Zawgyi, 0 when none.
    TextEditingValue formatEditUpdate(const TextEditingValue& oldValue, const TextEditingValue& newValue,
                                      int* zawgyiLines = nullptr);

    // True once a run showed ေ or ြ typed before its consonant where nothing
    // else could be meant.
    bool sawVisualOrder() const { return m_sawVisualOrder; }

    // Typed text is taken as Zawgyi only once the entry holds this many
    // Myanmar letters: a few keystrokes of visual-order Unicode look like it.
    static constexpr int kTypedZawgyiMinimum = 10;

private:
    MyanmarTyping m_typing;
    // The run being typed: the raw keys, the syllable before them they may
    // still change, where that syllable starts and where the run's repaired
    // text ends in the entry.
    QString m_keys;
    QString m_context;
    qsizetype m_anchor = -1;
    qsizetype m_runEnd = -1;
    QString m_lastText;
    bool m_sawVisualOrder = false;
};
