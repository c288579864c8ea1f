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

// The new text with Zawgyi converted. What was inserted in one edit (a paste)
// is judged on its own; one typed character is judged with the whole entry.
QString withZawgyiConverted(const QString& oldText, const QString& newText, int* lines)
{
    const qsizetype common = std::min(oldText.size(), newText.size());
    qsizetype prefix = 0;
    while (prefix < common && oldText[prefix] == newText[prefix])
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < common - prefix && oldText[oldText.size() - 1 - suffix] == newText[newText.size() - 1 - suffix])
        ++suffix;
    const qsizetype inserted = newText.size() - prefix - suffix;
    if (inserted <= 0)
        return newText;
    if (inserted >= 2) {
        const ZawgyiConversion c = ZawgyiDetector::toUnicode(newText.mid(prefix, inserted));
        *lines = c.convertedLines;
        return c.convertedLines > 0 ? newText.left(prefix) + c.text + newText.right(suffix) : newText;
    }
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
                                                                int* zawgyiLines) const
{
    if (zawgyiLines)
        *zawgyiLines = 0;
    if (newValue.hasComposition())
        return newValue;

    int converted = 0;
    const QString unicode = withZawgyiConverted(oldValue.text, newValue.text, &converted);
    const QString normalized = normalizeMyanmarUnicodeText(unicode);
    if (normalized == newValue.text)
        return newValue;
    if (zawgyiLines)
        *zawgyiLines = converted;

    const int delta = int(normalized.size() - newValue.text.size());
    const int length = int(normalized.size());
    TextEditingValue out;
    out.text = normalized;
    out.selectionBase = std::clamp(newValue.selectionBase + delta, 0, length);
    out.selectionExtent = std::clamp(newValue.selectionExtent + delta, 0, length);
    return out;
}
