#pragma once
// Reading a batch answer back into cues by their ids, and checking it whole:
// every cue asked for once, nothing else, no empty text, nothing cut off.
// The structured cue list ({"translations":[{"id":…,"text":…}]}) is read
// first; a plain-text answer of tagged lines ("[L:12] …") is read as a
// fallback. A line without an id is never given to a cue by its position.

#include <QList>
#include <QMap>
#include <QString>

// Cue index -> translated text.
using BatchMapping = QMap<int, QString>;

// One cue as it is asked for: its index and its rows (line breaks kept).
struct CueRequestItem {
    int id = -1;
    QString text;
};

struct CueAnswerCheck {
    BatchMapping accepted;   // asked cues with exactly one non-empty text
    QList<int> missing;      // asked cues left out, given twice, empty, or cut off
    QList<int> extra;        // ids in the answer that were not asked
    bool readable = false;   // the answer held at least one item with an id
};

// The answer of one request for `asked`. With `cutShort` (the provider
// stopped at its token limit) the last item of a plain-text answer is not
// trusted: it may end mid-word.
CueAnswerCheck readCueAnswer(const QString& answer, const QList<CueRequestItem>& asked, bool cutShort);
