#pragma once
// Zawgyi, the legacy Burmese font encoding, reuses the Myanmar code points with
// other meanings. This tells it from Unicode with the Markov model of Google's
// Myanmar Tools (core/data/README.md) and converts it with ICU's "Zawgyi-my"
// transliterator. Unicode text is never converted.

#include <QString>
#include <QStringView>

enum class BurmeseEncoding {
    NoBurmese,  // no Myanmar letters at all
    Unicode,
    Zawgyi,
    Mixed,      // some lines Zawgyi, others Unicode
};

struct ZawgyiConversion {
    QString text;             // the Unicode text (the input itself when nothing changed)
    int convertedLines = 0;   // lines taken as Zawgyi whose text changed
    BurmeseEncoding encoding = BurmeseEncoding::NoBurmese;
};

class ZawgyiDetector {
public:
    // The probability that text is Zawgyi, given that it is Zawgyi or Unicode;
    // 0 for text without Myanmar letters.
    static double zawgyiProbability(QStringView text);

    // One piece of text on its own (a pasted snippet, one line): p > 0.95, or
    // p > 0.5 with a virama that stacks nothing (never valid Unicode).
    static bool isZawgyi(QStringView text);
    // The stricter test used where a wrong guess costs more (p > 0.999).
    static bool isClearlyZawgyi(QStringView text);

    // Decides for the whole text, then line by line where lines clearly
    // disagree with the whole, and converts the Zawgyi lines.
    static ZawgyiConversion toUnicode(const QString& text);

    // toUnicode(text).text, for answers that come in as one piece of text.
    static QString unicodeText(const QString& text) { return toUnicode(text).text; }

    // ICU's conversions, unconditionally.
    static QString convertZawgyiToUnicode(const QString& text);
    static QString convertUnicodeToZawgyi(const QString& text);

    // "Converted from Zawgyi to Unicode: 212 lines".
    static QString conversionMessage(int lines);
    static QString encodingName(BurmeseEncoding encoding);
};
