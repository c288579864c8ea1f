#pragma once
// Normalises Myanmar text while it is typed. Stateless: it only looks at the
// old and the new value of a text entry. An input-method composition in
// progress is never touched; once it has ended the text is put into storage
// order and the cursor keeps its distance from the end.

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
    TextEditingValue formatEditUpdate(const TextEditingValue& oldValue, const TextEditingValue& newValue) const;
};
