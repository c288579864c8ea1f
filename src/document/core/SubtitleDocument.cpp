/*
 * Holds the subtitle cues, a current and a nearest index, and the document's name, file name and
 * path, and reports each change through signals. Insertions and removals emit an about-to signal
 * before changing the list and a done signal after it. They then shift the current and nearest
 * indices so these keep pointing at the same cue, or become -1 when that cue was removed. Time
 * lookups use a binary search over cues ordered by start.
 */
#include "document/core/SubtitleDocument.h"

#include <algorithm>

SubtitleDocument::SubtitleDocument(QObject* parent) : QObject(parent) {}

// The steps refer to this document: they go before the cues do.
SubtitleDocument::~SubtitleDocument()
{
    m_undoStack.clear();
}

bool SubtitleDocument::overlapsNeighbour(int index) const
{
    if (!contains(index))
        return false;
    const SubtitleItem& c = m_cues[index];
    // Only adjacent cues are compared: 0–2 s and 1.5–3 s overlap because 1.5 < 2, while a next cue
    // starting exactly at the end does not.
    return (index > 0 && c.start < m_cues[index - 1].end) || (index + 1 < count() && m_cues[index + 1].start < c.end);
}

void SubtitleDocument::replaceDocument(SubtitleList cues, const DocumentIdentity& identity)
{
    emit cuesAboutToBeReplaced();
    // The identity is set, emitting identityChanged only if it differs, before the cues change.
    setIdentity(identity);
    replaceCues(std::move(cues));
}

void SubtitleDocument::replaceCues(SubtitleList cues)
{
    emit cuesAboutToBeReplaced();
    m_cues = std::move(cues);
    // currentIndexChanged is emitted even when the index was already the same value.
    m_currentIndex = m_cues.isEmpty() ? -1 : 0;
    m_nearestIndex = -1;
    emit cuesReplaced();
    emit currentIndexChanged(m_currentIndex);
}

void SubtitleDocument::setCue(int index, SubtitleItem cue)
{
    if (!contains(index))
        return;
    m_cues[index] = std::move(cue);
    emit cueChanged(index);
}

void SubtitleDocument::setCues(const QList<CueChange>& changes)
{
    QList<int> rows;
    rows.reserve(changes.size());
    for (const CueChange& change : changes) {
        if (!contains(change.index))
            continue;
        m_cues[change.index] = change.cue;
        rows << change.index;
    }
    // Out-of-range indices are skipped, and when none remain, no signal is sent.
    if (rows.size() == 1) {
        emit cueChanged(rows.first());
    } else if (!rows.isEmpty()) {
        std::sort(rows.begin(), rows.end());
        // Duplicate indices collapse, and the later change to an index wins: changes at 5, 2, 5
        // give rows {2, 5}.
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
        emit cuesChanged(rows);
    }
}

int SubtitleDocument::insertCues(int position, const SubtitleList& cues)
{
    // A position of -3 becomes 0, and one past count() becomes count(), an append. The clamped
    // position is returned even when nothing is inserted.
    const int p = std::clamp(position, 0, count());
    if (cues.isEmpty())
        return p;
    const int n = int(cues.size());
    emit cuesAboutToBeInserted(p, p + n - 1);
    m_cues.insert(p, cues.size(), SubtitleItem{});
    std::copy(cues.begin(), cues.end(), m_cues.begin() + p);
    emit cuesInserted(p, p + n - 1);
    // The current and the nearest cue stay the same cues.
    if (m_nearestIndex >= p)
        setNearestIndex(m_nearestIndex + n);
    if (m_currentIndex >= p)
        setCurrentIndex(m_currentIndex + n);
    return p;
}

void SubtitleDocument::removeCues(int first, int n)
{
    first = std::clamp(first, 0, count());
    // With 10 cues, removeCues(8, 5) removes only cues 8 and 9.
    n = std::clamp(n, 0, count() - first);
    if (n == 0)
        return;
    const int last = first + n - 1;
    emit cuesAboutToBeRemoved(first, last);
    m_cues.remove(first, n);
    emit cuesRemoved(first, last);
    // Removing 2..4 (n = 3) keeps index 1, turns 3 into -1 and 7 into 4. -1 stays -1 because it is
    // below first.
    auto shifted = [&](int index) { return index < first ? index : index > last ? index - n : -1; };
    setNearestIndex(shifted(m_nearestIndex));
    setCurrentIndex(shifted(m_currentIndex));
}

void SubtitleDocument::setIdentity(const DocumentIdentity& identity)
{
    // The identity is compared as a whole, so identityChanged is emitted once however many of its
    // fields change.
    if (identity == this->identity())
        return;
    m_name = identity.name;
    m_fileName = identity.fileName;
    m_path = identity.path;
    emit identityChanged();
}

void SubtitleDocument::setCurrentIndex(int index)
{
    if (index == m_currentIndex)
        return;
    m_currentIndex = index;
    emit currentIndexChanged(index);
}

void SubtitleDocument::setNearestIndex(int index)
{
    if (index == m_nearestIndex)
        return;
    m_nearestIndex = index;
    emit nearestIndexChanged(index);
}

SubtitleDocument::SearchResult SubtitleDocument::search(Duration t) const
{
    // Cues are sorted by start, so this runs on every position tick cheaply.
    int lo = 0;
    int hi = count() - 1;
    while (lo <= hi) {
        const int mid = lo + (hi - lo) / 2;
        const SubtitleItem& cue = m_cues[mid];
        if (t < cue.start)
            hi = mid - 1;
        else if (t <= cue.end)
            return {mid, lo};
        else
            lo = mid + 1;
    }
    // lo is where the search stopped: with cues 0–2 s and 5–7 s, t = 3 s gives {-1, 1}.
    return {-1, lo};
}

int SubtitleDocument::activeIndexAt(Duration t) const
{
    return search(t).hit;
}

int SubtitleDocument::nearestIndexAt(Duration t) const
{
    if (m_cues.isEmpty())
        return -1;
    const SearchResult r = search(t);
    // With no hit, the cue at lo is used: with cues 0–2 s and 5–7 s, t = 3 s gives 1, and t = 9 s
    // gives lo = 2, clamped to the last cue, 1.
    return r.hit >= 0 ? r.hit : std::clamp(r.lo, 0, count() - 1);
}

int SubtitleDocument::sortedPosition(Duration start, int asked) const
{
    // Cues starting earlier come first; among equal starts the cue keeps the
    // place it was asked for (a stable sort of the list with it at `asked`).
    asked = std::clamp(asked, 0, count());
    const auto before = [](const SubtitleItem& c, Duration t) { return c.start < t; };
    const auto after = [](Duration t, const SubtitleItem& c) { return t < c.start; };
    const int lower = int(std::lower_bound(m_cues.begin(), m_cues.end(), start, before) - m_cues.begin());
    const int upper = int(std::upper_bound(m_cues.begin(), m_cues.end(), start, after) - m_cues.begin());
    // With starts 1, 3, 3, 5 and start 3, lower is 1 and upper is 3, so asked = 0 gives 1, asked =
    // 2 gives 2 and asked = 4 gives 3.
    return std::clamp(asked, lower, upper);
}

void SubtitleDocument::setName(const std::optional<QString>& name)
{
    // Each identity setter emits identityChanged only when its value actually changes.
    if (name == m_name)
        return;
    m_name = name;
    emit identityChanged();
}

void SubtitleDocument::setFileName(const std::optional<QString>& fileName)
{
    if (fileName == m_fileName)
        return;
    m_fileName = fileName;
    emit identityChanged();
}

void SubtitleDocument::setPath(const std::optional<QString>& path)
{
    if (path == m_path)
        return;
    m_path = path;
    emit identityChanged();
}
