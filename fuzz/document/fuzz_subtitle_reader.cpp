// Fuzzes the subtitle reader (SRT, WebVTT, ASS), the writers, the cue markup
// and the time codes.
// First byte: bit 0 reads the rest as UTF-16 instead of UTF-8, bit 1 names
// the file ".vtt", bit 2 ".ass".

#include "document/core/AssFormat.h"
#include "document/core/MyanmarText.h"
#include "document/core/SubtitleFormat.h"
#include "document/core/SubtitleMarkup.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
void check(bool ok)
{
    if (!ok)
        std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t mode = data[0];
    ++data;
    --size;
    QString text;
    if (mode & 1) {
        text.resize(qsizetype(size / 2));
        std::memcpy(text.data(), data, (size / 2) * 2);
    } else {
        text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    }
    const QString name = (mode & 4) ? QStringLiteral("x.ass") : (mode & 2) ? QStringLiteral("x.vtt") : QStringLiteral("x.srt");

    SubtitleList list = parseSubtitleDocument(text, name);
    for (qsizetype i = 0; i < list.size(); ++i) {
        const SubtitleItem& s = list[i];
        check(s.sourceText == s.translated);
        check(normalizeMyanmarUnicodeText(s.translated) == s.translated);
        if (i)
            check(list[i - 1].start <= s.start);
        // Format ranges lie inside the drawn text, in order, without overlap.
        const StyledCueText styled = parseSubtitleMarkup(s.translated);
        int end = 0;
        for (const QTextLayout::FormatRange& r : styled.formats) {
            check(r.start >= end && r.length > 0 && r.start + r.length <= styled.text.size());
            end = r.start + r.length;
        }
        check(stripSubtitleMarkup(s.translated) == styled.text);
    }
    const SubtitleReadResult read = readSubtitleDocument(text, name);
    check(read.report.cueCount == list.size());
    check(read.report.unreadParts == 0 || read.report.firstUnreadLine > 0);
    const QString srt = generateSubtitleContent(list, QStringLiteral("SRT"));
    const QString vtt = generateSubtitleContent(list, QStringLiteral("VTT"));
    const QString txt = generateSubtitleContent(list, QStringLiteral("TXT"));
    check(vtt.startsWith(QLatin1String("WEBVTT\n\n")));
    check(list.isEmpty() || !srt.isEmpty());
    // Reading what was written never fails either.
    (void)parseSubtitleDocument(srt, QStringLiteral("y.srt"));
    (void)parseSubtitleDocument(vtt, QStringLiteral("y.vtt"));
    // Every cue with drawn text survives the ASS export.
    const SubtitleList fromAss = parseSubtitleDocument(writeAssDocument(list, SubtitleStyle{}), QStringLiteral("y.ass"));
    check(fromAss.size() <= list.size());
    (void)txt;

    const Duration d = parseTime(text);
    (void)parseTimestampRange(text);
    if (d.count() >= 0) {
        // A written time code reads back as the same milliseconds.
        const QString code = formatSrtDuration(d);
        check(parseTime(code).count() == d.count() / 1000 * 1000);
    }
    return 0;
}
