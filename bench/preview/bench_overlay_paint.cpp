// Subtitle overlay benchmark.
// 1. A drag of the subtitle box (outline and shadow on, 1280 x 720): each
//    step moves the box and paints the overlay, which reuses its kept drawing;
//    side by side with laying out and drawing the box afresh for every paint
//    (what each paint did before the drawing was kept).
// 2. The burn's subtitle timeline for N Burmese/Latin cues at 1920 x 1080:
//    measuring every cue, then drawing every segment picture one at a time.
//
// Usage: bench_overlay_paint [cues]   (default 2000)

#include "export/core/SubtitleTimeline.h"
#include "platform/core/Services.h"
#include "preview/SubtitleOverlayWidget.h"
#include "preview/core/SubtitleOverlayController.h"
#include "platform/core/AppFonts.h"
#include "shell/core/AppContext.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPainter>

#include <QCoro/QCoroTask>

#include <chrono>
#include <cstdio>

using namespace std::chrono;

namespace {

// Three cue texts cycled by cue index, mixing Burmese and Latin script; the third holds a line
// break, so its box is laid out on two lines.
const QStringList kTexts{
    QStringLiteral("မြန်မာနိုင်ငံသည်အရှေ့တောင်အာရှတွင်တည်ရှိသည်"),
    QStringLiteral("A line of dialogue that is long enough to wrap"),
    QStringLiteral("ရန်ကုန်မြို့သည်မြန်မာနိုင်ငံ၏အကြီးဆုံးမြို့ဖြစ်သည်\nကျေးဇူးတင်ပါတယ်"),
};

// Cue i starts at i × 1500 ms and lasts 1200 ms, or 2500 ms when i is a multiple of five. For
// example, cue 0 ends at 2500 ms, after cue 1 starts at 1500 ms. The index is appended to each
// text, so no two cues share a text. An n of zero or less gives an empty list.
SubtitleList makeCues(int n)
{
    SubtitleList cues;
    for (int i = 0; i < n; ++i) {
        SubtitleItem c;
        c.translated = kTexts[i % kTexts.size()] + QString::number(i);
        c.start = milliseconds(i * 1500);
        c.end = milliseconds(i * 1500 + (i % 5 == 0 ? 2500 : 1200));  // every fifth overlaps the next
        cues.append(c);
    }
    return cues;
}

// Turns a total in nanoseconds into milliseconds per step; for example, 120,000,000 ns over 60
// steps gives 2.00 ms.
double perStepMs(qint64 ns, int steps)
{
    return double(ns) / 1e6 / steps;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // The first argument sets the timeline's cue count; without one it is 2000.
    const int cueCount = argc > 1 ? QByteArray(argv[1]).toInt() : 2000;
    registerCoreServices();
    // Blocks until the bundled fonts are loaded, so every layout below measures with the same
    // fonts.
    QCoro::waitFor(loadBundledAppFonts());

    AppContext state;
    state.style.update([&](SubtitleStyle& style_) { style_.strokeEnabled = true; });
    state.style.update([&](SubtitleStyle& style_) { style_.shadowEnabled = true; });
    state.document.replaceCues(makeCues(3));
    // The current cue is the third, two-line text, so the dragged box has two lines with outline
    // and shadow.
    state.document.setCurrentIndex(2);
    QWidget picture;
    picture.resize(1280, 720);
    SubtitleOverlayWidget overlay(state.previewParts(), &picture);
    overlay.setPaintedRect(QRectF(0, 0, 1280, 720));
    QImage target(picture.size(), QImage::Format_ARGB32_Premultiplied);
    // Paints once before the timer starts, so the timed loop measures only the paints that reuse
    // this drawing.
    overlay.render(&target);  // first drawing, kept

    constexpr int steps = 60;
    SubtitleOverlayController controller(state.document, state.style);
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < steps; ++i) {
        // Moves the box by 0.005 of the picture's width per step, from 0.3 to 0.595 at step 59;
        // sync and render then repaint it.
        controller.setActiveSubtitlePosition(QPointF(0.3 + i * 0.005, 0.6));
        overlay.sync();
        overlay.render(&target);
    }
    const qint64 kept = timer.nsecsElapsed();

    // Builds the request once, outside the loop, from the same cue and style, so each fresh step
    // pays only for layOut and draw.
    const auto boxRequest = SubtitleScene::boxRequestFor(controller.styleSettings(), QRectF(0, 0, 1280, 720),
                                             state.document.cues()[2].translated, 16, 0);
    timer.restart();
    for (int i = 0; i < steps; ++i) {
        const SubtitleBoxLayout layout = SubtitleBoxCache::layOut(boxRequest);
        QPainter p(&target);
        // A new painter each step, with the image shifted one pixel per step.
        p.drawImage(QPointF(10 + i, 300), SubtitleBoxCache::draw(boxRequest, layout, 1.0));
    }
    const qint64 fresh = timer.nsecsElapsed();
    std::printf("drag step, outline+shadow, 1280x720: kept drawing %.2f ms, drawn afresh %.2f ms, ratio %.3f\n",
                perStepMs(kept, steps), perStepMs(fresh, steps), double(kept) / double(fresh));

    {
        const QString text = kTexts[2];
        // The variants run through plain, stroke only, shadow only, and both.
        for (int variant = 0; variant < 4; ++variant) {
            SubtitleStyle st;
            st.strokeEnabled = variant == 1 || variant == 3;
            st.shadowEnabled = variant >= 2;
            const auto sp = SubtitleScene::boxRequestFor(st, QRectF(0, 0, 1920, 1080), text, 16, 0);
            QElapsedTimer t;
            t.start();
            const SubtitleBoxLayout l = SubtitleBoxCache::layOut(sp);
            const qint64 lay = t.nsecsElapsed();
            t.restart();
            // Draws five times and divides the total by 5e6 to report milliseconds per draw.
            for (int i = 0; i < 5; ++i)
                SubtitleBoxCache::draw(sp, l, 1.0);
            std::printf("variant stroke=%d shadow=%d: layout %.2f ms, draw %.2f ms\n", st.strokeEnabled, st.shadowEnabled, lay / 1e6, t.nsecsElapsed() / 5e6);
        }
    }
    const SubtitleList cues = makeCues(cueCount);
    SubtitleStyle style;
    style.strokeEnabled = true;
    timer.restart();
    // Constructing the timeline measures every cue, so this time is the measuring cost.
    const SubtitleTimeline timeline(cues, style, QSize(1920, 1080));
    const qint64 measured = timer.nsecsElapsed();
    timer.restart();
    qint64 pixels = 0;
    // Each picture is drawn on its own; adding up their sizes in bytes gives the MB figure in the
    // report.
    for (qsizetype i = 0; i < timeline.segments().size(); ++i)
        pixels += qint64(timeline.picture(i).sizeInBytes());
    const qint64 drawn = timer.nsecsElapsed();
    std::printf("timeline, %d cues at 1920x1080: %lld segments, measuring %.1f ms (%.2f ms/cue), "
                "drawing %.1f ms (%.2f ms/segment), %.1f MB of pictures drawn one at a time\n",
                cueCount, qlonglong(timeline.segments().size()), measured / 1e6, measured / 1e6 / cueCount,
                drawn / 1e6, drawn / 1e6 / std::max<qsizetype>(1, timeline.segments().size()), pixels / 1048576.0);
    return 0;
}
