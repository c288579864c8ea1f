// The preview keeps each drawn box: moving, selecting and going back to a
// cue reuse it, while any change of text or style draws it anew. Cues that
// are on the picture together are stacked without overlapping.

#include "support/CueBuilders.h"
#include "platform/core/Services.h"
#include "preview/SubtitleOverlayWidget.h"
#include "preview/core/SubtitleOverlayController.h"
#include "platform/core/AppFonts.h"
#include "shell/core/AppContext.h"
#include "support/TaskWait.h"

#include <QtTest>

#include <chrono>

using namespace std::chrono;

using tessaly_test::cue;

namespace {

QImage drawn(QWidget& picture)
{
    QImage image(picture.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    picture.render(&image);
    return image;
}

} // namespace

class TstSubtitleOverlayCache : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void movingAndSelectingReuseTheDrawing();
    void overlappingCuesAreStacked();
};

void TstSubtitleOverlayCache::initTestCase()
{
    registerCoreServices();
    tessaly_test::awaitTask(loadBundledAppFonts());
}

void TstSubtitleOverlayCache::movingAndSelectingReuseTheDrawing()
{
    AppContext state;
    state.style.update([&](SubtitleStyle& style_) { style_.strokeEnabled = true; });
    state.style.update([&](SubtitleStyle& style_) { style_.shadowEnabled = true; });
    state.document.replaceCues({cue(QStringLiteral("မြန်မာနိုင်ငံသည်အရှေ့တောင်အာရှတွင်"), 0, 1),
                       cue(QStringLiteral("Second cue"), 2, 3)});
    state.document.setCurrentIndex(0);
    QWidget picture;
    picture.resize(640, 360);
    SubtitleOverlayWidget overlay(state.previewParts(), &picture);
    overlay.setPaintedRect(QRectF(0, 0, 640, 360));
    const QImage first = drawn(picture);
    const SubtitleBoxCache& cache = overlay.boxCache();
    QCOMPARE(cache.layoutCount(), 1);
    QCOMPARE(cache.drawCount(), 1);

    // A drag: many positions, one persist at the end; then select and deselect.
    SubtitleOverlayController controller(state.document, state.style);
    for (int i = 0; i < 20; ++i) {
        controller.setActiveSubtitlePosition(QPointF(0.3 + i * 0.01, 0.5));
        overlay.sync();
        drawn(picture);
    }
    state.style.setSubtitleSelected(true);
    overlay.sync();
    drawn(picture);
    state.style.setSubtitleSelected(false);
    controller.setActiveSubtitlePosition(QPointF(0.5, 0.82));
    overlay.sync();
    QCOMPARE(cache.layoutCount(), 1);
    QCOMPARE(cache.drawCount(), 1);
    // Back where it started, the same pixels.
    QCOMPARE(drawn(picture), first);

    // Another cue and back: one more box, the first one kept.
    state.document.setCurrentIndex(1);
    overlay.sync();
    drawn(picture);
    state.document.setCurrentIndex(0);
    overlay.sync();
    QCOMPARE(drawn(picture), first);
    QCOMPARE(cache.layoutCount(), 2);
    QCOMPARE(cache.drawCount(), 2);

    // A change of colour or text is a new drawing, never the kept one.
    state.style.update([&](SubtitleStyle& style_) { style_.textColor = 0xFF00FFFFu; });
    overlay.sync();
    QVERIFY(drawn(picture) != first);
    QCOMPARE(cache.drawCount(), 3);
    SubtitleItem longer = state.document.cue(0);
    longer.translated += QStringLiteral(" more");
    state.document.setCue(0, longer);
    overlay.sync();
    drawn(picture);
    QCOMPARE(cache.layoutCount(), 4);
}

void TstSubtitleOverlayCache::overlappingCuesAreStacked()
{
    AppContext state;
    state.document.replaceCues({cue(QStringLiteral("First cue"), 0, 4), cue(QStringLiteral("Second, overlapping"), 1, 4),
                       cue(QStringLiteral("Third, from the start"), 2, 4), cue(QStringLiteral("Later"), 5, 6)});
    state.document.setCurrentIndex(2);
    QWidget picture;
    picture.resize(640, 360);
    SubtitleOverlayWidget overlay(state.previewParts(), &picture);
    overlay.setPaintedRect(QRectF(0, 0, 640, 360));
    const QList<QRectF> others = overlay.companionBoxRects();
    QCOMPARE(others.size(), 2);
    QList<QRectF> all = others;
    all.append(overlay.boxRect());
    for (qsizetype i = 0; i < all.size(); ++i) {
        QVERIFY(QRectF(0, 0, 640, 360).contains(all[i]));
        for (qsizetype j = i + 1; j < all.size(); ++j)
            QVERIFY(!all[i].intersects(all[j]));
    }
    // The earliest cue keeps its place; later ones go above it.
    QVERIFY(others[0].bottom() > others[1].bottom());
    QVERIFY(others[1].bottom() > overlay.boxRect().bottom());
    QVERIFY(std::abs(others[0].center().y() - 360 * 0.82) <= 0.5);
    const QImage image = drawn(picture);
    image.save(QDir::tempPath() + QStringLiteral("/tessaly_stacked_preview.png"));
    // Every box is drawn, with its yellow text.
    for (const QRectF& box : all) {
        int yellow = 0;
        for (int y = int(box.top()); y < int(box.bottom()); ++y)
            for (int x = int(box.left()); x < int(box.right()); ++x)
                yellow += qRed(image.pixel(x, y)) > 200 && qBlue(image.pixel(x, y)) < 80 ? 1 : 0;
        QVERIFY(yellow > 50);
    }

    // A cue alone on the picture has no companions.
    state.document.setCurrentIndex(3);
    overlay.sync();
    QVERIFY(overlay.companionBoxRects().isEmpty());
}

QTEST_MAIN(TstSubtitleOverlayCache)
#include "tst_subtitle_overlay_cache.moc"
