// Watermark and logo geometry, the placement setters with their ranges and
// preference writes, and the targets of the full-screen edit panel.

#include "platform/core/Services.h"
#include "preview/core/OverlayPlacement.h"
#include "preview/core/WatermarkLogoGeometry.h"
#include "shell/core/AppContext.h"
#include "shell/core/SettingsStore.h"

#include <QtTest>

using G = WatermarkLogoGeometry;

// Qt Test cases that pin the overlay rules down to exact numbers: watermark font and padding
// sizing with its single shrink-to-fit step, logo size, bounds and boxes, and the clamps applied
// by the OverlayPlacement setters and by the full-screen panel. Each case builds its own
// AppContext and wraps its document, style and overlay settings in an OverlayPlacement. Results
// are checked through those settings objects, QSignalSpy counts and the shared Preferences. Cases
// that test persistence first call watchOverlaySettings, then wait for the delayed write or force
// it with writePendingOverlaySettings.
class TstWatermarkLogoPlacement : public QObject {
    Q_OBJECT
private slots:
    // Services must be registered before init or any case reaches Services::preferences().
    void initTestCase() { registerCoreServices(); }
    void init()
    {
        // Every case starts from an empty preference file.
        Preferences& p = Services::preferences();
        // Only these keys are cleared; setterClampsAndPersistRules relies on watermark_scale being
        // absent until the delayed write lands.
        for (const char* key : {"watermark_scale", "watermark_pos_x", "logo_scale", "logo_pos_x", "logo_opacity",
                                "subtitle_pos_y", "overlay_font_size"})
            p.remove(QString::fromLatin1(key));
        // The removals must reach the store before the case runs, so a failed sync stops the case
        // here instead of letting it see stale values.
        QVERIFY(p.sync().ok);
    }

    void watermarkLayout_data();
    void watermarkLayout();
    void watermarkShrinksOnceToFit();
    void watermarkWithRealFont();
    void watermarkVisibility();

    void logoSize_data();
    void logoSize();
    void logoBoundsAndPlacement();
    void logoSizeOnTinyRect();

    void setterClampsAndPersistRules();
    void logoPositionForRectClampsAndRedrawsAtOnce();

    void panelTargetsAndFallback();
    void panelStepsStopAtTheRange();
    void panelMovesAndScalesTheSubtitle();
};

// In every row the expected values follow fixed ratios: padding is 0.22 and 0.1 of the font size,
// and box height is 1.15 times the font plus both vertical paddings. For example 18 gives 3.96,
// 1.8 and 20.7 + 3.6 = 24.3.
void TstWatermarkLogoPlacement::watermarkLayout_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("font");
    QTest::addColumn<double>("hp");
    QTest::addColumn<double>("vp");
    QTest::addColumn<double>("boxHeight");
    // A 360 px high rectangle at scale 1 gives font 18, just as 300 px gives 15 in the offset row.
    QTest::newRow("640x360 scale 1") << QRectF(0, 0, 640, 360) << 1.0 << 18.0 << 3.96 << 1.8 << 24.3;
    // The font would be 4 × 54 = 216 but stops at 96, and the paddings stop at 10 and 5 rather
    // than 21.12 and 9.6.
    QTest::newRow("1920x1080 scale 4 clamps to 96") << QRectF(0, 0, 1920, 1080) << 4.0 << 96.0 << 10.0 << 5.0
                                                    << 1.15 * 96 + 10;
    // At 90 px and scale 0.35 the font would be below 2, so it is raised to 6, and the paddings
    // follow from 6.
    QTest::newRow("tiny picture: font at least 6") << QRectF(0, 0, 160, 90) << 0.35 << 6.0 << 1.32 << 0.6
                                                   << 1.15 * 6 + 1.2;
    QTest::newRow("offset rectangle") << QRectF(133.5, 20, 533, 300) << 1.0 << 15.0 << 3.3 << 1.5 << 20.25;
}

void TstWatermarkLogoPlacement::watermarkLayout()
{
    QFETCH(QRectF, rect);
    QFETCH(double, scale);
    QFETCH(double, font);
    QFETCH(double, hp);
    QFETCH(double, vp);
    QFETCH(double, boxHeight);
    // A text 50 px wide at any size keeps the numbers independent of fonts.
    const WatermarkLayout l = G::watermarkLayoutForRect(rect, {0.5, 0.12}, scale, [](double) { return 50.0; });
    QCOMPARE(l.fontSize, font);
    QVERIFY(qFuzzyCompare(l.horizontalPadding, hp));
    QVERIFY(qFuzzyCompare(l.verticalPadding, vp));
    QVERIFY(qFuzzyCompare(l.boxHeight, boxHeight));
    QVERIFY(qFuzzyCompare(l.boxWidth, 50 + 2 * hp));
    // Centred on the anchor, no margin.
    QVERIFY(qFuzzyCompare(l.left, rect.left() + rect.width() * 0.5 - l.boxWidth / 2));
    // The expected top is kept from rising above the rectangle's top edge, in the same way as the
    // layout.
    const double top = std::max(rect.top(), rect.top() + rect.height() * 0.12 - l.boxHeight / 2);
    // Adding 1 to both sides avoids qFuzzyCompare, which cannot match a value against exactly
    // zero.
    QVERIFY(qFuzzyCompare(l.top + 1, top + 1));

    // At the corners the box touches the rectangle's edges.
    const WatermarkLayout corner = G::watermarkLayoutForRect(rect, {1, 1}, scale, [](double) { return 50.0; });
    QVERIFY(qFuzzyCompare(corner.left + corner.boxWidth, rect.right()));
    QVERIFY(qFuzzyCompare(corner.top + corner.boxHeight, rect.bottom()));
    const WatermarkLayout origin = G::watermarkLayoutForRect(rect, {0, 0}, scale, [](double) { return 50.0; });
    QCOMPARE(origin.left, rect.left());
    QCOMPARE(origin.top, rect.top());
}

// The 640×360 rectangle gives font 18 and padding 3.96, so 720 px of text must fit 640 − 7.92 =
// 632.08 px.
void TstWatermarkLogoPlacement::watermarkShrinksOnceToFit()
{
    const QRectF rect(0, 0, 640, 360);
    // Width proportional to the font size: 40 px per pixel of font size.
    int measured = 0;
    const WatermarkLayout l = G::watermarkLayoutForRect(rect, {0.5, 0.5}, 1.0, [&](double f) {
        ++measured;
        return 40 * f;
    });
    QCOMPARE(measured, 2);  // measured, shrunk, measured again: once
    // The space is computed with the padding of the original font 18.
    const double available = 640 - 2 * 3.96;
    // The font is scaled once by the ratio of space to width: 18 × 632.08 / 720 ≈ 15.80, which
    // makes the text exactly 632.08 wide.
    QVERIFY(qFuzzyCompare(l.fontSize, 18 * available / 720));
    QVERIFY(qFuzzyCompare(l.textWidth, available));
    QVERIFY(qFuzzyCompare(l.horizontalPadding, 0.22 * l.fontSize));
    // The padding is recomputed from the smaller font, about 3.48, so the box (about 639.0) stays
    // inside the 640 px width.
    QVERIFY(l.textWidth + 2 * l.horizontalPadding <= 640 + 1e-9);
    QVERIFY(qFuzzyCompare(l.left, (640 - l.boxWidth) / 2));

    // Never below 4, even when it still does not fit.
    measured = 0;
    // The shrink would give 18 × 632.08 / 18000 ≈ 0.63, far below the floor.
    const WatermarkLayout tiny = G::watermarkLayoutForRect(rect, {0.5, 0.5}, 1.0, [&](double f) {
        ++measured;
        return 1000 * f;
    });
    // There is no second shrink: after the floor is applied the text is still 4000 px wide, yet it
    // is measured only twice.
    QCOMPARE(measured, 2);
    QCOMPARE(tiny.fontSize, 4.0);
    // At font 4 the proportional paddings would be 0.88 and 0.4; the layout returns 1 and 0.5.
    QCOMPARE(tiny.horizontalPadding, 1.0);
    QCOMPARE(tiny.verticalPadding, 0.5);
    QCOMPARE(tiny.boxWidth, 640.0);  // clamped to the rectangle

    // A text that fits is measured once and keeps its size.
    measured = 0;
    // The comma operator counts the call and then returns 100, which fits the 632.08 px available.
    G::watermarkLayoutForRect(rect, {0.5, 0.5}, 1.0, [&](double) { return ++measured, 100.0; });
    QCOMPARE(measured, 1);
}

void TstWatermarkLogoPlacement::watermarkWithRealFont()
{
    // The same rule with the real font: a long text is shrunk so that it
    // fits the box, and the box fits the picture.
    QFont font;
    const QString longText = QString(QStringLiteral("Tessaly watermark ")).repeated(6);
    const QRectF rect(0, 0, 320, 180);
    // This overload measures the given text with the given QFont instead of a callback.
    const WatermarkLayout l = G::watermarkLayoutForRect(rect, {0.5, 0.12}, 1.0, longText, font);
    // At 180 px high the unshrunk font would be 9, so a smaller size shows that the long text was
    // shrunk.
    QVERIFY(l.fontSize < 9.0);
    QVERIFY(l.fontSize >= 4.0);
    // Half a pixel of slack is allowed against the real font measurements.
    QVERIFY2(l.textWidth <= 320 - 2 * l.horizontalPadding + 0.5,
             qPrintable(QString::number(l.textWidth)));
    // The proportional shrink assumes that wider text comes with a bigger size, and this line
    // checks that with the real font.
    QVERIFY(G::measureWatermarkText(font, longText, 20) > G::measureWatermarkText(font, longText, 10));
}

void TstWatermarkLogoPlacement::watermarkVisibility()
{
    AppContext state;
    OverlayPlacement placement(state.document, state.style, state.overlays);
    QVERIFY(!placement.watermarkVisible());  // disabled by default
    state.overlays.updateWatermark([&](WatermarkSettings& watermark_) { watermark_.enabled = true; });
    QVERIFY(placement.watermarkVisible());
    // Text made only of whitespace hides the watermark even while it is enabled.
    state.overlays.updateWatermark([&](WatermarkSettings& watermark_) { watermark_.text = QStringLiteral("   \t "); });
    QVERIFY(!placement.watermarkVisible());
    QVERIFY(!placement.fullscreenTargetAvailable(OverlayTarget::Watermark));
}

// On the 640×360 picture the longest logo edge is 0.22 × 360 × scale, which is 79.2 at scale 1.
// The aspect is width over height, so aspect 2 keeps a width of 79.2 and halves the height.
void TstWatermarkLogoPlacement::logoSize_data()
{
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("aspect");
    QTest::addColumn<QSizeF>("size");
    QTest::newRow("square") << 1.0 << 1.0 << QSizeF(79.2, 79.2);
    QTest::newRow("aspect 2") << 1.0 << 2.0 << QSizeF(79.2, 39.6);
    QTest::newRow("aspect 0.5") << 1.0 << 0.5 << QSizeF(39.6, 79.2);
    // 5 × 79.2 = 396 is held to 360.
    QTest::newRow("scale 5 clamps to 360") << 5.0 << 1.0 << QSizeF(360, 360);
    QTest::newRow("scale 5 wide") << 5.0 << 4.0 << QSizeF(360, 90);
    // The aspect is limited to 10, so the height is 79.2 / 10 rather than 79.2 / 50.
    QTest::newRow("aspect 50 clamps to 10") << 1.0 << 50.0 << QSizeF(79.2, 7.92);
    // At scale 0.1 the edge is 7.92, which is raised to 8. The aspect is clamped to 10, which
    // gives a height of 0.8, and the height is then raised to 4.
    QTest::newRow("aspect 100 at scale 0.1: 4 px floor") << 0.1 << 100.0 << QSizeF(8, 4);
    // An aspect that is not a number is treated as square.
    QTest::newRow("aspect not a number") << 1.0 << std::nan("") << QSizeF(79.2, 79.2);
}

void TstWatermarkLogoPlacement::logoSize()
{
    QFETCH(double, scale);
    QFETCH(double, aspect);
    QFETCH(QSizeF, size);
    const QSizeF got = G::logoOverlaySizeForRect(QRectF(0, 0, 640, 360), scale, aspect);
    // An absolute tolerance is used, and on failure the actual size is printed.
    QVERIFY2(qAbs(got.width() - size.width()) < 1e-9 && qAbs(got.height() - size.height()) < 1e-9,
             qPrintable(QStringLiteral("%1 x %2").arg(got.width()).arg(got.height())));
}

void TstWatermarkLogoPlacement::logoBoundsAndPlacement()
{
    const QRectF rect(0, 0, 640, 360);
    const QSizeF size(79.2, 79.2);
    // The bounds are the logo's half-size over the picture size: 39.6 / 360 = 0.11 and 39.6 / 640
    // = 0.061875.
    const LogoPositionBounds b = G::logoPositionBoundsForRect(rect, size);
    QVERIFY(qFuzzyCompare(b.minY, 0.11));
    QVERIFY(qFuzzyCompare(b.maxY, 0.89));
    QVERIFY(qFuzzyCompare(b.minX, 0.061875));
    QVERIFY(qFuzzyCompare(b.maxX, 1 - 0.061875));
    // The default anchor (0.86, 0.12) is inside: y stays 0.12, top 3.6 px.
    QCOMPARE(G::clampLogoPositionForRect(rect, size, {0.86, 0.12}), QPointF(0.86, 0.12));
    const QRectF box = G::logoBoxForRect(rect, size, {0.86, 0.12});
    QVERIFY(qFuzzyCompare(box.top(), 3.6));
    // 550.4 − 39.6 = 510.8, so the anchor is the logo's centre.
    QVERIFY(qFuzzyCompare(box.left(), 640 * 0.86 - 39.6));
    // Beyond the edge the centre stops where the whole logo stays inside.
    const QPointF clamped = G::clampLogoPositionForRect(rect, size, {1.0, -0.3});
    QVERIFY(qFuzzyCompare(clamped.x(), b.maxX));
    QVERIFY(qFuzzyCompare(clamped.y(), b.minY));
    // The box itself is clamped too. With the picture offset to (100, 50), anchor {1, 1} gives
    // edges that sit on 100 + 640 and 50 + 360.
    const QRectF edge = G::logoBoxForRect(QRectF(100, 50, 640, 360), size, {1.0, 1.0});
    QVERIFY(qFuzzyCompare(edge.right(), 740));
    QVERIFY(qFuzzyCompare(edge.bottom(), 410));
    // A logo larger than half the picture: bounds meet in the middle.
    const LogoPositionBounds wide = G::logoPositionBoundsForRect(rect, QSizeF(700, 400));
    QCOMPARE(wide.minX, 0.5);
    QCOMPARE(wide.maxX, 0.5);
}

void TstWatermarkLogoPlacement::logoSizeOnTinyRect()
{
    // Shortest side below 8: the longest edge is that side.
    QCOMPARE(G::logoPreviewSizeForRect(QRectF(0, 0, 100, 6), 1.0), 6.0);
    // Sides below 4 give that side.
    QCOMPARE(G::logoSizeFromLongestEdge(1.0, 3, 3, 100), QSizeF(4, 3));
    QCOMPARE(G::logoSizeFromLongestEdge(2.0, 40, 100, 2), QSizeF(2, 20));
    // Longest edge at least 8 on a normal picture.
    QCOMPARE(G::logoPreviewSizeForRect(QRectF(0, 0, 640, 360), 0.01), 8.0);
}

void TstWatermarkLogoPlacement::setterClampsAndPersistRules()
{
    AppContext state;
    // Connects overlay changes to the delayed preference write. The temporary store is destroyed
    // at once, but the later checks show that the write still happens.
    SettingsStore(state).watchOverlaySettings();
    OverlayPlacement placement(state.document, state.style, state.overlays);
    Preferences& prefs = Services::preferences();
    QSignalSpy watermarkChanges(&state.overlays, &WatermarkLogoSettings::watermarkChanged);
    QSignalSpy logoChanges(&state.overlays, &WatermarkLogoSettings::logoChanged);

    placement.setWatermarkScale(9.0);
    QCOMPARE(state.overlays.watermark().scale, 4.0);
    // Each coordinate is clamped to [0, 1] on its own.
    placement.setWatermarkPosition({1.4, -0.2});
    QCOMPARE(state.overlays.watermark().position, QPointF(1, 0));
    // The logo scale has a floor of 0.1.
    placement.setLogoScale(0.01);
    QCOMPARE(state.overlays.logo().scale, 0.1);
    placement.setLogoOpacity(1.7);
    QCOMPARE(state.overlays.logo().opacity, 1.0);
    placement.setLogoOpacity(-1);
    QCOMPARE(state.overlays.logo().opacity, 0.0);
    // Only the scale and the position changed the watermark, so there are two signals.
    QCOMPARE(watermarkChanges.count(), 2);
    QCOMPARE(logoChanges.count(), 2);  // 1.7 is clamped to the 1.0 it already was
    // A burst of changes is written once, after it settles.
    QVERIFY(!prefs.contains(QStringLiteral("watermark_scale")));
    // Wait for the settled write, which stores the logo values in the same pass.
    QTRY_VERIFY_WITH_TIMEOUT(prefs.contains(QStringLiteral("watermark_scale")), 2000);
    QCOMPARE(prefs.getDouble(QStringLiteral("logo_scale")), 0.1);
    QCOMPARE(prefs.getDouble(QStringLiteral("logo_opacity")), 0.0);

    placement.setWatermarkScale(0.1);
    QCOMPARE(state.overlays.watermark().scale, 0.35);
    placement.setLogoScale(2.5);
    placement.setWatermarkPosition({0.25, 0.75});
    placement.setLogoOpacity(0.4);
    placement.setLogoPosition({-3, 0.5});
    QCOMPARE(state.overlays.logo().position, QPointF(0, 0.5));
    // Forces the pending values out without waiting for the delay.
    SettingsStore(state).writePendingOverlaySettings();
    QCOMPARE(prefs.getDouble(QStringLiteral("watermark_scale")), 0.35);
    QCOMPARE(prefs.getDouble(QStringLiteral("logo_scale")), 2.5);
    QCOMPARE(prefs.getDouble(QStringLiteral("watermark_pos_x")), 0.25);
    QCOMPARE(prefs.getDouble(QStringLiteral("logo_pos_x")), 0.0);
    QCOMPARE(prefs.getDouble(QStringLiteral("logo_opacity")), 0.4);

    // Not-a-number keeps the old value instead of slipping past the clamps.
    placement.setWatermarkScale(std::nan(""));
    QCOMPARE(state.overlays.watermark().scale, 0.35);
    placement.setLogoPosition({std::nan(""), 0.2});
    // Only the coordinate that is not a number is rejected; y still takes 0.2.
    QCOMPARE(state.overlays.logo().position, QPointF(0, 0.2));
}

void TstWatermarkLogoPlacement::logoPositionForRectClampsAndRedrawsAtOnce()
{
    AppContext state;
    OverlayPlacement placement(state.document, state.style, state.overlays);
    QSignalSpy logoChanges(&state.overlays, &WatermarkLogoSettings::logoChanged);
    // The rect-aware setter clamps to the logo bounds instead of to [0, 1]: 0.99 stops at 1 −
    // 0.061875, and 0 stops at 0.11. It does this with a single logoChanged.
    placement.setLogoPositionForRect(QRectF(0, 0, 640, 360), QSizeF(79.2, 79.2), {0.99, 0.0});
    QCOMPARE(logoChanges.count(), 1);
    QVERIFY(qFuzzyCompare(state.overlays.logo().position.x(), 1 - 0.061875));
    QVERIFY(qFuzzyCompare(state.overlays.logo().position.y(), 0.11));
}

void TstWatermarkLogoPlacement::panelTargetsAndFallback()
{
    AppContext state;
    OverlayPlacement placement(state.document, state.style, state.overlays);
    // Nothing to edit: no panel.
    QCOMPARE(placement.activeFullscreenEditTarget(), std::nullopt);
    // Enabling the watermark makes it active although "subtitle" is stored.
    state.overlays.updateWatermark([&](WatermarkSettings& watermark_) { watermark_.enabled = true; });
    QCOMPARE(placement.activeFullscreenEditTarget(), std::optional(OverlayTarget::Watermark));
    // The fallback does not overwrite the stored target; it only changes which one is reported as
    // active.
    QCOMPARE(state.overlays.editTarget(), OverlayTarget::Subtitle);
    // The logo needs bytes as well as the switch.
    state.overlays.updateLogo([&](LogoSettings& logo_) { logo_.enabled = true; });
    QVERIFY(!placement.fullscreenTargetAvailable(OverlayTarget::Logo));
    QSignalSpy targetChanges(&state.overlays, &WatermarkLogoSettings::editTargetChanged);
    // A request for a target that is not available is ignored, with no signal.
    placement.setFullscreenEditTarget(OverlayTarget::Logo);
    QCOMPARE(state.overlays.editTarget(), OverlayTarget::Subtitle);
    QCOMPARE(targetChanges.count(), 0);
    { LogoImage image_ = state.overlays.logoImage(); image_.bytes = QByteArray("x"); state.overlays.setLogoImage(image_); }
    placement.setFullscreenEditTarget(OverlayTarget::Logo);
    QCOMPARE(state.overlays.editTarget(), OverlayTarget::Logo);
    QCOMPARE(targetChanges.count(), 1);
    QCOMPARE(placement.activeFullscreenEditTarget(), std::optional(OverlayTarget::Logo));
    // An active cue makes the subtitle available; the first available wins
    // only when the stored one is not.
    state.document.insertCue(state.document.count(), SubtitleItem{});
    state.document.setCurrentIndex(0);
    // The stored target is still available, so it keeps priority over the subtitle.
    QCOMPARE(placement.activeFullscreenEditTarget(), std::optional(OverlayTarget::Logo));
    state.overlays.setLogoImage({});
    // With the logo image cleared, the logo can no longer be used, and the subtitle is chosen
    // before the watermark.
    QCOMPARE(placement.activeFullscreenEditTarget(), std::optional(OverlayTarget::Subtitle));
    // Index 1 does not exist in a one-cue document, so no cue is active and the watermark is what
    // remains.
    state.document.setCurrentIndex(1);
    QCOMPARE(placement.activeFullscreenEditTarget(), std::optional(OverlayTarget::Watermark));
}

void TstWatermarkLogoPlacement::panelStepsStopAtTheRange()
{
    AppContext state;
    SettingsStore(state).watchOverlaySettings();
    OverlayPlacement placement(state.document, state.style, state.overlays);
    state.overlays.updateWatermark([&](WatermarkSettings& watermark_) { watermark_.enabled = true; });
    state.overlays.setEditTarget(OverlayTarget::Watermark);
    // Twenty steps of enlargeFactor run past the top of the range and stop at 4.
    for (int i = 0; i < 20; ++i)
        placement.scaleFullscreenTarget(OverlayPlacement::enlargeFactor);
    QCOMPARE(state.overlays.watermark().scale, 4.0);
    SettingsStore(state).writePendingOverlaySettings();
    QCOMPARE(Services::preferences().getDouble(QStringLiteral("watermark_scale")), 4.0);
    // nudgeStep is 0.025, so 30 steps upward from 0.12 end at 0, with x untouched.
    for (int i = 0; i < 30; ++i)
        placement.nudgeFullscreenTarget({0, -OverlayPlacement::nudgeStep});
    QCOMPARE(state.overlays.watermark().position, QPointF(0.5, 0.0));

    state.overlays.updateLogo([&](LogoSettings& logo_) { logo_.enabled = true; });
    { LogoImage image_ = state.overlays.logoImage(); image_.bytes = QByteArray("png"); state.overlays.setLogoImage(image_); }
    placement.setFullscreenEditTarget(OverlayTarget::Logo);
    // Forty shrink steps reach the 0.1 floor of the logo scale.
    for (int i = 0; i < 40; ++i)
        placement.scaleFullscreenTarget(OverlayPlacement::shrinkFactor);
    QCOMPARE(state.overlays.logo().scale, 0.1);
    SettingsStore(state).writePendingOverlaySettings();
    QCOMPARE(Services::preferences().getDouble(QStringLiteral("logo_scale")), 0.1);
    placement.nudgeFullscreenTarget({OverlayPlacement::nudgeStep, 0});
    // One step to the right moves x from 0.86 to 0.885. At scale 0.1 the logo is small enough that
    // no bound clamps it.
    QVERIFY(qFuzzyCompare(state.overlays.logo().position.x(), 0.885));
    SettingsStore(state).writePendingOverlaySettings();
    QCOMPARE(Services::preferences().getDouble(QStringLiteral("logo_pos_x")), state.overlays.logo().position.x());
    QCOMPARE(state.overlays.watermark().scale, 4.0);  // the other overlay is untouched
}

void TstWatermarkLogoPlacement::panelMovesAndScalesTheSubtitle()
{
    AppContext state;
    SettingsStore(state).watchOverlaySettings();
    OverlayPlacement placement(state.document, state.style, state.overlays);
    // Two cues with index 1 current give the panel an active subtitle, and cue 0 serves as the
    // untouched control.
    state.document.replaceCues({SubtitleItem{}, SubtitleItem{}});
    state.document.setCurrentIndex(1);
    // Move-all on: the global values change.
    placement.nudgeFullscreenTarget({OverlayPlacement::nudgeStep, 0});
    // The default x of 0.5 plus one 0.025 step gives 0.525.
    QVERIFY(qFuzzyCompare(state.style.style().position.x(), 0.525));
    placement.scaleFullscreenTarget(OverlayPlacement::enlargeFactor);
    // The default font size of 16 is multiplied by one enlargeFactor of 1.08, which gives 17.28.
    QVERIFY(qFuzzyCompare(state.style.style().fontSize, 16 * 1.08));
    SettingsStore(state).writePendingOverlaySettings();
    QVERIFY(qFuzzyCompare(*Services::preferences().getDouble(QStringLiteral("overlay_font_size")), 16 * 1.08));
    // Move-all off: only the active cue changes, starting from the global values.
    state.style.update([&](SubtitleStyle& style_) { style_.moveAll = false; });
    // The cue's custom position starts from the global (0.525, 0.82), so one step down gives y =
    // 0.845.
    placement.nudgeFullscreenTarget({0, OverlayPlacement::nudgeStep});
    QVERIFY(state.document.cues()[1].customPosition.has_value());
    QVERIFY(qFuzzyCompare(state.document.cues()[1].customPosition->y(), 0.845));
    QVERIFY(qFuzzyCompare(state.style.style().position.y(), 0.82));
    // Sixty shrink steps from 17.28 reach the 6 px floor of the cue's custom font size.
    for (int i = 0; i < 60; ++i)
        placement.scaleFullscreenTarget(OverlayPlacement::shrinkFactor);
    QCOMPARE(*state.document.cues()[1].customFontSize, 6.0);
    QVERIFY(!state.document.cues()[0].customFontSize.has_value());
}

// The cases run inside a Qt application, whose event processing lets the delayed preference write
// fire during QTRY_VERIFY_WITH_TIMEOUT.
QTEST_MAIN(TstWatermarkLogoPlacement)
#include "tst_watermark_logo_placement.moc"
