#include "document/core/SubtitleDocumentOps.h"

#include "document/core/MyanmarText.h"
#include "document/core/SubtitleFormat.h"

#include <algorithm>
#include <numeric>

using namespace std::chrono_literals;

void SubtitleDocumentOps::loadContent(const QString& content, const QString& fileName)
{
    SubtitleReadResult read = readSubtitleDocument(content, fileName);
    m_document.setFileName(fileName);
    m_document.setName(fileName);
    m_document.replaceCues(std::move(read.cues));
    // A file read only in part, or an ASS file's dropped styles: said once.
    const QString message = read.report.userMessage();
    if (!message.isEmpty())
        m_messages.info(message);
}

QString SubtitleDocumentOps::generateContent(const QString& format)
{
    m_document.renumber();
    SubtitleList cues = m_document.cues();
    return generateSubtitleContent(cues, format);
}

QString SubtitleDocumentOps::srtAsNumbered() const
{
    QString out;
    for (const SubtitleItem& cue : m_document.cues()) {
        out += cue.index;
        out += QLatin1Char('\n');
        out += cue.timestamp;
        out += QLatin1Char('\n');
        out += normalizeMyanmarUnicodeText(cue.translated);
        out += QStringLiteral("\n\n");
    }
    return trimSubtitleText(out);
}

SubtitleDocumentOps::InsertProposal SubtitleDocumentOps::proposeInsert(int position) const
{
    const SubtitleList& cues = m_document.cues();
    const int n = int(cues.size());
    InsertProposal proposal;
    proposal.position = std::clamp(position, 0, n);
    const int p = proposal.position;

    if (p >= 1)
        proposal.start = cues[p - 1].end;
    else if (p < n)
        proposal.start = cues[p].start;
    else
        proposal.start = 0us;

    if (p < n && cues[p].start > proposal.start)
        proposal.end = cues[p].start;
    else
        proposal.end = proposal.start + 2s;
    return proposal;
}

bool SubtitleDocumentOps::insertSubtitle(int position, const QString& startText, const QString& endText,
                                         const QString& text)
{
    const Duration start = parseTime(startText);
    const Duration end = parseTime(endText);
    const QString trimmed = trimSubtitleText(text);
    if (!(start < end) || trimmed.isEmpty()) {
        m_messages.info(invalidInsertMessage());
        return false;
    }

    const QString normalized = normalizeMyanmarUnicodeText(trimmed);
    SubtitleItem cue;
    cue.timestamp = timestampFromDurations(start, end);
    cue.start = start;
    cue.end = end;
    cue.sourceText = normalized;
    cue.translated = normalized;

    // Cues stay sorted by start: the new cue goes where a stable sort of the
    // list with it inserted at `position` would put it.
    const SubtitleList& cues = m_document.cues();
    const int asked = std::clamp(position, 0, int(cues.size()));
    int target = 0;
    for (int i = 0; i < cues.size(); ++i) {
        if (cues[i].start < start || (cues[i].start == start && i < asked))
            ++target;
    }
    const int p = m_document.insertCue(target, std::move(cue));
    m_document.renumber();
    m_document.setNearestIndex(-1);
    m_document.setCurrentIndex(p);

    saveToHistory(generateContent(QStringLiteral("SRT")));
    return true;
}

void SubtitleDocumentOps::applyEdit(int i, const QString& timestamp, const QString& text)
{
    if (!m_document.contains(i))
        return;
    SubtitleItem cue = m_document.cue(i);
    cue.translated = normalizeMyanmarUnicodeText(text);
    cue.timestamp = timestamp;
    if (const auto range = parseTimestampRange(timestamp)) {
        cue.start = range->first;
        cue.end = range->second;
    }
    m_document.setCue(i, std::move(cue));
    saveToHistory(srtAsNumbered());
}

void SubtitleDocumentOps::saveToHistory(const QString& content)
{
    m_history.save(m_document.shownFileName(), content, m_document.shownName());
}
