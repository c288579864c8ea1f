// Painted video rectangle, band height, time labels, the subtitle box's scale,
// sizes, measuring and placement, and the move-all rule of its setters.

#include "support/CueBuilders.h"
#include "platform/core/Services.h"
#include "preview/core/SubtitleBoxRenderer.h"
#include "preview/core/SubtitleOverlayController.h"
#include "preview/core/VideoGeometry.h"
#include "shell/core/AppContext.h"
#include "shell/core/SettingsStore.h"

#include <QFontDatabase>
#include <QSignalSpy>
#include <QTextLayout>
#include <QtTest>

#include <chrono>

using R = SubtitleBoxRenderer;
using namespace std::chrono;

using tessaly_test::cue;

namespace {
// Checks the geometry behind the subtitle overlay and the setters that move, resize and reset it.
// Free functions and static SubtitleBoxRenderer helpers get fixed rectangles, and their results
// are compared with numbers worked by hand. SubtitleOverlayController is driven through an
// AppContext: its document holds the cues and the current index, and its style holds the global
// values and the move-all flag. The controller reads the index and the flag on each call, so every
// case sets cues, index and style before it asks for geometry or calls a setter. Two application
// fonts are loaded first, so the measuring cases have them to use.
const QString kLatin = QStringLiteral("Hello there");
// Burmese: "Mingalaba" (hello)
const QString kMyanmar = QString::fromUtf8("\xe1\x80\x99\xe1\x80\x84\xe1\x80\xba\xe1\x80\xb9\xe1\x80\x82"
                                           "\xe1\x80\x9c\xe1\x80\xac\xe1\x80\x95\xe1\x80\xab");

} // namespace

// Each private slot is one Qt Test case; a slot with a _data partner runs once for each row that
// partner adds.
class TstVideoOverlayGeometry : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();

    void paintedRect_data();
    void paintedRect();
    void formatDurations_data();
    void formatDurations();
    void safeAspectRatio();

    void scaleAndFontSize_data();
    void scaleAndFontSize();
    void marginsAndPaddings();
    void automaticWidthArithmetic_data();
    void automaticWidthArithmetic();
    void measuredBoxWidensByScript_data();
    void measuredBoxWidensByScript();
    void fixedWidthWrapsInside();
    void anchorsAtTheCorners();
    void outlineAndShadowWidenTheBox();

    void moveAllRule();
    void settersClamp();
    void handleStopsAtTwelvePercent();
    void resetClearsEveryCue();
    void eachChangeIsSignalledOnce();
    void settersSayWhatChanged();
};

// Runs once before any case, so the services and fonts are in place for every AppContext built
// later; if a font fails to load, the failed check here skips the whole run.
void TstVideoOverlayGeometry::initTestCase()
{
    registerCoreServices();
    const QString assets = qEnvironmentVariable("TESSALY_ASSET_DIR");
    QVERIFY(QFontDatabase::addApplicationFont(assets + QStringLiteral("/fonts/Pyidaungsu.ttf")) >= 0);
    QVERIFY(QFontDatabase::addApplicationFont(assets + QStringLiteral("/fonts/NotoSansMyanmar.ttf")) >= 0);
}

void TstVideoOverlayGeometry::paintedRect_data()
{
    QTest::addColumn<QSizeF>("box");
    QTest::addColumn<QSizeF>("video");
    QTest::addColumn<QRectF>("expected");
    QTest::newRow("zero width box") << QSizeF(0, 300) << QSizeF(1920, 1080) << QRectF(0, 0, 0, 300);
    QTest::newRow("zero height box") << QSizeF(400, 0) << QSizeF(1920, 1080) << QRectF(0, 0, 400, 0);
    QTest::newRow("1080p in 400x300") << QSizeF(400, 300) << QSizeF(1920, 1080) << QRectF(0, 37.5, 400, 225);
    QTest::newRow("1080p in 800x300") << QSizeF(800, 300) << QSizeF(1920, 1080)
                                      << QRectF(400.0 / 3, 0, 1600.0 / 3, 300);
    QTest::newRow("portrait in landscape") << QSizeF(640, 360) << QSizeF(1080, 1920)
                                           << QRectF(320 - 101.25, 0, 202.5, 360);
    QTest::newRow("unknown size is 16:9") << QSizeF(400, 300) << QSizeF(0, 0) << QRectF(0, 37.5, 400, 225);
}

// Each edge is compared on its own, so a failure names the edge that is wrong. The last compare
// checks that the overload taking a width, a height and a QSize gives the same rectangle.
void TstVideoOverlayGeometry::paintedRect()
{
    QFETCH(QSizeF, box);
    QFETCH(QSizeF, video);
    QFETCH(QRectF, expected);
    const QRectF r = paintedVideoRectForBox(box, video);
    QCOMPARE(r.left(), expected.left());
    QCOMPARE(r.top(), expected.top());
    QCOMPARE(r.width(), expected.width());
    QCOMPARE(r.height(), expected.height());
    QCOMPARE(paintedVideoRect(box.width(), box.height(), video.toSize()), r);
}

// Below an hour the text is mm:ss and the milliseconds are dropped, so 59:59.999 stays 59:59. From
// one hour on, an hours field is added, and it is not limited to two digits: 100 hours gives
// 100:00:00.
void TstVideoOverlayGeometry::formatDurations_data()
{
    QTest::addColumn<qint64>("ms");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << qint64(0) << "00:00";
    QTest::newRow("59:59") << qint64((59 * 60 + 59) * 1000 + 999) << "59:59";
    QTest::newRow("one hour") << qint64(3600 * 1000) << "01:00:00";
    QTest::newRow("01:02:03") << qint64((3600 + 2 * 60 + 3) * 1000) << "01:02:03";
    QTest::newRow("over 99 hours") << qint64(100LL * 3600 * 1000) << "100:00:00";
}

void TstVideoOverlayGeometry::formatDurations()
{
    QFETCH(qint64, ms);
    QFETCH(QString, text);
    QCOMPARE(formatDuration(milliseconds(ms)), text);
}

// A finite positive ratio is returned as given, even when the size disagrees. NaN or zero falls
// back to the size's ratio, 300/100 = 3. Infinity with a zero-wide size falls back to 16/9.
void TstVideoOverlayGeometry::safeAspectRatio()
{
    QCOMPARE(safeVideoAspectRatio(1.5, QSize(100, 100)), 1.5);
    QCOMPARE(safeVideoAspectRatio(std::nan(""), QSize(300, 100)), 3.0);
    QCOMPARE(safeVideoAspectRatio(0, QSize(300, 100)), 3.0);
    QCOMPARE(safeVideoAspectRatio(std::numeric_limits<double>::infinity(), QSize(0, 100)), 1.7777777777777777);
}

// The scale is the picture height over 360, capped at 3: 720 gives 2, and 90 gives 0.25 with no
// floor. The font size is 16 times height/360 without that cap, so 2000 gives about 88.9. It does
// have a floor of 6, so 16·0.25 = 4 is raised to 6.
void TstVideoOverlayGeometry::scaleAndFontSize_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("fontSize");
    QTest::newRow("640x360") << QRectF(0, 0, 640, 360) << 1.0 << 16.0;
    QTest::newRow("1280x720") << QRectF(0, 0, 1280, 720) << 2.0 << 32.0;
    QTest::newRow("180 high") << QRectF(0, 0, 320, 180) << 0.5 << 8.0;
    QTest::newRow("90 high: font clamped up from 4") << QRectF(0, 0, 160, 90) << 0.25 << 6.0;
    QTest::newRow("2000 high: scale clamped, font grows") << QRectF(0, 0, 3556, 2000) << 3.0 << 16.0 * 2000 / 360;
}

void TstVideoOverlayGeometry::scaleAndFontSize()
{
    QFETCH(QRectF, rect);
    QFETCH(double, scale);
    QFETCH(double, fontSize);
    QCOMPARE(R::subtitleOverlayScale(rect), scale);
    QCOMPARE(R::subtitleFontSizeForVideoRect(rect, 16), fontSize);
}

// At 640x360 the scale is 1: margin 6, padding 14 by 7, and maximum sizes of the picture less a
// margin on each side, 640 − 12 = 628 and 360 − 12 = 348. A width fraction of 0 leaves
// requestedWidth empty. At 1280x720 the scale is 2: margin 12, Myanmar vertical padding 2·11 = 22,
// and a fraction of 0.5 asks for 640 pixels.
void TstVideoOverlayGeometry::marginsAndPaddings()
{
    const auto latin = R::metricsForRect(QRectF(0, 0, 640, 360), 16, 0, false, 0, 0);
    QCOMPARE(latin.margin, 6.0);
    QCOMPARE(latin.horizontalPadding, 14.0);
    QCOMPARE(latin.verticalPadding, 7.0);
    QCOMPARE(latin.maxWidth, 628.0);
    QCOMPARE(latin.maxHeight, 348.0);
    QVERIFY(!latin.requestedWidth);
    const auto myanmar = R::metricsForRect(QRectF(0, 0, 1280, 720), 16, 0.5, true, 0, 0);
    QCOMPARE(myanmar.verticalPadding, 22.0);
    QCOMPARE(myanmar.margin, 12.0);
    QCOMPARE(*myanmar.requestedWidth, 640.0);
    // The stroke and the shadow offset both count; the larger wins.
    QCOMPARE(R::metricsForRect(QRectF(0, 0, 640, 360), 16, 0, false, 2, 3).outlineExtent, 3.0);
    // outlineExtent is the larger of the last two arguments times the scale: max(2, 3)·1 = 3
    // above, max(4, 3)·2 = 8 here.
    QCOMPARE(R::metricsForRect(QRectF(0, 0, 1280, 720), 16, 0, false, 4, 3).outlineExtent, 8.0);
}

// A natural width of 100 is widened by 1.08 for Latin and 1.18 for Myanmar. Adding 2·14 of padding
// gives 136 and 146. Centred on x = 0.5 of 640, the left edges are 320 − 68 = 252 and 320 − 73 =
// 247.
void TstVideoOverlayGeometry::automaticWidthArithmetic_data()
{
    QTest::addColumn<bool>("myanmar");
    QTest::addColumn<double>("textWidth");
    QTest::addColumn<double>("boxWidth");
    QTest::addColumn<double>("left");
    QTest::newRow("Latin natural width 100") << false << 108.0 << 136.0 << 252.0;
    QTest::newRow("Myanmar natural width 100") << true << 118.0 << 146.0 << 247.0;
}

void TstVideoOverlayGeometry::automaticWidthArithmetic()
{
    QFETCH(bool, myanmar);
    QFETCH(double, textWidth);
    QFETCH(double, boxWidth);
    QFETCH(double, left);
    const QRectF rect(0, 0, 640, 360);
    const auto m = R::metricsForRect(rect, 16, 0, myanmar, 0, 0);
    // The room for text is the widest box less both paddings, 628 − 28 = 600; std::max keeps it at
    // least 1.
    const double available = std::max(1.0, m.maxWidth - 2 * m.horizontalPadding);
    // Passing std::nullopt as the requested width takes the automatic path, where the natural
    // width is widened by script.
    const double t = R::textWidthFor(100, myanmar, available, std::nullopt, m.horizontalPadding, 0);
    QCOMPARE(t, textWidth);
    const double bw = t + 2 * m.horizontalPadding;
    QCOMPARE(bw, boxWidth);
    const double bh = 30;
    // placeBox centres the box on the anchor; the vertical centre is 0.82·360 = 295.2.
    const QPointF at = R::placeBox(rect, QPointF(0.5, 0.82), QSizeF(bw, bh), m.margin);
    QCOMPARE(at.x(), left);
    QCOMPARE(at.y(), 295.2 - bh / 2);
}

void TstVideoOverlayGeometry::measuredBoxWidensByScript_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("widening");
    QTest::addColumn<double>("verticalPadding");
    QTest::addColumn<double>("lineHeight");
    QTest::newRow("Latin") << kLatin << 1.08 << 7.0 << 1.22;
    QTest::newRow("Myanmar") << kMyanmar << 1.18 << 11.0 << 1.42;
}

// Uses the real controller and a measured layout. naturalWidth > 20 makes sure the text measured
// as more than empty before its widening and the 2·14 padding are checked.
void TstVideoOverlayGeometry::measuredBoxWidensByScript()
{
    QFETCH(QString, text);
    QFETCH(double, widening);
    QFETCH(double, verticalPadding);
    QFETCH(double, lineHeight);
    AppContext state;
    state.document.replaceCues({cue(text, 0, 1)});
    state.document.setCurrentIndex(0);
    // The result is an optional; it has a value here because index 0 names an existing cue.
    const auto g = SubtitleOverlayController(state.document, state.style).geometryForRect(QRectF(0, 0, 640, 360));
    QVERIFY(g);
    QCOMPARE(g->fill.lineHeight, lineHeight);
    QCOMPARE(g->fill.fontSize, 16.0);
    QVERIFY(g->layout.naturalWidth > 20);
    QCOMPARE(g->layout.textWidth, g->layout.naturalWidth * widening);
    QCOMPARE(g->layout.boxWidth, g->layout.textWidth + 28);
    // Widened, the text stays on one line of fontSize x line height.
    QCOMPARE(g->layout.textHeight, 16 * lineHeight);
    QCOMPARE(g->layout.boxHeight, g->layout.textHeight + 2 * verticalPadding);
    QCOMPARE(g->box.left(), 320 - g->layout.boxWidth / 2);
    QCOMPARE(g->box.top(), 295.2 - g->layout.boxHeight / 2);
}

// With a width fraction of 0.5 the box is 320 pixels at 640, whatever the text. The text gets 320
// − 28 = 292, longer text wraps to that width, and the height grows by one 16·1.22 line for each
// wrapped line.
void TstVideoOverlayGeometry::fixedWidthWrapsInside()
{
    AppContext state;
    state.style.update([&](SubtitleStyle& style_) { style_.boxWidth = 0.5; });
    state.document.replaceCues({cue(QStringLiteral("short"), 0, 1),
                                cue(QStringLiteral("a much longer line of subtitle text that cannot fit in half "
                                                   "the width of the picture at all"),
                                    1, 2)});
    state.document.setCurrentIndex(0);
    SubtitleOverlayController c(state.document, state.style);
    const auto shortBox = c.geometryForRect(QRectF(0, 0, 640, 360));
    QCOMPARE(shortBox->layout.boxWidth, 320.0);
    QCOMPARE(shortBox->layout.textWidth, 320.0 - 28);
    // The same controller follows the new index without being rebuilt.
    state.document.setCurrentIndex(1);
    const auto longBox = c.geometryForRect(QRectF(0, 0, 640, 360));
    QCOMPARE(longBox->layout.boxWidth, 320.0);
    QVERIFY(longBox->layout.layout->lineCount() >= 2);
    // Each wrapped line must fit the 292 pixels of text room; 0.01 allows for floating-point
    // rounding.
    for (int i = 0; i < longBox->layout.layout->lineCount(); ++i)
        QVERIFY(longBox->layout.layout->lineAt(i).naturalTextWidth() <= 292.0 + 0.01);
    QCOMPARE(longBox->layout.textHeight, longBox->layout.layout->lineCount() * 16 * 1.22);
}

// The picture is offset to (100, 50), so results must include its origin. Anchor (0, 0) puts the
// top-left corner a margin in, at (106, 56). Anchor (1, 1) puts the bottom-right corner at (740 −
// 6, 410 − 6).
void TstVideoOverlayGeometry::anchorsAtTheCorners()
{
    const QRectF rect(100, 50, 640, 360);
    const QSizeF box(136, 34);
    QCOMPARE(R::placeBox(rect, QPointF(0, 0), box, 6), QPointF(106, 56));
    const QPointF br = R::placeBox(rect, QPointF(1, 1), box, 6);
    QCOMPARE(br + QPointF(box.width(), box.height()), QPointF(rect.right() - 6, rect.bottom() - 6));
    // A box wider than the picture stays at the left margin.
    QCOMPARE(R::placeBox(rect, QPointF(1, 0.5), QSizeF(700, 34), 6).x(), 106.0);
}

// At 1280x720 the scale is 2. A stroke of 3 and a shadow x of −5 give an extent of max(3, 5)·2 =
// 10, padded on each side, so the box grows 20 wide and 20 high. The stroke is drawn 3·2 = 6 wide
// and the shadow's x offset is −5·2 = −10.
void TstVideoOverlayGeometry::outlineAndShadowWidenTheBox()
{
    AppContext state;
    state.document.replaceCues({cue(kLatin, 0, 1)});
    state.document.setCurrentIndex(0);
    SubtitleOverlayController c(state.document, state.style);
    const QRectF rect(0, 0, 1280, 720);
    const auto plain = c.geometryForRect(rect);
    // Each update changes one field; the controller reads the style again when geometryForRect is
    // next called.
    state.style.update([&](SubtitleStyle& style_) { style_.strokeEnabled = true; });
    state.style.update([&](SubtitleStyle& style_) { style_.strokeWidth = 3; });
    state.style.update([&](SubtitleStyle& style_) { style_.shadowEnabled = true; });
    state.style.update([&](SubtitleStyle& style_) { style_.shadowX = -5; });
    const auto styled = c.geometryForRect(rect);
    QCOMPARE(styled->metrics.outlineExtent, 10.0);  // |-5| x s=2
    QCOMPARE(styled->layout.boxWidth, plain->layout.boxWidth + 20);
    QCOMPARE(styled->layout.boxHeight, plain->layout.boxHeight + 20);
    QVERIFY(styled->outline && styled->outline->stroke);
    QCOMPARE(styled->outline->stroke->width, 6.0);
    QVERIFY(styled->fill.shadow);
    QCOMPARE(styled->fill.shadow->offset, QPointF(-10, 4));
    QCOMPARE(styled->fill.shadow->blurRadius, 5.0);
    // The stroke width is limited to 36 pixels.
    state.style.update([&](SubtitleStyle& style_) { style_.strokeWidth = 20; });
    // The style's width of 20 comes back from subtitleStrokeStyle capped at 36.
    QCOMPARE(c.subtitleStrokeStyle(32, 2, kLatin).stroke->width, 36.0);
}

// With move-all off, the setters write the active cue's custom fields and leave the style at its
// defaults of (0.5, 0.82) and 16. A cue without custom values is shown at the global values. With
// move-all on, the global values are shown even for a cue with custom values; the setters then
// write the style and leave the custom values as they were.
void TstVideoOverlayGeometry::moveAllRule()
{
    AppContext state;
    state.document.replaceCues({cue(QStringLiteral("one"), 0, 1), cue(QStringLiteral("two"), 1, 2)});
    state.style.update([&](SubtitleStyle& style_) { style_.moveAll = false; });
    state.document.setCurrentIndex(0);
    SubtitleOverlayController c(state.document, state.style);
    c.setActiveSubtitlePosition(QPointF(0.2, 0.3));
    c.setActiveSubtitleFontSize(30);
    c.setActiveSubtitleBoxWidthFraction(0.4);
    QCOMPARE(*state.document.cues()[0].customPosition, QPointF(0.2, 0.3));
    QCOMPARE(*state.document.cues()[0].customFontSize, 30.0);
    QCOMPARE(*state.document.cues()[0].customBoxWidth, 0.4);
    QCOMPARE(state.style.style().position, QPointF(0.5, 0.82));
    QCOMPARE(state.style.style().fontSize, 16.0);
    // The next cue is shown at the global values.
    state.document.setCurrentIndex(1);
    QCOMPARE(c.effectivePosition(), QPointF(0.5, 0.82));
    QCOMPARE(c.effectiveFontSize(), 16.0);
    // With move-all on, per-cue values are ignored for display but kept.
    state.style.update([&](SubtitleStyle& style_) { style_.moveAll = true; });
    state.document.setCurrentIndex(0);
    QCOMPARE(c.effectivePosition(), QPointF(0.5, 0.82));
    c.setActiveSubtitlePosition(QPointF(0.6, 0.1));
    QCOMPARE(state.style.style().position, QPointF(0.6, 0.1));
    QCOMPARE(*state.document.cues()[0].customPosition, QPointF(0.2, 0.3));
    // Without an active cue the global values are written, move-all or not.
    state.style.update([&](SubtitleStyle& style_) { style_.moveAll = false; });
    // Index −1 means no active cue, so the setter writes the style even with move-all off.
    // Geometry is empty both for −1 and for 5, which is past the two cues.
    state.document.setCurrentIndex(-1);
    c.setActiveSubtitleFontSize(20);
    QCOMPARE(state.style.style().fontSize, 20.0);
    QVERIFY(!c.geometryForRect(QRectF(0, 0, 640, 360)));
    state.document.setCurrentIndex(5);
    QVERIFY(!c.geometryForRect(QRectF(0, 0, 640, 360)));
}

// Position is clamped to [0, 1] on each axis, the font size to [6, 240] and the width fraction to
// [0, 0.98], where 0 means automatic width.
void TstVideoOverlayGeometry::settersClamp()
{
    AppContext state;
    // Once the overlay settings are watched, style changes reach the preferences. The write comes
    // later, so the check at the end polls for up to 2000 ms.
    SettingsStore(state).watchOverlaySettings();
    SubtitleOverlayController c(state.document, state.style);
    c.setActiveSubtitlePosition(QPointF(-0.5, 1.7));
    QCOMPARE(state.style.style().position, QPointF(0, 1));
    c.setActiveSubtitleFontSize(2);
    QCOMPARE(state.style.style().fontSize, 6.0);
    c.setActiveSubtitleFontSize(500);
    QCOMPARE(state.style.style().fontSize, 240.0);
    c.setActiveSubtitleBoxWidthFraction(1.5);
    QCOMPARE(state.style.style().boxWidth, 0.98);
    c.setActiveSubtitleBoxWidthFraction(-1);
    QCOMPARE(state.style.style().boxWidth, 0.0);
    // A change is written to the preferences shortly after, without being asked.
    c.setActiveSubtitlePosition(QPointF(0.25, 0.5));
    QTRY_COMPARE_WITH_TIMEOUT(Services::preferences().getDouble(QStringLiteral("subtitle_pos_x")).value_or(-1), 0.25,
                              2000);
}

// The pixel width is divided by the picture width and clamped to [0.12, 0.98]. 10/640 ≈ 0.016 and
// −200 both give 0.12, 320/640 = 0.5, and 5000 gives 0.98. Unlike the fraction setter, this one
// never reaches 0.
void TstVideoOverlayGeometry::handleStopsAtTwelvePercent()
{
    AppContext state;
    SubtitleOverlayController c(state.document, state.style);
    const QRectF rect(0, 0, 640, 360);
    c.setActiveSubtitleBoxWidthPixels(rect, 10);
    QCOMPARE(state.style.style().boxWidth, 0.12);
    c.setActiveSubtitleBoxWidthPixels(rect, -200);
    QCOMPARE(state.style.style().boxWidth, 0.12);  // never back to automatic width
    c.setActiveSubtitleBoxWidthPixels(rect, 320);
    QCOMPARE(state.style.style().boxWidth, 0.5);
    c.setActiveSubtitleBoxWidthPixels(rect, 5000);
    QCOMPARE(state.style.style().boxWidth, 0.98);
    c.setActiveSubtitleBoxWidthPixels(QRectF(0, 0, 0, 0), 0.5);
    QCOMPARE(state.style.style().boxWidth, 0.5);  // a zero-wide rectangle divides by 1
}

// Every cue starts with custom values and the style starts moved. The reset restores anchor (0.5,
// 0.82), size 16 and automatic width, and clears every custom field. It does this with one style
// signal, one cuesChanged and one undo command.
void TstVideoOverlayGeometry::resetClearsEveryCue()
{
    AppContext state;
    SettingsStore(state).watchOverlaySettings();
    SubtitleList cues{cue(QStringLiteral("one"), 0, 1), cue(QStringLiteral("two"), 1, 2)};
    for (SubtitleItem& item : cues) {
        item.customPosition = QPointF(0.1, 0.1);
        item.customFontSize = 40;
        item.customBoxWidth = 0.3;
    }
    state.document.replaceCues(cues);
    state.style.update([](SubtitleStyle& style) {
        style.position = QPointF(0.1, 0.2);
        style.fontSize = 50;
        style.boxWidth = 0.7;
    });
    // The spies are attached after the setup, so only the reset's own signals are counted.
    QSignalSpy styleChanges(&state.style, &StyleSettings::styleChanged);
    QSignalSpy cueChanges(&state.document, &SubtitleDocument::cuesChanged);
    SubtitleOverlayController(state.document, state.style).resetSubtitlePosition();
    QCOMPARE(styleChanges.count(), 1);
    QCOMPARE(cueChanges.count(), 1);   // both cues, one signal and one undo step
    QCOMPARE(state.document.undoStack().count(), 1);
    QCOMPARE(state.style.style().position, QPointF(0.5, 0.82));
    QCOMPARE(state.style.style().fontSize, 16.0);
    QCOMPARE(state.style.style().boxWidth, 0.0);
    for (const SubtitleItem& item : state.document.cues())
        QVERIFY(!item.customPosition && !item.customFontSize && !item.customBoxWidth);
    // Written shortly after the change, and at once when the window closes.
    state.shutDown();
    // sync must report success; reading back subtitle_pos_y as 0.82 shows the reset value reached
    // the preferences.
    QVERIFY(Services::preferences().sync().ok);
    QCOMPARE(Services::preferences().getDouble(QStringLiteral("subtitle_pos_y")).value_or(-1), 0.82);
}

void TstVideoOverlayGeometry::eachChangeIsSignalledOnce()
{
    AppContext state;
    SubtitleOverlayController c(state.document, state.style);
    QSignalSpy styleChanges(&state.style, &StyleSettings::styleChanged);
    for (int i = 0; i < 50; ++i)
        c.setActiveSubtitlePosition(QPointF(0.01 * i, 0.5));
    QCOMPARE(styleChanges.count(), 50);
    // The same value again says nothing.
    c.setActiveSubtitlePosition(QPointF(0.49, 0.5));
    QCOMPARE(styleChanges.count(), 50);
}

// There is no setCurrentIndex here, yet the writes land on cue 0, the only cue. With move-all off,
// each of the three setters, the pixel one included, counts as one cueChanged, and the style is
// not touched.
void TstVideoOverlayGeometry::settersSayWhatChanged()
{
    AppContext state;
    state.document.replaceCues({cue(QStringLiteral("one"), 0, 1)});
    state.style.update([](SubtitleStyle& style) { style.moveAll = false; });
    SubtitleOverlayController c(state.document, state.style);
    QSignalSpy styleChanges(&state.style, &StyleSettings::styleChanged);
    QSignalSpy cueChanges(&state.document, &SubtitleDocument::cueChanged);
    c.setActiveSubtitlePosition(QPointF(0.3, 0.3));
    c.setActiveSubtitleFontSize(20);
    c.setActiveSubtitleBoxWidthPixels(QRectF(0, 0, 640, 360), 300);
    // With move-all off the active cue keeps its own values: the style stays.
    QCOMPARE(styleChanges.count(), 0);
    QCOMPARE(cueChanges.count(), 3);
    QCOMPARE(state.document.cue(0).customPosition, QPointF(0.3, 0.3));
}

// QTEST_MAIN builds the application and runs every slot. The .moc include supplies the Q_OBJECT
// code for a class declared in a .cpp file.
QTEST_MAIN(TstVideoOverlayGeometry)
#include "tst_video_overlay_geometry.moc"
