#include "document/core/SubtitleDocumentOps.h"

#include "document/core/TranslationRecord.h"

#include "document/core/MyanmarText.h"
#include "document/core/SubtitleFormat.h"

#include <QRegularExpression>

#include <algorithm>
#include <numeric>

using namespace std::chrono_literals;

void SubtitleDocumentOps::loadContent(const QString& content, const QString& fileName,
                                      const std::optional<QString>& path, Origin origin)
{
    loadRead(readSubtitleDocument(content, fileName), fileName, path, origin);
}

void SubtitleDocumentOps::loadRead(SubtitleReadResult read, const QString& fileName,
                                   const std::optional<QString>& path, Origin origin)
{
    // A file saved here earlier gets back its source texts and which cues
    // hold a translation.
    if (path)
        readTranslationRecord(*path, read.cues);
    // One step: undo brings the previous document back. A document made here
    // (a transcription) is unsaved work from the start.
    m_document.openDocument(std::move(read.cues), DocumentIdentity{fileName, fileName, path});
    if (origin == Origin::Stored)
        m_document.undoStack().setClean();
    else
        m_document.undoStack().resetClean();
    // A file read only in part, or an ASS file's dropped styles: said once.
    const QString message = read.report.userMessage();
    if (!message.isEmpty())
        m_messages.info(message);
}

QString SubtitleDocumentOps::generateContent(const QString& format) const
{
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
        proposal.start = std::max(cues[p].start - 2s, Duration::zero());
    else
        proposal.start = 0us;

    // Up to the next cue, or two seconds after the last one. When the next
    // cue begins before the previous one ends there is no gap: the proposal
    // is then the time just before the next cue. It never overlaps that cue.
    proposal.end = proposal.start + 2s;
    if (p < n) {
        const Duration next = cues[p].start;
        if (next <= proposal.start)
            proposal.start = std::max(next - 2s, Duration::zero());
        proposal.end = next;
    }
    return proposal;
}

std::optional<std::pair<Duration, Duration>> SubtitleDocumentOps::parseTimingLine(const QString& line)
{
    // Each side a time as SRT or WebVTT write it: [h:]mm:ss[,.]mmm.
    static const QRegularExpression time(QStringLiteral("^\\s*(\\d+:)?\\d{1,2}:\\d{1,2}([,.]\\d{1,3})?\\s*$"));
    const QStringList sides = line.split(QStringLiteral("-->"));
    if (sides.size() != 2 || !time.match(sides[0]).hasMatch() || !time.match(sides[1]).hasMatch())
        return std::nullopt;
    const Duration start = parseTime(sides[0]);
    const Duration end = parseTime(sides[1]);
    if (!(start < end))
        return std::nullopt;
    return std::pair{start, end};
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
    const int p = m_document.insertCueByStart(position, std::move(cue));
    m_document.setNearestIndex(-1);
    m_document.setCurrentIndex(p);

    saveToHistory();
    return true;
}

bool SubtitleDocumentOps::applyEdit(int i, const QString& timestamp, const QString& text)
{
    if (!m_document.contains(i))
        return false;
    // The times are the truth: a timing line that does not read as a range is
    // refused, and the line shown afterwards is made from the times.
    const auto range = parseTimingLine(timestamp);
    if (!range) {
        m_messages.info(invalidTimingMessage());
        return false;
    }
    m_document.editCue(i, normalizeMyanmarUnicodeText(text), range->first, range->second);
    saveToHistory();
    return true;
}
