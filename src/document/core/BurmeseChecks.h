#pragma once
// Checks of a cue's Burmese text, each with its fix: lines still in Zawgyi,
// marks out of storage order, a mark typed twice, a zero-width character
// where it only cuts a mark off its letter, a Latin letter or a digit
// standing for the Burmese letter it looks like (o or ၀ for ဝ), and a
// number written in Myanmar and Latin digits at once. Plain functions over
// text; the document applies the fixes as one step of its own.

#include <QFlags>
#include <QList>
#include <QString>

class SubtitleDocument;

enum class BurmeseIssue : quint8 {
    Zawgyi = 0x1,
    MarkOrder = 0x2,
    DoubledMark = 0x4,
    StrayInvisible = 0x8,
    LookAlike = 0x10,
    MixedDigits = 0x20,
};
Q_DECLARE_FLAGS(BurmeseIssues, BurmeseIssue)
Q_DECLARE_OPERATORS_FOR_FLAGS(BurmeseIssues)

namespace BurmeseChecks {

// What is wrong with `text`; none for text without Myanmar characters.
BurmeseIssues check(const QString& text);

// `text` with every issue fixed (text without issues comes back as it is).
QString fix(const QString& text);

// "still in Zawgyi", "marks out of order", ... joined with ", ".
QString describe(BurmeseIssues issues);

// Fixes the text of cue `row` (-1: of every cue) as one undo step ("Fix
// Burmese text"); gives the number of cues changed.
int fixCues(SubtitleDocument& document, int row = -1);

}  // namespace BurmeseChecks
