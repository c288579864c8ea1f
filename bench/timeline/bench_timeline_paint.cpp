// Painting the timeline, side by side with a plain QPainter drawing of the
// same boxes (fillRect and drawText of each cue's text), into the same image,
// alternating rounds, best round of each counted.
//
//   bench_timeline_paint [cues [frames]]   (default 2000 cues, 120 frames)
//
// 1. All cues in view (zoomed out over the whole list, the worst case): a
//    full repaint per frame, the play head moving. Compared with the plain
//    drawing with texts and with boxes alone.
// 2. Forty cues in view, texts shown (an editing zoom), full repaint.
// 3. Forty cues in view, a frame of playback: only the play head's two
//    strips are repainted, as the widget does while the video plays.
// Goal: a full frame well inside 16.7 ms (60 frames per second).

#include "document/core/CueRoles.h"
#include "timeline/TimelineView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QStandardItemModel>

#include <cstdio>
#include <functional>

namespace {

const QStringList kTexts{
    QStringLiteral("မင်္ဂလာပါ ခင်ဗျာ"),
    QStringLiteral("A line of dialogue that is long enough to wrap"),
    QStringLiteral("ရန်ကုန်မြို့သည်မြန်မာနိုင်ငံ၏အကြီးဆုံးမြို့ဖြစ်သည်\nကျေးဇူးတင်ပါတယ်"),
};
constexpr qint64 kSpacingMs = 1500;
constexpr QSize kSize(1600, 160);

void fillModel(QStandardItemModel& model, int count)
{
    for (int i = 0; i < count; ++i) {
        auto* item = new QStandardItem;
        item->setData(kTexts[i % kTexts.size()] + QString::number(i), CueRoles::Text);
        item->setData(qint64(i) * kSpacingMs, CueRoles::StartMs);
        item->setData(qint64(i) * kSpacingMs + (i % 5 == 0 ? 2500 : 1200), CueRoles::EndMs);  // every fifth overlaps
        model.appendRow(item);
    }
}

WaveformPeaks peaksFor(qint64 durationMs)
{
    std::vector<PeakBin> bins(size_t(durationMs / WaveformPeaks::kBinMs));
    quint32 noise = 777;
    for (size_t i = 0; i < bins.size(); ++i) {
        noise = noise * 1664525u + 1013904223u;
        const int level = int((noise >> 17) % 16000) * ((i / 200) % 4 != 0);
        bins[i] = {qint16(-level), qint16(level)};
    }
    return WaveformPeaks(std::move(bins));
}

// The same boxes drawn the plain way, one fillRect (and drawText) per cue.
void paintPlain(QImage& target, const QStandardItemModel& model, double startMs, double pixelsPerSecond,
                bool withText, const QFont& font)
{
    QPainter p(&target);
    p.fillRect(target.rect(), QColor(0x1b1e23));
    p.setFont(font);
    p.setPen(Qt::white);
    const int rows = model.rowCount();
    for (int i = 0; i < rows; ++i) {
        const QModelIndex index = model.index(i, 0);
        const double x0 = (index.data(CueRoles::StartMs).toLongLong() - startMs) * pixelsPerSecond / 1000.0;
        const double x1 = (index.data(CueRoles::EndMs).toLongLong() - startMs) * pixelsPerSecond / 1000.0;
        if (x1 < 0 || x0 > target.width())
            continue;
        const QRectF box(x0, 21, std::max(1.0, x1 - x0), target.height() - 22);
        p.fillRect(box, QColor(0x2a4664));
        if (withText)
            p.drawText(box.adjusted(4, 3, -4, 0), Qt::AlignLeft | Qt::AlignTop, index.data(CueRoles::Text).toString());
    }
}

double bestMsPerFrame(int frames, const std::function<void(int)>& frame)
{
    double best = 1e18;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < frames; ++i)
            frame(i);
        best = std::min(best, clock.nsecsElapsed() / 1e6 / frames);
    }
    return best;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const int cues = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 2000;
    const int frames = argc > 2 ? std::max(1, QByteArray(argv[2]).toInt()) : 120;
    QFont font;
    font.setFamilies({QStringLiteral("Pyidaungsu"), QStringLiteral("Noto Sans Myanmar")});
    font.setPointSize(10);

    QStandardItemModel model;
    fillModel(model, cues);
    const qint64 spanMs = qint64(cues) * kSpacingMs + 3000;
    TimelineView view;
    view.setFont(font);
    view.resize(kSize);
    view.setModel(&model);
    view.setPeaks(peaksFor(spanMs));
    QImage target(kSize, QImage::Format_ARGB32_Premultiplied);

    // 1. Everything in view.
    view.setPixelsPerSecond(kSize.width() * 1000.0 / double(spanMs));
    view.setVisibleStartMs(0);
    const double allPps = view.pixelsPerSecond();
    view.render(&target);  // warm up: texts elided and laid out once
    const double allView = bestMsPerFrame(frames, [&](int i) {
        view.setPlayhead(qint64(i) * spanMs / frames);
        view.render(&target);
    });
    const double allPlainText = bestMsPerFrame(frames, [&](int) { paintPlain(target, model, 0, allPps, true, font); });
    const double allPlainBoxes = bestMsPerFrame(frames, [&](int) { paintPlain(target, model, 0, allPps, false, font); });
    std::printf("%d cues in view, full frame %dx%d: view %.2f ms (%.0f fps), plain boxes+text %.2f ms (ratio %.2f), "
                "plain boxes only %.2f ms (ratio %.2f)\n",
                cues, kSize.width(), kSize.height(), allView, 1000.0 / allView, allPlainText, allView / allPlainText,
                allPlainBoxes, allView / allPlainBoxes);

    // 2. Forty cues in view, texts shown.
    const double editPps = kSize.width() * 1000.0 / (40.0 * kSpacingMs);
    const double editStart = double(cues / 2) * kSpacingMs;
    view.setPixelsPerSecond(editPps);
    view.setVisibleStartMs(editStart);
    view.render(&target);
    const double editView = bestMsPerFrame(frames, [&](int i) {
        view.setPlayhead(qint64(editStart) + qint64(i) * 40 * kSpacingMs / frames);
        view.render(&target);
    });
    const double editPlain = bestMsPerFrame(frames, [&](int) { paintPlain(target, model, editStart, editPps, true, font); });
    std::printf("40 cues in view with texts, full frame: view %.2f ms (%.0f fps), plain boxes+text %.2f ms, ratio %.2f\n",
                editView, 1000.0 / editView, editPlain, editView / editPlain);

    // 3. A playback frame at that zoom: the two strips the play head leaves and enters.
    const double stripView = bestMsPerFrame(frames, [&](int i) {
        const qint64 was = view.playhead();
        const qint64 now = qint64(editStart) + qint64(i) * 40 * kSpacingMs / frames;
        view.setPlayhead(now);
        QRegion strips;
        for (const qint64 t : {was, now})
            strips += QRect(int(view.xForTime(double(t))) - 6, 0, 13, kSize.height());
        view.render(&target, QPoint(), strips);
    });
    std::printf("40 cues in view, playback frame (two play-head strips): view %.3f ms, vs its full frame ratio %.3f\n",
                stripView, stripView / editView);

    const bool met = allView < 16.7 && editView < 16.7;
    std::printf("%s\n", met ? "full frames within 16.7 ms" : "GOAL MISSED: a full frame takes longer than 16.7 ms");
    return met ? 0 : 1;
}
