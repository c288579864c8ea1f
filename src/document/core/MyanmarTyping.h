#pragma once
// Burmese as people type it. Many type what they see: vowel sign E (ေ) and
// medial RA (ြ) before their consonant, where Unicode stores them after it.
// Most of that is unambiguous and the document normaliser puts it right; one
// case is not: ေ or ြ typed after a consonant that has no vowel yet and
// before another consonant ("အ ေ မ") is valid in storage order too ("အေ" +
// "မ"). How the user types decides it, and that choice applies to what comes
// in from the user only (typing, pasting, opening), never to text the app
// writes out.

#include <QString>
#include <QStringView>

enum class MyanmarTyping : quint8 {
    StorageOrder,  // ေ after its consonant: "အ ေ မ" is "အေမ"
    VisualOrder,   // ေ before its consonant: "အ ေ မ" is "အမေ"
};

// `typed` as it came in right after `context` (the text before it, already
// in the entry): the ambiguous pre-base marks of `typed` put on the
// consonant after them when typing is VisualOrder, then the document
// normaliser over both. Returns the repaired context + typed.
QString repairMyanmarInput(const QString& context, const QString& typed, MyanmarTyping typing);

// Only the ambiguous case of VisualOrder typing, over a whole text before
// anything else touches it (an opened file, before it is read).
QString moveAmbiguousMyanmarPreBase(const QString& text);

// A whole text that came in (an opened file's cue, a paste).
inline QString repairMyanmarText(const QString& text, MyanmarTyping typing)
{
    return repairMyanmarInput(QString(), text, typing);
}

// Where the syllable before `at` starts: what a mark typed at `at` may still
// belong to.
qsizetype myanmarSyllableStart(QStringView text, qsizetype at);

// True when every Myanmar mark has a letter to sit on and the marks of each
// syllable are in storage order, once each: text that draws without a dotted
// circle.
bool isWellFormedMyanmar(QStringView text);

// True when `text` holds a pre-base mark typed before its consonant where
// no other reading is possible (at the start of a word, after a closed
// syllable): a sign of someone who types in visual order.
bool showsVisualOrderTyping(QStringView text);
