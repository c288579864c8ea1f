#include "document/core/SubtitleDocument.h"

#include <algorithm>

SubtitleDocument::SubtitleDocument(QObject* parent) : QObject(parent) {}

void SubtitleDocument::replaceCues(SubtitleList cues)
{
    m_cues = std::move(cues);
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

int SubtitleDocument::insertCue(int position, SubtitleItem cue)
{
    const int p = std::clamp(position, 0, count());
    m_cues.insert(p, std::move(cue));
    emit cueInserted(p);
    return p;
}

void SubtitleDocument::renumber()
{
    for (int i = 0; i < m_cues.size(); ++i) {
        const QString number = QString::number(i + 1);
        if (m_cues[i].index != number) {
            m_cues[i].index = number;
            emit cueChanged(i);
        }
    }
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
    return r.hit >= 0 ? r.hit : std::clamp(r.lo, 0, count() - 1);
}

void SubtitleDocument::setName(const std::optional<QString>& name)
{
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
