#include "document/core/SubtitleDocumentOps.h"

#include "document/core/HistoryOps.h"
#include "document/core/MyanmarText.h"
#include "document/core/SubtitleFormat.h"
#include "shell/core/HomeScreenState.h"

#include <algorithm>
#include <numeric>

using namespace std::chrono_literals;

void SubtitleDocumentOps::_parseSRT(const QString& content, const QString& fileName)
{
    _state.subtitleRowKeys.clear();
    SubtitleReadResult read = readSubtitleDocument(content, fileName);
    _state.subtitles = std::move(read.cues);
    _state.currentFileName = fileName;
    _state.subtitleName = fileName;
    _state.currentIndex = _state.subtitles.isEmpty() ? -1 : 0;
    _state.nearestIndex = -1;
    _state.subtitleOverlaySelected = false;
    _state.redraw();
    // A file read only in part, or an ASS file's dropped styles: said once.
    const QString message = read.report.userMessage();
    if (!message.isEmpty())
        _state._showMsg(message);
}

void SubtitleDocumentOps::_renumberSubtitles()
{
    renumberSubtitleList(_state.subtitles);
    _state.subtitleRowKeys.clear();
}

QString SubtitleDocumentOps::_generateCurrentSubtitleContent(const QString& format)
{
    _state.subtitleRowKeys.clear();
    return generateSubtitleContent(_state.subtitles, format);
}

QString SubtitleDocumentOps::srtAsNumbered() const
{
    QString out;
    for (const SubtitleItem& cue : _state.subtitles) {
        out += cue.index;
        out += QLatin1Char('\n');
        out += cue.timestamp;
        out += QLatin1Char('\n');
        out += _normalizeMyanmarUnicodeText(cue.translated);
        out += QStringLiteral("\n\n");
    }
    return trimSubtitleText(out);
}

SubtitleDocumentOps::InsertProposal SubtitleDocumentOps::proposeInsert(int position) const
{
    const SubtitleList& cues = _state.subtitles;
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
    const int p = std::clamp(position, 0, int(_state.subtitles.size()));
    const Duration start = _parseTime(startText);
    const Duration end = _parseTime(endText);
    const QString trimmed = trimSubtitleText(text);
    if (!(start < end) || trimmed.isEmpty()) {
        _state._showMsg(invalidInsertMessage());
        return false;
    }

    const QString normalized = _normalizeMyanmarUnicodeText(trimmed);
    SubtitleItem cue;
    cue.index = QString::number(p + 1);
    cue.timestamp = _timestampFromDurations(start, end);
    cue.start = start;
    cue.end = end;
    cue.sourceText = normalized;
    cue.translated = normalized;

    SubtitleList& cues = _state.subtitles;
    cues.insert(p, cue);

    // Sort by start and follow the new cue through the sort by its position.
    std::vector<int> order(cues.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return cues[a].start < cues[b].start; });
    SubtitleList sorted;
    sorted.reserve(cues.size());
    int newPosition = p;
    for (int k = 0; k < int(order.size()); ++k) {
        if (order[k] == p)
            newPosition = k;
        sorted.append(std::move(cues[order[k]]));
    }
    cues = std::move(sorted);
    _renumberSubtitles();
    _state.currentIndex = newPosition;
    _state.nearestIndex = -1;
    _state.redraw();

    HistoryOps::saveToHistoryDetached(_state, _state.currentFileName, _generateCurrentSubtitleContent(QStringLiteral("SRT")));
    return true;
}

void SubtitleDocumentOps::applyEdit(int i, const QString& timestamp, const QString& text)
{
    if (i < 0 || i >= _state.subtitles.size())
        return;
    SubtitleItem& cue = _state.subtitles[i];
    cue.translated = _normalizeMyanmarUnicodeText(text);
    cue.timestamp = timestamp;
    if (const auto range = _parseTimestampRange(timestamp)) {
        cue.start = range->first;
        cue.end = range->second;
    }
    _state.redraw();

    HistoryOps::saveToHistoryDetached(_state, _state.currentFileName, srtAsNumbered());
}
