#pragma once
// Formatting tags inside cue text (SRT/WebVTT <i>, <b>, <u>, <font color>, …).
// Cue text keeps its tags as written; what is drawn is the text without tags
// plus format ranges over it, so every place that draws a cue draws it alike.

#include <QList>
#include <QString>
#include <QTextLayout>

struct StyledCueText {
    QString text;                            // what is drawn, tags removed
    QList<QTextLayout::FormatRange> formats; // italic, bold, underline, colour over `text`
};

// The drawn text of a cue and its formats.
StyledCueText parseSubtitleMarkup(const QString& cueText);
// The cue text without any tag (plain-text export, AI prompts).
QString stripSubtitleMarkup(const QString& cueText);
