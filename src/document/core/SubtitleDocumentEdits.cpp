// The document's undoable edits: each one is a command on its undo stack that
// knows how to put the cues back exactly as they were.

#include "document/core/SubtitleDocument.h"

#include "document/core/SubtitleFormat.h"

#include <QAtomicInt>
#include <QTextBoundaryFinder>
#include <QUndoCommand>

#include <algorithm>

namespace {

// Undo-stack label for a step on one row, such as "Edit cue N", where N is whatever cueNumber
// gives for that row.
QString cueStep(const char* verb, int index)
{
    return QStringLiteral("%1 cue %2").arg(QLatin1String(verb)).arg(SubtitleDocument::cueNumber(index));
}

// Takes the cue by value and changes only its start and end, so text, source text and settings
// carry over into the returned copy.
SubtitleItem withTimes(SubtitleItem cue, Duration start, Duration end)
{
    cue.start = start;
    cue.end = end;
    return cue;
}

// A whole new cue list (and maybe a new name): opening a document, or a
// change that reorders the cues.
class ReplaceAllStep : public QUndoCommand {
public:
    // Captures the current cues and identity when constructed. It must therefore be built before
    // the push, which runs redo at once and replaces them.
    ReplaceAllStep(SubtitleDocument& document, SubtitleList cues, const DocumentIdentity& identity, const QString& text)
        : QUndoCommand(text), m_document(document), m_before(document.cues()), m_after(std::move(cues)),
          m_identityBefore(document.identity()), m_identityAfter(identity)
    {
    }
    void redo() override { apply(m_after, m_identityAfter); }
    void undo() override { apply(m_before, m_identityBefore); }

private:
    void apply(const SubtitleList& cues, const DocumentIdentity& identity)
    {
        m_document.replaceDocument(cues, identity);
    }
    SubtitleDocument& m_document;
    SubtitleList m_before;
    SubtitleList m_after;
    DocumentIdentity m_identityBefore;
    DocumentIdentity m_identityAfter;
};

// Cues from `first` on: `before` becomes `after` (insert, delete, split,
// merge). Rows present on both sides are changed in place.
class RangeStep : public QUndoCommand {
public:
    // `before` must be the rows now at `first`, and `after` the rows that replace them. The two
    // lists may differ in length, for example 1 to 2 for a split or 2 to 1 for a merge.
    RangeStep(SubtitleDocument& document, int first, SubtitleList before, SubtitleList after, const QString& text)
        : QUndoCommand(text), m_document(document), m_first(first), m_before(std::move(before)), m_after(std::move(after))
    {
    }
    void redo() override { apply(m_before, m_after); }
    void undo() override { apply(m_after, m_before); }

private:
    // Overwrites the rows both lists share, then inserts the extra rows of `to` after them or
    // removes the surplus rows of `from`. Split, redo from {cue} to {a, b}: row first becomes a
    // and b is inserted at first+1. Undo: row first becomes cue and one row is removed at first+1.
    void apply(const SubtitleList& from, const SubtitleList& to)
    {
        const int common = int(std::min(from.size(), to.size()));
        QList<CueChange> changes;
        for (int k = 0; k < common; ++k)
            changes.append({m_first + k, to[k]});
        m_document.setCues(changes);
        if (to.size() > common)
            m_document.insertCues(m_first + common, to.mid(common));
        else if (from.size() > common)
            m_document.removeCues(m_first + common, int(from.size()) - common);
        // An emptied range (a delete) leaves no current cue; otherwise the first affected row
        // becomes current.
        m_document.setCurrentIndex(to.isEmpty() ? -1 : m_first);
    }
    SubtitleDocument& m_document;
    int m_first;
    SubtitleList m_before;
    SubtitleList m_after;
};

// One cue changes and may move to another row (new times).
class MoveStep : public QUndoCommand {
public:
    // Takes the old cue from the document now, so `from` must be a valid row when this is built.
    // `to` is a row counted in the list without the cue, as pushMove computes it.
    MoveStep(SubtitleDocument& document, int from, int to, SubtitleItem after, const QString& text)
        : QUndoCommand(text), m_document(document), m_from(from), m_to(to), m_before(document.cue(from)),
          m_after(std::move(after))
    {
    }
    void redo() override { apply(m_from, m_to, m_after); }
    void undo() override { apply(m_to, m_from, m_before); }

private:
    void apply(int from, int to, const SubtitleItem& cue)
    {
        // Read before the change, because removing the row can shift which row the current index
        // points at.
        const bool wasCurrent = m_document.currentIndex() == from;
        if (from == to) {
            m_document.setCue(from, cue);
        } else {
            // Remove, then insert: `to` only makes sense in the list without the cue, and undo
            // swaps the rows so the same pair restores it.
            m_document.removeCues(from, 1);
            m_document.insertCue(to, cue);
        }
        if (wasCurrent)
            m_document.setCurrentIndex(to);
    }
    SubtitleDocument& m_document;
    int m_from;
    int m_to;
    SubtitleItem m_before;
    SubtitleItem m_after;
};

// Several cues change in place; steps with the same key merge into one.
class ChangeStep : public QUndoCommand {
public:
    ChangeStep(SubtitleDocument& document, QList<CueChange> before, QList<CueChange> after, const QString& text,
               int mergeKey)
        : QUndoCommand(text), m_document(document), m_before(std::move(before)), m_after(std::move(after)),
          m_key(mergeKey)
    {
    }
    // Qt never merges a command whose id is -1, so key 0 opts out. Every keyed ChangeStep shares
    // id 1, which is why mergeWith only receives ChangeSteps and still checks the key itself.
    int id() const override { return m_key == 0 ? -1 : 1; }
    bool mergeWith(const QUndoCommand* other) override
    {
        // For a row this step already holds, only the new after-state is kept, so undo still
        // returns to the oldest state. Example: row 3 edited "a" then "ab" with one key leaves
        // before = original and after = "ab". New rows are appended to both lists; this relies on
        // next's before and after being paired by position, as changeCues builds them.
        const auto* next = static_cast<const ChangeStep*>(other);
        if (next->m_key != m_key)
            return false;
        for (qsizetype k = 0; k < next->m_after.size(); ++k) {
            const int index = next->m_after[k].index;
            const auto mine = std::find_if(m_after.begin(), m_after.end(), [&](const CueChange& c) { return c.index == index; });
            if (mine != m_after.end()) {
                mine->cue = next->m_after[k].cue;
            } else {
                m_before.append(next->m_before[k]);
                m_after.append(next->m_after[k]);
            }
        }
        return true;
    }
    void redo() override { m_document.setCues(m_after); }
    void undo() override { m_document.setCues(m_before); }

private:
    SubtitleDocument& m_document;
    QList<CueChange> m_before;
    QList<CueChange> m_after;
    int m_key;
};

// Where to cut a text in two near its middle: at a line break or a space if
// there is one, otherwise between two characters as the user sees them (never
// inside a Burmese syllable's stacked marks).
int middleCut(const QString& text)
{
    // Picks the whitespace nearest the middle, with ties going to the earlier one. Example: "ab cd
    // ef" has middle 4 and spaces at 2 and 5; distances 2 and 1 pick 5.
    const int middle = int(text.size()) / 2;
    int best = -1;
    for (int k = 0; k < text.size(); ++k) {
        if (text[k] == u'\n' || text[k].isSpace()) {
            if (best < 0 || std::abs(k - middle) < std::abs(best - middle))
                best = k;
        }
    }
    // A space at index 0 would leave an empty first half, so it falls through to a grapheme cut.
    if (best > 0)
        return best;
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    // A middle inside a cluster moves forward to the next boundary; the result is kept from going
    // negative.
    graphemes.setPosition(middle);
    if (!graphemes.isAtBoundary())
        graphemes.toNextBoundary();
    return int(std::max<qsizetype>(graphemes.position(), 0));
}

} // namespace

// QUndoStack::push takes ownership, runs redo immediately and may merge the command into the
// previous one. Every edit here therefore takes effect through its command.
void SubtitleDocument::pushStep(QUndoCommand* command)
{
    m_undoStack.push(command);
}

int SubtitleDocument::newMergeKey()
{
    // Process-wide counter, so keys are shared by all documents. The first key is 1, leaving 0
    // free to mean "no merging".
    static QAtomicInt last;
    return last.fetchAndAddRelaxed(1) + 1;
}

void SubtitleDocument::openDocument(SubtitleList cues, const DocumentIdentity& identity)
{
    const QString text = QStringLiteral("Open %1").arg(identity.name.value_or(noSubtitleText()));
    // Emitted before the push, so listeners hear of the open before the cues are replaced.
    emit documentOpening();
    pushStep(new ReplaceAllStep(*this, std::move(cues), identity, text));
}

void SubtitleDocument::editText(int i, const QString& text)
{
    // Out-of-range rows and unchanged text push nothing. Key 0 makes each text edit its own undo
    // step.
    if (!contains(i) || m_cues[i].translated == text)
        return;
    SubtitleItem cue = m_cues[i];
    cue.translated = text;
    pushStep(new ChangeStep(*this, {{i, m_cues[i]}}, {{i, std::move(cue)}}, cueStep("Edit", i), 0));
}

int SubtitleDocument::editCue(int i, const QString& text, Duration start, Duration end)
{
    // Refuses empty, reversed or negative ranges with -1. Unchanged times take the text-only path
    // and keep the row.
    if (!contains(i) || !(start < end) || start < Duration::zero())
        return -1;
    const SubtitleItem& old = m_cues[i];
    if (old.start == start && old.end == end) {
        editText(i, text);
        return i;
    }
    SubtitleItem cue = withTimes(old, start, end);
    cue.translated = text;
    return pushMove(i, std::move(cue), cueStep("Edit", i));
}

int SubtitleDocument::retimeCue(int i, Duration start, Duration end)
{
    if (!contains(i) || !(start < end) || start < Duration::zero())
        return -1;
    // Unchanged times push no step and report the same row.
    if (m_cues[i].start == start && m_cues[i].end == end)
        return i;
    return pushMove(i, withTimes(m_cues[i], start, end), cueStep("Retime", i));
}

int SubtitleDocument::pushMove(int i, SubtitleItem cue, const QString& text)
{
    // Where the cue goes in the list without it: counted on the whole
    // (sorted) list, less the cue itself where it lies before.
    const auto before = [](const SubtitleItem& c, Duration t) { return c.start < t; };
    const auto after = [](Duration t, const SubtitleItem& c) { return t < c.start; };
    // Example with starts [0,10,20,30], where row 0 is retimed to 25. Both bounds give 3; the cue
    // lies before them, so both become 2. clamp(0,2,2) is 2, placing 25 between 20 and 30 in
    // [10,20,30]. The clamp keeps the row where it is whenever equal starts allow it. All of this
    // assumes m_cues is sorted by start.
    int lower = int(std::lower_bound(m_cues.begin(), m_cues.end(), cue.start, before) - m_cues.begin());
    int upper = int(std::upper_bound(m_cues.begin(), m_cues.end(), cue.start, after) - m_cues.begin());
    lower -= i < lower ? 1 : 0;
    upper -= i < upper ? 1 : 0;
    const int to = std::clamp(i, lower, upper);
    pushStep(new MoveStep(*this, i, to, std::move(cue), text));
    return to;
}

int SubtitleDocument::insertCueByStart(int asked, SubtitleItem cue)
{
    const int p = sortedPosition(cue.start, asked);
    pushStep(new RangeStep(*this, p, {}, {std::move(cue)}, cueStep("Insert", p)));
    return p;
}

void SubtitleDocument::deleteCue(int i)
{
    // Out-of-range rows are ignored with no step.
    if (contains(i))
        pushStep(new RangeStep(*this, i, {m_cues[i]}, {}, cueStep("Delete", i)));
}

bool SubtitleDocument::splitCue(int i, Duration at, std::optional<int> textPosition)
{
    // `at` must fall strictly inside the cue, so neither half is empty in time.
    if (!contains(i) || !(m_cues[i].start < at && at < m_cues[i].end))
        return false;
    const SubtitleItem& cue = m_cues[i];
    const QString& text = cue.translated;
    int cut = textPosition ? std::clamp(*textPosition, 0, int(text.size())) : -1;
    // A cut leaving either side blank after trimming falls back to middleCut. Example: "Hello
    // world" cut at 0 splits at the space into "Hello" and "world".
    if (cut < 0 || text.left(cut).trimmed().isEmpty() || text.mid(cut).trimmed().isEmpty())
        cut = middleCut(text);
    SubtitleItem first = withTimes(cue, cue.start, at);
    SubtitleItem second = withTimes(cue, at, cue.end);
    first.translated = text.left(cut).trimmed();
    second.translated = text.mid(cut).trimmed();
    // Source text is split too only when it matched the translation. Otherwise both halves keep
    // the whole source from the copied cue.
    if (cue.sourceText == cue.translated) {
        first.sourceText = first.translated;
        second.sourceText = second.translated;
    }
    pushStep(new RangeStep(*this, i, {cue}, {first, second}, cueStep("Split", i)));
    return true;
}

bool SubtitleDocument::mergeWithNext(int i)
{
    if (!contains(i) || !contains(i + 1))
        return false;
    const SubtitleItem& a = m_cues[i];
    const SubtitleItem& b = m_cues[i + 1];
    // The end is the later of the two, so a next cue ending earlier cannot shorten the merge.
    // Every other field comes from the first cue.
    SubtitleItem merged = withTimes(a, a.start, std::max(a.end, b.end));
    const auto joined = [](const QString& x, const QString& y) {
        // An empty side is dropped rather than leaving a blank line. For example, "Hi" and "" give
        // "Hi".
        return x.isEmpty() ? y : y.isEmpty() ? x : x + QLatin1Char('\n') + y;
    };
    merged.translated = joined(a.translated, b.translated);
    merged.sourceText = joined(a.sourceText, b.sourceText);
    const QString text = QStringLiteral("Merge cues %1 and %2").arg(cueNumber(i)).arg(cueNumber(i + 1));
    pushStep(new RangeStep(*this, i, {a, b}, {std::move(merged)}, text));
    return true;
}

void SubtitleDocument::changeCues(const QList<CueChange>& changes, const QString& text, int mergeKey)
{
    QList<CueChange> before;
    QList<CueChange> after;
    for (const CueChange& change : changes) {
        // Invalid rows are dropped. When none remain, nothing is pushed.
        if (!contains(change.index))
            continue;
        before.append({change.index, m_cues[change.index]});
        after.append(change);
    }
    if (!after.isEmpty())
        pushStep(new ChangeStep(*this, std::move(before), std::move(after), text, mergeKey));
}

void SubtitleDocument::shiftTimes(int first, int last, Duration offset)
{
    // The range is clamped to existing rows. An empty range or a zero offset pushes no step.
    first = std::max(first, 0);
    last = std::min(last, count() - 1);
    if (first > last || offset == Duration::zero())
        return;
    SubtitleList cues = m_cues;
    for (int k = first; k <= last; ++k) {
        // Start is floored at zero and end at start. Example: a 2s–4s cue shifted by -5s becomes
        // 0–0.
        const Duration start = std::max(cues[k].start + offset, Duration::zero());
        const Duration end = std::max(cues[k].end + offset, start);
        cues[k] = withTimes(cues[k], start, end);
    }
    // Shifting can reorder cues, so the whole list is re-sorted, with equal starts keeping their
    // order, and replaced in one step under the same identity.
    std::stable_sort(cues.begin(), cues.end(), [](const SubtitleItem& a, const SubtitleItem& b) { return a.start < b.start; });
    pushStep(new ReplaceAllStep(*this, std::move(cues), identity(), QStringLiteral("Shift timings")));
}
