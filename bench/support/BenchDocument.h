#pragma once
// The document the benchmarks measure with: Burmese and Latin lines, some
// on two lines, every fourth cue placed on its own, 2.5 s apart.

#include "document/core/SubtitleFormat.h"
#include "document/core/SubtitleItem.h"

#include <QPointF>
#include <QStringList>

inline SubtitleList benchDocument(int cues)
{
    const QStringList lines{QStringLiteral("မင်္ဂလာပါ ကျောင်းသားများ"), QStringLiteral("Where are you going tonight?"),
                            QStringLiteral("ကျေးဇူးတင်ပါတယ်\nနောက်မှ တွေ့မယ်"),
                            QStringLiteral("The မြန်မာ people say hello.")};
    SubtitleList list;
    list.reserve(cues);
    for (int i = 0; i < cues; ++i) {
        SubtitleItem cue;
        cue.start = Duration{qint64(i) * 2'500'000};
        cue.end = cue.start + Duration{2'000'000};
        cue.sourceText = lines[i % lines.size()];
        cue.translated = cue.sourceText;
        if (i % 4 == 1)
            cue.customPosition = QPointF(0.5, 0.8);
        list.append(cue);
    }
    return list;
}
