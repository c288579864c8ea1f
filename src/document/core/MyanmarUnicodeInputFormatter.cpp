#include "document/core/MyanmarUnicodeInputFormatter.h"

#include "document/core/MyanmarText.h"

#include <algorithm>

TextEditingValue MyanmarUnicodeInputFormatter::formatEditUpdate(const TextEditingValue& oldValue,
                                                                const TextEditingValue& newValue) const
{
    Q_UNUSED(oldValue);
    if (newValue.hasComposition())
        return newValue;

    const QString normalized = _normalizeMyanmarUnicodeText(newValue.text);
    if (normalized == newValue.text)
        return newValue;

    const int delta = int(normalized.size() - newValue.text.size());
    const int length = int(normalized.size());
    TextEditingValue out;
    out.text = normalized;
    out.selectionBase = std::clamp(newValue.selectionBase + delta, 0, length);
    out.selectionExtent = std::clamp(newValue.selectionExtent + delta, 0, length);
    return out;
}
