#pragma once
// Where subtitle text may wrap. Qt has no Burmese line-break dictionary and
// breaks Burmese anywhere, even between a consonant and its asat ("တော|င်").
// Here the breaks come from ICU's line break iterator (with its Burmese
// dictionary), checked against Myanmar syllable boundaries, so that a line
// never ends inside a syllable; a space (or a zero-width space) is the best
// place, then the end of a phrase, then a word. The lines of a cue are
// balanced as subtitling guides ask. Computed at layout time, never stored.

#include <QList>
#include <QString>

#include <functional>

class SubtitleLineBreaks {
public:
    // The strongest break allowed before a position, weakest first.
    enum class Level : quint8 { None, Grapheme, Syllable, Word, Phrase, Space };

    // One level for each position 0..text.size(); position 0 and the end are
    // None. `text` is one paragraph (no line separators).
    static QList<Level> levels(const QString& text);

    // True where a Myanmar syllable starts at `i` (0 < i < text.size()).
    static bool isSyllableStart(const QString& text, qsizetype i);

    // How far a line may pass `maxWidth` and still fit: the rounding of
    // the measured advances.
    static constexpr double widthSlack = 0.01;

    // Width of text[from, to) without trailing white space.
    using Measure = std::function<double(qsizetype from, qsizetype to)>;

    // The lengths of the lines of one paragraph wrapped at `maxWidth`, in as
    // few lines as fit. Up to kBalancedLines lines are balanced: no last line
    // under a third of the widest where that can be helped, then the best
    // breaks (spaces, then phrase ends, then words; a syllable only where no
    // word break fits), then the least difference between the widest and
    // the narrowest line. Longer text wraps line by line: each line ends at
    // its last best break that fits; when even one syllable is too wide, at
    // the last character that fits (at least one character per line).
    static QList<qsizetype> wrap(const QString& text, const Measure& measure, double maxWidth);
    static constexpr int kBalancedLines = 3;

private:
    // Line by line, each as long as fits: at the farthest syllable break, or
    // (preferBest) at the last of the best breaks that fit.
    static QList<qsizetype> greedyWrap(const QList<Level>& level, const Measure& measure, double maxWidth,
                                       bool preferBest);
};
