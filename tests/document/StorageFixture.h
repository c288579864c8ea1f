#pragma once
// Documents for the storage tests: Burmese and Latin text, per-cue placement
// on some cues, and a version number inside the text so a recovered copy can
// be matched to the exact version that was written.

#include "document/core/SubtitleFormat.h"
#include "document/core/SubtitleItem.h"

#include <QFile>
#include <QStringList>

#include <sys/stat.h>

namespace storage_fixture {

inline const QStringList& lines()
{
    static const QStringList texts{
        QStringLiteral("မင်္ဂလာပါ ကျောင်းသားများ"),
        QStringLiteral("Where are you going tonight?"),
        QStringLiteral("ကျေးဇူးတင်ပါတယ်\nနောက်မှ တွေ့မယ်"),
        QStringLiteral("The မြန်မာ people say \"hello\"."),
        QStringLiteral("သူတို့ နေရာမှာ ရှိတယ်"),
    };
    return texts;
}

// Version `version` of a document of about `cues` cues (the count changes with
// the version too, so a mix of two versions cannot pass as one).
inline SubtitleList makeDocument(int cues, int version)
{
    SubtitleList list;
    const int count = cues + version % 7;
    list.reserve(count);
    for (int i = 0; i < count; ++i) {
        const Duration start{qint64(i) * 2'500'000 + 1};
        SubtitleItem cue;
        cue.start = start;
        cue.end = start + Duration{2'000'000 + i % 3};
        cue.sourceText = lines()[i % lines().size()];
        cue.translated = cue.sourceText + QStringLiteral(" v") + QString::number(version);
        if (i % 4 == 1)
            cue.customPosition = QPointF(0.1 * (i % 10), 1.0 / 3.0);
        if (i % 5 == 2)
            cue.customFontSize = 18.5 + i % 4;
        if (i % 6 == 3)
            cue.customBoxWidth = 0.1 + 0.2;
        if (i % 7 == 4)
            cue.cueSettings = QStringLiteral("align:start line:10%");
        list.append(cue);
    }
    return list;
}

// The version written into a document by makeDocument(); -1 if there is none.
inline int versionOf(const SubtitleList& list)
{
    if (list.isEmpty())
        return -1;
    const QString& text = list.first().translated;
    bool ok = false;
    const int version = text.mid(text.lastIndexOf(QStringLiteral(" v")) + 2).toInt(&ok);
    return ok ? version : -1;
}

inline bool sameCue(const SubtitleItem& a, const SubtitleItem& b)
{
    return a.cueSettings == b.cueSettings && a.sourceText == b.sourceText
        && a.translated == b.translated && a.start == b.start && a.end == b.end
        && a.customPosition == b.customPosition && a.customFontSize == b.customFontSize
        && a.customBoxWidth == b.customBoxWidth;
}

// Index of the first cue that differs, or -1 when the lists are equal.
inline qsizetype firstDifference(const SubtitleList& a, const SubtitleList& b)
{
    for (qsizetype i = 0; i < qMin(a.size(), b.size()); ++i) {
        if (!sameCue(a[i], b[i]))
            return i;
    }
    return a.size() == b.size() ? -1 : qMin(a.size(), b.size());
}

inline int modeOf(const QString& path)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return int(st.st_mode & 07777);
}

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

}  // namespace storage_fixture
