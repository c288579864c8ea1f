// The cue images of a video export: when they are needed, their sizes on the
// output frame, skipped cues, the logo width, the frame size sources, and a
// cue image compared pixel for pixel with the live preview's drawing.

#include "support/CueBuilders.h"
#include "export/core/RenderedOverlays.h"
#include "platform/QtVideoPlayer.h"
#include "platform/core/Services.h"
#include "preview/SubtitleOverlayWidget.h"
#include "preview/core/SubtitleBoxRenderer.h"
#include "platform/core/AppFonts.h"
#include "shell/core/AppContext.h"
#include "support/TaskWait.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>
#include <functional>

using namespace std::chrono;
using tessaly_test::awaitTask;

using tessaly_test::cue;

namespace {

// Burmese: "Mingalaba"
const QString kMyanmar = QString::fromUtf8("\xe1\x80\x99\xe1\x80\x84\xe1\x80\xba\xe1\x80\xb9\xe1\x80\x82\xe1\x80\x9c"
                                           "\xe1\x80\xac\xe1\x80\x95\xe1\x80\xab");

using StateSetup = std::function<void(AppContext&)>;

// Pixels that differ between two images of the same size (any channel).
int differingPixels(const QImage& a, const QImage& b, int* maxDelta)
{
    // Counts pixels whose largest channel difference, alpha included, is above zero, and reports
    // the largest such difference through maxDelta. a and b must be the same size, since only a's
    // width and height bound the loops.
    int n = 0;
    *maxDelta = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            // Takes the worst of the four channels, so a pixel that differs only in alpha still
            // counts. Two pixels with deltas 0 and 4 give n = 1 and maxDelta = 4.
            const int d = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                    std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
            if (d > 0)
                ++n;
            *maxDelta = std::max(*maxDelta, d);
        }
    }
    return n;
}

} // namespace

// Registers the std::function alias with Qt's meta-type system, so QTest::addColumn and QFETCH can
// carry one setup lambda per data row.
Q_DECLARE_METATYPE(StateSetup)

class TstRenderedOverlays : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void needsImages_data();
    void needsImages();
    void exportMetricsOnTheFrame_data();
    void exportMetricsOnTheFrame();
    void imagePlacementAndSize();
    void skippedCuesKeepTheirIds();
    void perCueValuesFollowTheMoveAllRule();
    void logoSize_data();
    void logoSize();
    void frameSizeSources();
    void complexWatermarkIsDrawnAsImage();
    void cueImageEqualsThePreview_data();
    void cueImageEqualsThePreview();

private:
    // Lives for the whole run and holds the generated clip and the junk file used by
    // frameSizeSources.
    QTemporaryDir _dir;
    QString _clip;
};

// Runs once before the tests. It registers core services and the Qt video player factory, waits
// for the bundled fonts, then calls ffmpeg from the PATH to encode a 1-second, 25 fps, 320x180
// solid-colour H.264 clip. The tests that read a real video depend on this file, and a missing
// ffmpeg fails here.
void TstRenderedOverlays::initTestCase()
{
    registerCoreServices();
    Services::setVideoPlayers(std::make_shared<QtVideoPlayerFactory>());
    awaitTask(loadBundledAppFonts());
    QVERIFY(_dir.isValid());
    _clip = _dir.filePath(QStringLiteral("clip.mp4"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                            "color=c=0x336699:size=320x180:rate=25:duration=1", "-c:v", "libx264",
                                            "-preset", "ultrafast", "-pix_fmt", "yuv420p", _clip});
    // Allows up to 60 seconds for encoding before the run is failed.
    QVERIFY(ffmpeg.waitForFinished(60000));
    QCOMPARE(ffmpeg.exitCode(), 0);
}

// Each row builds a project state and says whether export must fall back to drawn cue images.
// Plain text, Myanmar text alone, and per-cue values under move-all stay on the text path. A named
// font, a fixed box width, emoji, outline, shadow, or per-cue values with move-all off call for
// images.
void TstRenderedOverlays::needsImages_data()
{
    QTest::addColumn<StateSetup>("setup");
    QTest::addColumn<bool>("needed");
    const auto plain = [](AppContext& s) { s.document.replaceCues({cue(QStringLiteral("Hello"), 0, 1)}); };
    QTest::newRow("plain style") << StateSetup(plain) << false;
    QTest::newRow("Myanmar text alone") << StateSetup([](AppContext& s) {
        s.document.replaceCues({cue(kMyanmar, 0, 1)});
    }) << false;
    QTest::newRow("custom font") << StateSetup([plain](AppContext& s) {
        plain(s);
        s.style.update([&](SubtitleStyle& style_) { style_.fontFamily = QStringLiteral("Custom Font"); });
    }) << true;
    QTest::newRow("fixed box width") << StateSetup([plain](AppContext& s) {
        plain(s);
        s.style.update([&](SubtitleStyle& style_) { style_.boxWidth = 0.5; });
    }) << true;
    QTest::newRow("emoji U+1F600") << StateSetup([](AppContext& s) {
        s.document.replaceCues({cue(QStringLiteral("ok ") + QString::fromUcs4(U"\U0001F600"), 0, 1)});
    }) << true;
    QTest::newRow("emoji U+2600") << StateSetup([](AppContext& s) {
        s.document.replaceCues({cue(QString::fromUcs4(U"sun \u2600"), 0, 1)});
    }) << true;
    QTest::newRow("variation selector U+FE0F") << StateSetup([](AppContext& s) {
        s.document.replaceCues({cue(QString::fromUcs4(U"x\uFE0F"), 0, 1)});
    }) << true;
    // Boundary row. U+25FF is one below the U+2600 of the row above, and U+1EFFF lies below the
    // U+1F600 row; neither is expected to count as emoji.
    QTest::newRow("just below the emoji ranges") << StateSetup([](AppContext& s) {
        s.document.replaceCues({cue(QString::fromUcs4(U"\u25FF \U0001EFFF"), 0, 1)});
    }) << false;
    // Move-all is left at its starting value here, yet a per-cue width alone still asks for
    // images. This differs from the per-cue position and font size row further down.
    QTest::newRow("per-cue width, move-all on") << StateSetup([](AppContext& s) {
        s.document.replaceCues({cue(QStringLiteral("a"), 0, 1)});
        { SubtitleItem cue_ = s.document.cue(0); cue_.customBoxWidth = 0.3; s.document.setCue(0, cue_); }
    }) << true;
    QTest::newRow("outline") << StateSetup([plain](AppContext& s) {
        plain(s);
        s.style.update([&](SubtitleStyle& style_) { style_.strokeEnabled = true; });
    }) << true;
    QTest::newRow("shadow") << StateSetup([plain](AppContext& s) {
        plain(s);
        s.style.update([&](SubtitleStyle& style_) { style_.shadowEnabled = true; });
    }) << true;
    // A position and a font size set on the cue are expected to change nothing while move-all
    // stays on, because the cue is then drawn with the global values.
    QTest::newRow("per-cue position, move-all on") << StateSetup([plain](AppContext& s) {
        plain(s);
        { SubtitleItem cue_ = s.document.cue(0); cue_.customPosition = QPointF(0.2, 0.2); s.document.setCue(0, cue_); }
        { SubtitleItem cue_ = s.document.cue(0); cue_.customFontSize = 30; s.document.setCue(0, cue_); }
    }) << false;
    QTest::newRow("per-cue position, move-all off") << StateSetup([plain](AppContext& s) {
        plain(s);
        s.style.update([&](SubtitleStyle& style_) { style_.moveAll = false; });
        { SubtitleItem cue_ = s.document.cue(0); cue_.customPosition = QPointF(0.2, 0.2); s.document.setCue(0, cue_); }
    }) << true;
    QTest::newRow("per-cue size, move-all off") << StateSetup([plain](AppContext& s) {
        plain(s);
        s.style.update([&](SubtitleStyle& style_) { style_.moveAll = false; });
        { SubtitleItem cue_ = s.document.cue(0); cue_.customFontSize = 20; s.document.setCue(0, cue_); }
    }) << true;
    // Turning move-all off by itself is not enough; images are needed only once some cue carries
    // its own value.
    QTest::newRow("move-all off, nothing per cue") << StateSetup([plain](AppContext& s) {
        plain(s);
        s.style.update([&](SubtitleStyle& style_) { style_.moveAll = false; });
    }) << false;
}

// A fresh AppContext per row keeps the rows independent.
void TstRenderedOverlays::needsImages()
{
    QFETCH(StateSetup, setup);
    QFETCH(bool, needed);
    AppContext state;
    setup(state);
    QCOMPARE(RenderedOverlays(state.overlayParts()).needsRenderedSubtitleImages(), needed);
}

void TstRenderedOverlays::exportMetricsOnTheFrame_data()
{
    QTest::addColumn<QSizeF>("frame");
    QTest::addColumn<double>("fontSize");
    QTest::addColumn<bool>("myanmar");
    QTest::addColumn<double>("strokeWidth");
    QTest::addColumn<double>("s");
    QTest::addColumn<double>("k");
    QTest::addColumn<double>("f");
    QTest::addColumn<double>("margin");
    QTest::addColumn<double>("hp");
    QTest::addColumn<double>("vp");
    QTest::addColumn<double>("pen");

    // On 1920x1080 with s = 3: font 16 x 3 = 48, margin 6 x 3 = 18, paddings 14 x 3 = 42 and 7 x 3
    // = 21, pen 2 x 3 = 6.
    QTest::newRow("1920x1080") << QSizeF(1920, 1080) << 16.0 << false << 2.0 << 3.0 << 3.0 << 48.0 << 18.0 << 42.0
                               << 21.0 << 6.0;
    // Only the vertical padding changes for Myanmar text: 33 instead of 21, that is 11 x 3.
    QTest::newRow("1920x1080 Myanmar") << QSizeF(1920, 1080) << 16.0 << true << 2.0 << 3.0 << 3.0 << 48.0 << 18.0
                                       << 42.0 << 33.0 << 6.0;
    // The preview's numbers at every size: outline and shadow stop with s.
    QTest::newRow("3840x2160: s and k stop at 3") << QSizeF(3840, 2160) << 16.0 << false << 2.0 << 3.0 << 3.0
                                                  << 96.0 << 18.0 << 42.0 << 21.0 << 6.0;
    // At s = 1 nothing is scaled, so font size 6 comes out as 6 px.
    QTest::newRow("640x360 size 6 stays 6 px") << QSizeF(640, 360) << 6.0 << false << 2.0 << 1.0 << 1.0 << 6.0
                                               << 6.0 << 14.0 << 7.0 << 2.0;
    // Stroke 20 times 3 would be 60, but the expected pen is 36, so the pen width is limited. The
    // 4320-line row shows that the limit does not grow with the frame.
    QTest::newRow("stroke 20 at 1080 lines: 36") << QSizeF(1920, 1080) << 16.0 << false << 20.0 << 3.0 << 3.0
                                                 << 48.0 << 18.0 << 42.0 << 21.0 << 36.0;
    QTest::newRow("stroke 20 at 4320 lines: 36") << QSizeF(7680, 4320) << 16.0 << false << 20.0 << 3.0 << 3.0
                                                 << 192.0 << 18.0 << 42.0 << 21.0 << 36.0;
    // On 160x90 the scale is 0.25, so stroke 0.1 would give 0.025 px; the expected 0.5 is a lower
    // bound on the pen.
    QTest::newRow("stroke 0.1 on a small frame: 0.5") << QSizeF(160, 90) << 16.0 << false << 0.1 << 0.25 << 0.25
                                                      << 6.0 << 1.5 << 3.5 << 1.75 << 0.5;
}

// Calls exportMetrics twice. The first call has outline on, shadow off and no width fraction; it
// checks every derived number and that no width is requested. The second call has a full-width
// fraction, shadow offsets (-3, 1) and outline off. The outline extent must be k times the stroke
// width in the first call and k times 3, the size of the -3 offset, in the second.
void TstRenderedOverlays::exportMetricsOnTheFrame()
{
    QFETCH(QSizeF, frame);
    QFETCH(double, fontSize);
    QFETCH(bool, myanmar);
    QFETCH(double, strokeWidth);
    const ExportSubtitleMetrics m =
        RenderedOverlays::exportMetrics(frame, fontSize, 0, myanmar, true, strokeWidth, false, 0, 0);
    QTEST(m.scale, "s");
    QTEST(m.outlineScale, "k");
    QTEST(m.fontSize, "f");
    QTEST(m.margin, "margin");
    QTEST(m.horizontalPadding, "hp");
    QTEST(m.verticalPadding, "vp");
    QTEST(m.strokeWidth, "pen");
    QCOMPARE(m.outlineExtent, m.outlineScale * strokeWidth);
    QVERIFY(!m.requestedWidth);

    // Shadow offsets count like the outline; a width fraction is kept inside the margins.
    const ExportSubtitleMetrics shadow =
        RenderedOverlays::exportMetrics(frame, fontSize, 1.0, myanmar, false, strokeWidth, true, -3, 1);
    QCOMPARE(shadow.outlineExtent, shadow.outlineScale * 3);
    // A fraction of 1.0 on 1920 with an 18 px margin requests 1920 - 36 = 1884 px.
    QCOMPARE(*shadow.requestedWidth, frame.width() - 2 * shadow.margin);
}

// Checks placeBox alone, then drawSubtitleOverlayImage with a 400 px box. The image size is the
// layout box rounded up, and the top-left follows the anchor with y rounded to a whole pixel.
// Anchors at the corners are pushed back inside by the 18 px margin.
void TstRenderedOverlays::imagePlacementAndSize()
{
    // The placement rule on its own: a 400 x 80 box at (0.5, 0.82) on 1920 x 1080.
    const QPointF at = SubtitleBoxRenderer::placeBox(QRectF(0, 0, 1920, 1080), {0.5, 0.82}, {400, 80}, 18);
    // The anchor gives the box centre: x = 0.5 x 1920 - 400 / 2 = 760 and y = 0.82 x 1080 - 80 / 2
    // = 845.6. placeBox leaves y unrounded, hence the fuzzy compare.
    QCOMPARE(at.x(), 760.0);
    QVERIFY(qFuzzyCompare(at.y(), 845.6));

    AppContext state;
    RenderedOverlays renderer(state.overlayParts());
    SubtitleOverlayImageRequest r;
    r.id = QStringLiteral("s_0");
    r.text = QStringLiteral("Placement check");
    r.start = 1s;
    r.end = 2s;
    r.frameSize = QSizeF(1920, 1080);
    // Chosen so the layout width comes back as exactly 400.0, the same box as the placeBox case
    // above.
    r.boxWidthFraction = 400.0 / 1920.0;  // a 400-pixel box
    const auto drawn = renderer.drawSubtitleOverlayImage(r);
    QVERIFY(drawn);
    QCOMPARE(drawn->layout.boxWidth, 400.0);
    QCOMPARE(drawn->image.width(), int(std::ceil(drawn->layout.boxWidth)));
    QCOMPARE(drawn->image.height(), int(std::ceil(drawn->layout.boxHeight)));
    QCOMPARE(drawn->position.x(), 760.0);
    // Placed on whole pixels, like the preview's box.
    QCOMPARE(drawn->position.y(), std::round(1080 * 0.82 - drawn->layout.boxHeight / 2));
    // The box background covers the image; the yellow text is inside it.
    QCOMPARE(qAlpha(drawn->image.pixel(1, 1)), 153);

    // Pushed back inside with the margin near the edges.
    r.anchor = QPointF(1, 1);
    const auto corner = renderer.drawSubtitleOverlayImage(r);
    // Anchor (1, 1) would push the box past the right edge, so it is clamped to x = 1920 - 400 -
    // 18 = 1502. The bottom is clamped likewise to 1080 minus the box height minus 18, rounded.
    QCOMPARE(corner->position.x(), 1920 - 400 - 18.0);
    QCOMPARE(corner->position.y(), std::round(1080 - corner->layout.boxHeight - 18));
    r.anchor = QPointF(0, 0);
    QCOMPARE(renderer.drawSubtitleOverlayImage(r)->position, QPointF(18, 18));
}

// Four cues go in. The blank cue and the zero-length cue produce no image, and the kept images
// keep the id of their cue index (s_0 and s_3) instead of being renumbered. Outline is on so that
// images are needed at all.
void TstRenderedOverlays::skippedCuesKeepTheirIds()
{
    QTemporaryDir folder;
    AppContext state;
    state.style.update([&](SubtitleStyle& style_) { style_.strokeEnabled = true; });
    state.document.replaceCues({cue(QStringLiteral("first"), 0.25, 1.5), cue(QStringLiteral("   "), 2, 3),
                       cue(QStringLiteral("same start and end"), 4, 4), cue(QStringLiteral("last"), 5.0004, 6.9996)});
    // Left over from an earlier export: overwritten, not appended to.
    QFile stale(folder.filePath(QStringLiteral("overlay_s_0.png")));
    // A file named like the first cue's image is placed in the folder first, to see what the
    // builds do to it.
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write("old");
    stale.close();

    // Within the memory budget the pictures stay in memory and no file is written.
    const RenderedOverlayBundle bundle = awaitTask(RenderedOverlays(state.overlayParts()).buildRenderedSubtitleOverlays(folder.path()));
    // Only "first" and "last" survive: the whitespace-only cue and the cue starting and ending at
    // 4 s are dropped.
    QCOMPARE(bundle.overlays.size(), 2);
    QVERIFY(bundle.overlays[0].imagePath.isEmpty() && bundle.overlays[1].imagePath.isEmpty());
    // The folder still holds only the stale file, so the in-memory build wrote nothing to disk.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{QStringLiteral("overlay_s_0.png")});
    // Past it, each picture goes to its own file, named after its cue.
    const qsizetype firstPicture = bundle.overlays[0].png.size();
    const RenderedOverlayBundle written = awaitTask(
        RenderedOverlays(state.overlayParts()).buildRenderedSubtitleOverlays(folder.path(), std::nullopt, firstPicture));
    // The first image stays in memory with no path. The second has no bytes in memory and a path
    // named after its id, and its decoded pixels match the in-memory build.
    QVERIFY(!written.overlays[0].png.isEmpty() && written.overlays[0].imagePath.isEmpty());
    QVERIFY(written.overlays[1].png.isEmpty());
    QCOMPARE(written.overlays[1].imagePath, folder.filePath(QStringLiteral("overlay_s_3.png")));
    QCOMPARE(QImage(written.overlays[1].imagePath), QImage::fromData(bundle.overlays[1].png));
    // The listing shows only the stale file and the newly written overlay_s_3.png.
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files),
             (QStringList{QStringLiteral("overlay_s_0.png"), QStringLiteral("overlay_s_3.png")}));
    QCOMPARE(bundle.overlays[0].text, QStringLiteral("first"));
    QCOMPARE(bundle.overlays[0].start, 0.25);
    QCOMPARE(bundle.overlays[0].end, 1.5);
    // Whole milliseconds.
    QCOMPARE(bundle.overlays[1].start, 5.0);
    // 6.9996 s becomes 6.999, so the end is cut down to whole milliseconds, not rounded to the
    // nearest one.
    QCOMPARE(bundle.overlays[1].end, 6.999);
    // No video: sized for 1080 x 1920, the image as large as its box only.
    const QImage image = QImage::fromData(bundle.overlays[0].png);
    QVERIFY(!image.isNull());
    // With no video the frame falls back to 1080 wide by 1920 high. The image must be narrower
    // than that, and the box x must stay inside the 18 px margins with one pixel of slack for
    // rounding.
    QVERIFY(image.width() < 1080 && image.height() < 400);
    QVERIFY(bundle.overlays[0].x >= 18 && bundle.overlays[0].x + image.width() <= 1080 - 18 + 1);
    // The box centre is expected within a pixel of 0.82 x 1920 = 1574.4.
    QVERIFY(qAbs(bundle.overlays[0].y + image.height() / 2.0 - 1920 * 0.82) <= 1);
    // No logo or watermark is enabled yet, so neither optional value is set.
    QVERIFY(!bundle.logoWidth);
    QVERIFY(!bundle.watermarkImagePath);

    // Nothing calls for images: none are drawn, but the logo width is still given.
    state.style.update([&](SubtitleStyle& style_) { style_.strokeEnabled = false; });
    state.overlays.updateLogo([&](LogoSettings& logo_) { logo_.enabled = true; });
    state.overlays.updateLogo([&](LogoSettings& logo_) { logo_.path = folder.filePath(QStringLiteral("logo.png")); });
    const RenderedOverlayBundle plain = awaitTask(RenderedOverlays(state.overlayParts()).buildRenderedSubtitleOverlays(folder.path()));
    // With outline off, nothing in the style or cues asks for images, so the overlay list is
    // empty.
    QVERIFY(plain.overlays.isEmpty());
    QVERIFY(plain.logoWidth);
    // The logo file is never created, yet a width is returned: 0.22 x 1080 = 237.6 on the fallback
    // frame.
    QCOMPARE(*plain.logoWidth, 1080 * 0.22);
}

// With move-all off, cue 1 carries its own position, font size and box width while cue 0 uses the
// style. Then move-all is turned on, and both cues must come out at the same height and at the
// global position.
void TstRenderedOverlays::perCueValuesFollowTheMoveAllRule()
{
    QTemporaryDir folder;
    AppContext state;
    state.style.update([&](SubtitleStyle& style_) { style_.shadowEnabled = true; });
    state.style.update([&](SubtitleStyle& style_) { style_.moveAll = false; });
    state.document.replaceCues({cue(QStringLiteral("global"), 0, 1), cue(QStringLiteral("own"), 1, 2)});
    { SubtitleItem cue_ = state.document.cue(1); cue_.customPosition = QPointF(0.5, 0.1); state.document.setCue(1, cue_); }
    { SubtitleItem cue_ = state.document.cue(1); cue_.customFontSize = 32; state.document.setCue(1, cue_); }
    { SubtitleItem cue_ = state.document.cue(1); cue_.customBoxWidth = 0.9; state.document.setCue(1, cue_); }
    const RenderedOverlayBundle bundle = awaitTask(RenderedOverlays(state.overlayParts()).buildRenderedSubtitleOverlays(folder.path()));
    QCOMPARE(bundle.overlays.size(), 2);
    const QImage global = QImage::fromData(bundle.overlays[0].png);
    const QImage own = QImage::fromData(bundle.overlays[1].png);
    // Box width 0.9 on the 1080-wide fallback frame gives 972 px, rounded up.
    QCOMPARE(own.width(), int(std::ceil(1080 * 0.9)));
    QVERIFY(own.height() > global.height());
    // Cue 1 sits near its own y of 0.1, that is 192 px, while cue 0 stays below 0.7 x 1920 = 1344.
    QVERIFY(bundle.overlays[1].y < 1920 * 0.1 + 1 && bundle.overlays[0].y > 1920 * 0.7);

    // With move-all on the preview shows every cue at the global values; so does the export.
    state.style.update([&](SubtitleStyle& style_) { style_.moveAll = true; });
    const RenderedOverlayBundle shared =
        awaitTask(RenderedOverlays(state.overlayParts()).buildRenderedSubtitleOverlays(folder.path()));
    // Equal heights show that cue 1's font size 32 is ignored, and a y below 1344 shows that its
    // own position is ignored too.
    QCOMPARE(QImage::fromData(shared.overlays[1].png).height(), QImage::fromData(shared.overlays[0].png).height());
    QVERIFY(shared.overlays[1].y > 1920 * 0.7);
}

// In the expected sizes, the logo's larger side is 0.22 of the frame's short side times the scale.
// For example, 0.22 x 1080 = 237.6, and the other side is half of that at aspect 2 or 0.5.
void TstRenderedOverlays::logoSize_data()
{
    QTest::addColumn<QSizeF>("frame");
    QTest::addColumn<double>("aspect");
    QTest::addColumn<double>("scale");
    QTest::addColumn<bool>("pixelsKnown");
    QTest::addColumn<QSizeF>("expected");
    QTest::newRow("2:1 on 1920x1080") << QSizeF(1920, 1080) << 2.0 << 1.0 << true << QSizeF(237.6, 118.8);
    QTest::newRow("1:2 on 1080x1920") << QSizeF(1080, 1920) << 0.5 << 1.0 << true << QSizeF(118.8, 237.6);
    // Scale 5 would give 0.22 x 360 x 5 = 396, but the logo stops at 360, the frame's short side.
    QTest::newRow("scale 5 stops at the short side") << QSizeF(640, 360) << 1.0 << 5.0 << true << QSizeF(360, 360);
    // 0.22 x 100 x 0.1 = 2.2 px is raised to a floor: 8 when the logo's pixel size is unknown, 4
    // when it is known.
    QTest::newRow("tiny, pixels unknown: at least 8") << QSizeF(100, 100) << 1.0 << 0.1 << false << QSizeF(8, 8);
    QTest::newRow("tiny, pixels known: at least 4") << QSizeF(100, 100) << 1.0 << 0.1 << true << QSizeF(4, 4);
    // An aspect ratio of 50 is treated as 10, giving 237.6 wide by 23.76 high.
    QTest::newRow("aspect 50 limited to 10") << QSizeF(1920, 1080) << 50.0 << 1.0 << true << QSizeF(237.6, 23.76);
}

// Sets the logo image's aspect ratio and the logo scale, and for the pixelsKnown rows also a 200 x
// 100 pixel size, then asks for the logo size on the given frame. The 1e-9 tolerance lets the
// floating-point products match, and the failure message shows the size actually returned.
void TstRenderedOverlays::logoSize()
{
    QFETCH(QSizeF, frame);
    QFETCH(double, aspect);
    QFETCH(double, scale);
    QFETCH(bool, pixelsKnown);
    QFETCH(QSizeF, expected);
    AppContext state;
    { LogoImage image_ = state.overlays.logoImage(); image_.aspectRatio = aspect; state.overlays.setLogoImage(image_); }
    state.overlays.updateLogo([&](LogoSettings& logo_) { logo_.scale = scale; });
    if (pixelsKnown) {
        { LogoImage image_ = state.overlays.logoImage(); image_.pixelWidth = 200; state.overlays.setLogoImage(image_); }
        { LogoImage image_ = state.overlays.logoImage(); image_.pixelHeight = 100; state.overlays.setLogoImage(image_); }
    }
    const QSizeF size = RenderedOverlays(state.overlayParts()).exportLogoOverlaySizeForVideoSize(frame);
    QVERIFY2(qAbs(size.width() - expected.width()) < 1e-9 && qAbs(size.height() - expected.height()) < 1e-9,
             qPrintable(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height())));
}

// The frame size comes, in order, from a probe of the video file, then the open player's own size,
// then 1080 x 1920. A size of about 18 x 32 counts as a placeholder.
void TstRenderedOverlays::frameSizeSources()
{
    QVERIFY(RenderedOverlays::isPlaceholderVideoSize(QSizeF(18, 32)));
    // 18.4 x 31.6 still counts as the placeholder, while 20 x 32 does not.
    QVERIFY(RenderedOverlays::isPlaceholderVideoSize(QSizeF(18.4, 31.6)));
    QVERIFY(!RenderedOverlays::isPlaceholderVideoSize(QSizeF(20, 32)));

    AppContext state;
    // No video, no player: the last resort.
    QCOMPARE(awaitTask(RenderedOverlays(state.overlayParts()).resolvedExportVideoSize()), QSizeF(1080, 1920));
    // With no player open, there is no current source size.
    QVERIFY(!RenderedOverlays(state.overlayParts()).currentVideoSourceSize());

    // A real file: the probe answers.
    state.player.setVideo(_clip, state.player.videoName());
    // Probing the generated clip gives 320x180 even though no player is open.
    QCOMPARE(awaitTask(RenderedOverlays(state.overlayParts()).resolvedExportVideoSize()), QSizeF(320, 180));

    // Neither the probe nor a player can read it: still the last resort.
    const QString junk = _dir.filePath(QStringLiteral("junk.mp4"));
    QFile f(junk);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x' make a file that neither the probe nor a player can decode.
    f.write(QByteArray(4096, 'x'));
    f.close();
    state.player.setVideo(junk, state.player.videoName());
    QCOMPARE(awaitTask(RenderedOverlays(state.overlayParts()).resolvedExportVideoSize()), QSizeF(1080, 1920));

    // The open player's size when the probe fails (and it is not the placeholder).
    state.player.setPlayer(Services::videoPlayers().create(_clip));
    // The player's size is read only after initialization has finished.
    awaitTask(state.player.player()->initialize());
    QCOMPARE(*RenderedOverlays(state.overlayParts()).currentVideoSourceSize(), QSizeF(320, 180));
    QCOMPARE(awaitTask(RenderedOverlays(state.overlayParts()).resolvedExportVideoSize()), QSizeF(320, 180));
    // Releases the player before the state goes out of scope.
    state.shutDown();
}

// Latin text can be drawn as text, while Myanmar text needs an image. An image is made only when
// the watermark is enabled and its text needs one; otherwise renderWatermarkImage returns nothing.
void TstRenderedOverlays::complexWatermarkIsDrawnAsImage()
{
    QVERIFY(!RenderedOverlays::watermarkNeedsImage(QStringLiteral("Tessaly 2026")));
    QVERIFY(RenderedOverlays::watermarkNeedsImage(kMyanmar));

    QTemporaryDir folder;
    AppContext state;
    state.overlays.updateWatermark([&](WatermarkSettings& watermark_) { watermark_.enabled = true; });
    state.overlays.updateWatermark([&](WatermarkSettings& watermark_) { watermark_.text = QStringLiteral("Tessaly"); });
    QVERIFY(!RenderedOverlays(state.overlayParts()).renderWatermarkImage(folder.path(), QSizeF(640, 360)));
    state.overlays.updateWatermark([&](WatermarkSettings& watermark_) { watermark_.text = kMyanmar; });
    const auto path = RenderedOverlays(state.overlayParts()).renderWatermarkImage(folder.path(), QSizeF(640, 360));
    QVERIFY(path);
    const QImage image(*path);
    // The preview's box on a 640 x 360 picture: font 18, paddings 3.96 and 1.8, height 24.3.
    // The picture covers the box's whole pixels (25, or 26 when it starts mid-pixel).
    QVERIFY(image.height() == 25 || image.height() == 26);
    QVERIFY(image.width() > 20 && image.width() < 640);
    // Dark translucent box with light text in it.
    QCOMPARE(qAlpha(image.pixel(2, image.height() / 2)), 70);
    int light = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            light += qRed(image.pixel(x, y)) > 200 ? 1 : 0;
    // More than 20 bright-red pixels show that the text was drawn, not only the box.
    QVERIFY(light > 20);
    state.overlays.updateWatermark([&](WatermarkSettings& watermark_) { watermark_.enabled = false; });
    QVERIFY(!RenderedOverlays(state.overlayParts()).renderWatermarkImage(folder.path(), QSizeF(640, 360)));
}

// Five frames and texts covering automatic and fixed widths, line breaks, wrapping inside a box
// and a 2160-line frame.
void TstRenderedOverlays::cueImageEqualsThePreview_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("widthFraction");
    QTest::newRow("640x360 Latin, automatic width") << QSize(640, 360) << QStringLiteral("Hello there, world") << 0.0;
    QTest::newRow("640x360 Myanmar, fixed width") << QSize(640, 360) << kMyanmar + QStringLiteral(" ") + kMyanmar
                                                  << 0.5;
    QTest::newRow("1280x720 two lines") << QSize(1280, 720) << QStringLiteral("First line\nsecond line") << 0.0;
    QTest::newRow("3840x2160 Myanmar") << QSize(3840, 2160) << kMyanmar + QStringLiteral("\n") + kMyanmar << 0.0;
    QTest::newRow("960x540 wraps in a fixed width") << QSize(960, 540)
                                                    << QStringLiteral("a longer cue that has to wrap inside its box")
                                                    << 0.25;
}

// Sets a style with outline, shadow and a translucent background, and builds an export request
// from the same style. It renders the preview widget into an image of the frame's size, renders
// the export image, and crops the preview at the export's position. Both pictures are saved to the
// temp folder under names made from the data tag, and the test passes only if no pixel differs.
void TstRenderedOverlays::cueImageEqualsThePreview()
{
    QFETCH(QSize, frame);
    QFETCH(QString, text);
    QFETCH(double, widthFraction);

    // The export draws with the preview's numbers and renderer, so the two
    // drawings must be the same pixels. Anchor (0, 0) puts the box on whole
    // pixels (at the margin) in both.
    AppContext state;
    state.document.replaceCues({cue(text, 0, 1)});
    state.document.setCurrentIndex(0);
    // As in imagePlacementAndSize, the (0, 0) anchor clamps the box to (margin, margin).
    state.style.update([&](SubtitleStyle& style_) { style_.position = QPointF(0, 0); });
    state.style.update([&](SubtitleStyle& style_) { style_.boxWidth = widthFraction; });
    state.style.update([&](SubtitleStyle& style_) { style_.strokeEnabled = true; });
    state.style.update([&](SubtitleStyle& style_) { style_.strokeWidth = 3; });
    state.style.update([&](SubtitleStyle& style_) { style_.strokeColor = 0xFF102030u; });
    state.style.update([&](SubtitleStyle& style_) { style_.shadowEnabled = true; });
    state.style.update([&](SubtitleStyle& style_) { style_.shadowX = 2; });
    state.style.update([&](SubtitleStyle& style_) { style_.shadowY = 3; });
    state.style.update([&](SubtitleStyle& style_) { style_.shadowColor = 0xFF800000u; });
    state.style.update([&](SubtitleStyle& style_) { style_.backgroundOpacity = 0.45; });

    SubtitleOverlayImageRequest r;
    r.id = QStringLiteral("s_0");
    r.text = text;
    r.start = 0s;
    r.end = 1s;
    r.anchor = state.style.style().position;
    r.fontSize = state.style.style().fontSize;
    r.boxWidthFraction = widthFraction;
    r.look = state.style.style();
    // Forced on in the request as well, so it matches the style the preview reads.
    r.look.strokeEnabled = true;
    r.look.shadowEnabled = true;
    r.frameSize = QSizeF(frame);

    // The live preview on a picture of the same size. The very first drawing
    // of a text in a process differs from every later one by up to 4 levels
    // at a few outline edges (observed with Qt 6.4, whoever draws it first),
    // and the preview keeps its drawing of a box: the export draws once
    // before, as the application has drawn text before any preview.
    QVERIFY(RenderedOverlays(state.overlayParts()).drawSubtitleOverlayImage(r));
    QWidget picture;
    picture.resize(frame);
    SubtitleOverlayWidget preview(state.previewParts(), &picture);
    // Makes the preview draw as if the video filled the whole picture, so preview and export share
    // the frame's coordinates.
    preview.setPaintedRect(QRectF(QPointF(0, 0), QSizeF(frame)));
    QVERIFY(preview.isVisibleTo(&picture));
    // Starts fully transparent, so only the overlay's own pixels are set.
    QImage drawn(frame, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    preview.render(&drawn, preview.pos(), QRegion(), QWidget::DrawChildren);

    const auto overlay = RenderedOverlays(state.overlayParts()).renderSubtitleOverlayImage(r);
    QVERIFY(overlay);
    // Compared as composited: premultiplied.
    const QImage exported = QImage::fromData(overlay->png).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Before any pixels are compared, the preview's box and the export's placement must agree on
    // the top-left corner and on the size rounded up to whole pixels.
    QCOMPARE(preview.boxRect().topLeft(), QPointF(overlay->x, overlay->y));
    QCOMPARE(exported.size(), QSize(int(std::ceil(preview.boxRect().width())), int(std::ceil(preview.boxRect().height()))));
    // The integer crop relies on the whole-pixel placement that the top-left anchor gives.
    const QImage crop = drawn.copy(QRect(QPoint(int(overlay->x), int(overlay->y)), exported.size()));

    // Every character other than a letter or digit becomes an underscore, so the data tag can
    // serve as a file name.
    const QString name = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("[^A-Za-z0-9]"), "_");
    exported.save(QDir::tempPath() + QStringLiteral("/tessaly_export_") + name + QStringLiteral(".png"));
    crop.save(QDir::tempPath() + QStringLiteral("/tessaly_preview_") + name + QStringLiteral(".png"));
    int maxDelta = 0;
    // On failure, the message gives the number of differing pixels, the total pixel count and the
    // largest channel difference.
    const int differing = differingPixels(exported, crop, &maxDelta);
    QVERIFY2(differing == 0, qPrintable(QStringLiteral("%1 of %2 pixels differ, by up to %3")
                                            .arg(differing)
                                            .arg(exported.width() * exported.height())
                                            .arg(maxDelta)));
}

// Creates the application object that the widgets and the video player need, then runs each
// private slot in order.
QTEST_MAIN(TstRenderedOverlays)
#include "tst_rendered_overlays.moc"
