#pragma once
// Normalises Myanmar text while it is typed. Stateless: it only looks at the
// old and the new value of a text entry. An input-method composition in
// progress is never touched; once it has ended, Zawgyi text that came in
// (a paste judged on its own, typing once the entry clearly is Zawgyi) is
// converted to Unicode, the text is put into storage order and the cursor
// keeps its distance from the end.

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
    TextEditingValue formatEditUpdate(const TextEditingValue& oldValue, const TextEditingValue& newValue) const
    {
        return formatEditUpdate(oldValue, newValue, nullptr);
    }
    // The same; zawgyiLines (when given) receives the number of lines that
    // were converted from Zawgyi, 0 when none.
    TextEditingValue formatEditUpdate(const TextEditingValue& oldValue, const TextEditingValue& newValue,
                                      int* zawgyiLines) const;

    // Typed text is taken as Zawgyi only once the entry holds this many
    // Myanmar letters: a few keystrokes of visual-order Unicode look like it.
    static constexpr int kTypedZawgyiMinimum = 10;
};
