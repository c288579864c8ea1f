// The burn's subtitles as pictures on a timeline: one segment per stretch in
// which the same cues are on, each picture the preview's boxes at output size,
// stacked as the preview stacks them.

#include "support/CueBuilders.h"
#include "export/core/RenderedOverlays.h"
#include "export/core/SubtitleTimeline.h"
#include "platform/core/Services.h"
#include "preview/SubtitleOverlayWidget.h"
#include "platform/core/AppFonts.h"
#include "shell/core/AppContext.h"
#include "support/TaskWait.h"

#include <QtTest>

#include <chrono>

using namespace std::chrono;

using tessaly_test::cue;

namespace {

microseconds at(double seconds)
{
    return duration_cast<microseconds>(duration<double>(seconds));
}

} // namespace

class TstSubtitleTimeline : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void segmentsFollowTheCuesOnThePicture();
    void segmentPictureIsThePreview_data();
    void segmentPictureIsThePreview();
};

void TstSubtitleTimeline::initTestCase()
{
    registerCoreServices();
    tessaly_test::awaitTask(loadBundledAppFonts());
}

void TstSubtitleTimeline::segmentsFollowTheCuesOnThePicture()
{
    const SubtitleList cues = {cue(QStringLiteral("A"), 0, 2),   cue(QStringLiteral("B"), 1, 3),
                               cue(QStringLiteral("  "), 0.5, 1), cue(QStringLiteral("empty interval"), 2.5, 2.5),
                               cue(QStringLiteral("C"), 3, 4),   cue(QStringLiteral("D, after a gap"), 5, 6)};
    const SubtitleTimeline timeline(cues, SubtitleStyle{}, QSize(1280, 720));
    const QList<SubtitleSegment>& s = timeline.segments();
    QCOMPARE(s.size(), 5);
    const QList<std::tuple<double, double, QList<int>>> expected = {
        {0, 1, {0}}, {1, 2, {0, 1}}, {2, 3, {1}}, {3, 4, {4}}, {5, 6, {5}}};
    for (qsizetype i = 0; i < s.size(); ++i) {
        QCOMPARE(s[i].start, at(std::get<0>(expected[i])));
        QCOMPARE(s[i].end, at(std::get<1>(expected[i])));
        QCOMPARE(s[i].cues, std::get<2>(expected[i]));
        QVERIFY(QRect(0, 0, 1280, 720).contains(s[i].bounds));
        const QImage picture = timeline.picture(i);
        QCOMPARE(picture.size(), s[i].bounds.size());
        QCOMPARE(picture.format(), QImage::Format_ARGB32_Premultiplied);
    }
    // Two cues on together: two boxes, one above the other, in one picture.
    const QList<PlacedSubtitleBox> boxes = timeline.boxes(1);
    QCOMPARE(boxes.size(), 2);
    QVERIFY(boxes[1].box.bottom() < boxes[0].box.top());
    QCOMPARE(s[1].bounds, (boxes[0].box | boxes[1].box).toAlignedRect());
    // A segment alone is placed as the preview places a single cue.
    QVERIFY(std::abs(timeline.boxes(0).constFirst().box.center().x() - 640) <= 0.5);
}

void TstSubtitleTimeline::segmentPictureIsThePreview_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<bool>("outline");
    QTest::newRow("1280x720") << QSize(1280, 720) << false;
    QTest::newRow("3840x2160 outline and shadow") << QSize(3840, 2160) << true;
}

void TstSubtitleTimeline::segmentPictureIsThePreview()
{
    QFETCH(QSize, frame);
    QFETCH(bool, outline);
    AppContext state;
    state.style.update([&](SubtitleStyle& style_) { style_.strokeEnabled = outline; });
    state.style.update([&](SubtitleStyle& style_) { style_.shadowEnabled = outline; });
    state.document.replaceCues({cue(QStringLiteral("An earlier cue that is still on"), 0, 3),
                       cue(QStringLiteral("မြန်မာနိုင်ငံသည်အရှေ့တောင်အာရှတွင်တည်ရှိသည်"), 1, 2)});
    const SubtitleTimeline timeline = RenderedOverlays(state.overlayParts()).subtitleTimeline(frame);
    QCOMPARE(timeline.segments().size(), 3);
    const SubtitleSegment& both = timeline.segments()[1];
    QCOMPARE(both.cues, (QList<int>{0, 1}));
    // The first drawing of a text in a process differs slightly from every
    // later one; the preview keeps its drawing, so draw once before it.
    timeline.picture(1);
    const QImage picture = timeline.picture(1).convertToFormat(QImage::Format_ARGB32);

    // The preview at 1 s on a picture of the frame's size.
    state.document.setCurrentIndex(1);
    QWidget area;
    area.resize(frame);
    SubtitleOverlayWidget preview(state.previewParts(), &area);
    preview.setPaintedRect(QRectF(QPointF(0, 0), QSizeF(frame)));
    QCOMPARE(preview.companionBoxRects().size(), 1);
    QImage shown(frame, QImage::Format_ARGB32_Premultiplied);
    shown.fill(Qt::transparent);
    area.render(&shown, QPoint(), QRegion(), QWidget::DrawChildren);
    const QImage crop = shown.copy(both.bounds).convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(picture.size(), crop.size());
    int differing = 0;
    for (int y = 0; y < crop.height(); ++y)
        for (int x = 0; x < crop.width(); ++x)
            differing += picture.pixel(x, y) != crop.pixel(x, y) ? 1 : 0;
    QCOMPARE(differing, 0);
}

QTEST_MAIN(TstSubtitleTimeline)
#include "tst_subtitle_timeline.moc"
