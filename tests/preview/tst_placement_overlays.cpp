// The watermark and logo overlays as widgets over a real video frame (drag,
// pinch by touchpad and by Ctrl + wheel, a click that does nothing, the
// broken-image placeholder, opacity), and the full-screen edit panel.

#include "platform/core/Services.h"
#include "preview/FullscreenEditControls.h"
#include "preview/SubtitleOverlayWidget.h"
#include "preview/WatermarkLogoOverlays.h"
#include "preview/core/OverlayPlacement.h"
#include "shell/core/AppContext.h"
#include "shell/core/SettingsStore.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPointingDevice>
#include <QProcess>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

namespace {
// A video frame letterboxed in a wider box, with the two overlays on top.
class FrameArea : public QWidget {
public:
    // The frame is scaled to fit the box with its aspect ratio kept, then centred. For example,
    // 640 x 360 in 700 x 360 starts at x 30, and in 640 x 400 it starts at y 20.
    FrameArea(AppContext& state, const QImage& frame, QSize size, bool withSubtitle = false) : _frame(frame)
    {
        resize(size);
        const QSizeF fitted = QSizeF(frame.size()).scaled(QSizeF(size), Qt::KeepAspectRatio);
        painted = QRectF((size.width() - fitted.width()) / 2, (size.height() - fitted.height()) / 2,
                         fitted.width(), fitted.height());
        // Bottom to top: subtitle, watermark, logo.
        if (withSubtitle) {
            subtitle = new SubtitleOverlayWidget(state.previewParts(), this);
            subtitle->setPaintedRect(painted);
        }
        // Both overlays are built on the painted rectangle, so their positions are fractions of
        // the picture, not of the whole box.
        overlays = std::make_unique<PlacementOverlays>(state.previewParts(), this);
        overlays->buildWatermarkOverlay(painted);
        overlays->buildLogoOverlay(painted);
    }
    QRectF painted;
    SubtitleOverlayWidget* subtitle = nullptr;
    std::unique_ptr<PlacementOverlays> overlays;
    // Counts presses that reach the area itself, meaning no overlay took them.
    int pressesReachingTheVideo = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        p.drawImage(painted, _frame);
    }
    void mousePressEvent(QMouseEvent*) override { ++pressesReachingTheVideo; }

private:
    QImage _frame;
};

// The result of save is not checked, so a failed encode gives empty bytes.
QByteArray pngOf(const QImage& image)
{
    QByteArray out;
    QBuffer b(&out);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return out;
}

// A red circle of diameter h with a white square in it, and a blue rounded bar to its right. For
// 120 x 60 the bar starts at x 66.
QImage logoArt(int w, int h)
{
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0xE5, 0x39, 0x35));
    p.setPen(Qt::NoPen);
    p.drawEllipse(QRectF(0, 0, h, h));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(h * 0.3, h * 0.3, h * 0.4, h * 0.4));
    p.setBrush(QColor(0x1E, 0x88, 0xE5));
    p.drawRoundedRect(QRectF(h * 1.1, h * 0.15, w - h * 1.15, h * 0.7), 6, 6);
    return img;
}

// Sends the gesture at the widget's centre straight to the widget. value is the zoom delta for
// Zoom events and 0 for Begin and End.
void sendNativeZoom(QWidget* w, Qt::NativeGestureType type, double value)
{
    const QPointF local = QPointF(w->width() / 2.0, w->height() / 2.0);
    QNativeGestureEvent ev(type, QPointingDevice::primaryPointingDevice(), 2, local, local,
                           w->mapToGlobal(local), value, QPointF());
    QApplication::sendEvent(w, &ev);
}

// Saves a grab only when TESSALY_SCREENSHOT_DIR is set; otherwise it does nothing.
void saveShot(QWidget* w, const QString& name)
{
    const QString dir = qEnvironmentVariable("TESSALY_SCREENSHOT_DIR");
    if (!dir.isEmpty())
        w->grab().save(dir + QLatin1Char('/') + name);
}
} // namespace

class TstPlacementOverlays : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void watermarkDragMovesAndWritesAtTheEnd();
    void clickOnAnOverlayDoesNothing();
    void logoDragStaysInsideAndRedrawsAtOnce();
    void pinchScalesFromTheGestureStart();
    void logoImageOpacityAndPlaceholder();
    void stackedOverTheSubtitleOnARealFrame();
    void editPanel();
    void editPanelScrollsWhenNarrow();

private:
    QTemporaryDir _dir;
    QImage _frame;
    // init makes a fresh context for each test, so overlay edits do not carry over between tests.
    std::unique_ptr<AppContext> _state;
};

void TstPlacementOverlays::initTestCase()
{
    registerCoreServices();
    // A real decoded video frame.
    const QString path = _dir.filePath(QStringLiteral("frame.png"));
    // ffmpeg's testsrc2 source gives one 640 x 360 frame, and the test stops if ffmpeg exits
    // non-zero.
    QCOMPARE(QProcess::execute(QStringLiteral("ffmpeg"),
                               {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                                QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                QStringLiteral("testsrc2=s=640x360:d=1"), QStringLiteral("-frames:v"),
                                QStringLiteral("1"), QStringLiteral("-y"), path}),
             0);
    QVERIFY(_frame.load(path));
    const QString assets = qEnvironmentVariable("TESSALY_ASSET_DIR");
    // The Myanmar fonts are for the subtitle and watermark text used later. The addApplicationFont
    // results are not checked.
    QFontDatabase::addApplicationFont(assets + QStringLiteral("/fonts/Pyidaungsu.ttf"));
    QFontDatabase::addApplicationFont(assets + QStringLiteral("/fonts/NotoSansMyanmar.ttf"));
}

void TstPlacementOverlays::init()
{
    // Preferences outlive each test, so these keys are removed because some tests check that they
    // are absent until a gesture ends.
    for (const char* key : {"watermark_pos_x", "watermark_scale", "logo_pos_x", "logo_scale"})
        Services::preferences().remove(QString::fromLatin1(key));
    // A new context per test means every test starts from the default positions: watermark at
    // (0.5, 0.12) and logo at (0.86, 0.12).
    _state = std::make_unique<AppContext>();
    _state->overlays.updateWatermark([&](WatermarkSettings& watermark_) { watermark_.enabled = true; });
    _state->overlays.updateWatermark([&](WatermarkSettings& watermark_) { watermark_.text = QStringLiteral("Tessaly"); });
    _state->overlays.updateLogo([&](LogoSettings& logo_) { logo_.enabled = true; });
    { LogoImage image_ = _state->overlays.logoImage(); image_.bytes = pngOf(logoArt(120, 60)); _state->overlays.setLogoImage(image_); }
    { LogoImage image_ = _state->overlays.logoImage(); image_.aspectRatio = 2.0; _state->overlays.setLogoImage(image_); }
    // From here on changes are written as the window writes them.
    SettingsStore(*_state).watchOverlaySettings();
}

void TstPlacementOverlays::watermarkDragMovesAndWritesAtTheEnd()
{
    // 640 x 360 in 700 x 360 puts the picture at x 30..670, so the watermark centred at 0.5 sits
    // at x 30 + 320 = 350.
    FrameArea area(*_state, _frame, QSize(700, 360));  // picture at x 30..670
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    WatermarkOverlay* wm = area.overlays->watermark();
    QVERIFY(wm->isVisible());
    // 18 is the layout's font size at the default scale.
    QVERIFY(qFuzzyCompare(wm->layout().fontSize, 18));
    const QRect before = wm->geometry();
    QVERIFY(qAbs(wm->layout().box().center().x() - 350) < 1e-6);

    Preferences& prefs = Services::preferences();
    const QPoint start = wm->rect().center();
    // The pointer's screen position, as a real mouse reports it while the box follows.
    const QPointF startGlobal = wm->mapToGlobal(QPointF(start));
    QTest::mousePress(wm, Qt::LeftButton, {}, start);
    // Four moves of (16, 9) add up to (64, 36), which is 64 / 640 = 0.1 across and 36 / 360 = 0.1
    // down from (0.5, 0.12).
    for (int i = 1; i <= 4; ++i) {
        QMouseEvent move(QEvent::MouseMove, QPointF(start) + QPointF(16 * i, 9 * i),
                         startGlobal + QPointF(16 * i, 9 * i), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(wm, &move);
    }
    QVERIFY(!prefs.contains(QStringLiteral("watermark_pos_x")));  // not while dragging
    QVERIFY(qFuzzyCompare(_state->overlays.watermark().position.x(), 0.5 + 64.0 / 640));
    QVERIFY(qFuzzyCompare(_state->overlays.watermark().position.y(), 0.12 + 36.0 / 360));
    // Releasing the button ends the drag, and the position is written only then.
    QTest::mouseRelease(wm, Qt::LeftButton, {}, start + QPoint(64, 36));
    QCOMPARE(prefs.getDouble(QStringLiteral("watermark_pos_x")), _state->overlays.watermark().position.x());
    // The box follows after the coalesced redraw.
    QTRY_COMPARE(wm->geometry().topLeft(), before.topLeft() + QPoint(64, 36));
    saveShot(&area, QStringLiteral("watermark-dragged.png"));
}

void TstPlacementOverlays::clickOnAnOverlayDoesNothing()
{
    FrameArea area(*_state, _frame, QSize(640, 360));
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QSignalSpy redraws(&_state->overlays, &WatermarkLogoSettings::watermarkChanged);
    QSignalSpy logoRedraws(&_state->overlays, &WatermarkLogoSettings::logoChanged);
    for (QWidget* overlay : {static_cast<QWidget*>(area.overlays->watermark()),
                             static_cast<QWidget*>(area.overlays->logo())}) {
        QTest::mouseClick(overlay, Qt::LeftButton, {}, overlay->rect().center());
        QTest::mouseDClick(overlay, Qt::LeftButton, {}, overlay->rect().center());
    }
    // The short wait lets any deferred redraw or write happen before the counts are checked.
    QTest::qWait(30);
    QCOMPARE(area.pressesReachingTheVideo, 0);
    QCOMPARE(redraws.count(), 0);
    QCOMPARE(logoRedraws.count(), 0);
    // Neither the clicks nor the double clicks moved anything, so both positions are still at
    // their defaults.
    QCOMPARE(_state->overlays.watermark().position, QPointF(0.5, 0.12));
    QCOMPARE(_state->overlays.logo().position, QPointF(0.86, 0.12));
    QVERIFY(!Services::preferences().contains(QStringLiteral("logo_pos_x")));
    // A click beside them reaches the video.
    QTest::mouseClick(&area, Qt::LeftButton, {}, QPoint(320, 300));
    QCOMPARE(area.pressesReachingTheVideo, 1);
}

void TstPlacementOverlays::logoDragStaysInsideAndRedrawsAtOnce()
{
    // 640 x 400 letterboxes the picture vertically, 20 px above and below.
    FrameArea area(*_state, _frame, QSize(640, 400));  // picture at y 20..380
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    LogoOverlay* logo = area.overlays->logo();
    // With an aspect of 2.0 the logo box is 79.2 x 39.6. Its top is the picture top 20, plus 0.12
    // x 360 for the centre, minus half the height (19.8), which gives 43.4.
    QVERIFY(qAbs(logo->logoBox().width() - 79.2) < 1e-9);
    QVERIFY(qAbs(logo->logoBox().height() - 39.6) < 1e-9);
    QVERIFY(qAbs(logo->logoBox().top() - (20 + 360 * 0.12 - 19.8)) < 1e-9);

    QSignalSpy redraws(&_state->overlays, &WatermarkLogoSettings::logoChanged);
    const QPoint start = logo->rect().center();
    const QPointF startGlobal = logo->mapToGlobal(QPointF(start));
    QTest::mousePress(logo, Qt::LeftButton, {}, start);
    // The pointer moves far past the picture's top-right corner.
    const QPointF far = QPointF(start) + QPointF(400, -300);
    QMouseEvent move(QEvent::MouseMove, far, startGlobal + QPointF(400, -300), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(logo, &move);
    QCOMPARE(redraws.count(), 1);  // at once
    // Pushed into the corner: the whole logo stays inside the picture.
    QVERIFY(qFuzzyCompare(_state->overlays.logo().position.x(), 1 - 79.2 / 640 / 2));
    QVERIFY(qFuzzyCompare(_state->overlays.logo().position.y(), 39.6 / 360 / 2));
    QCOMPARE(logo->geometry().right() + 1, 640);
    QCOMPARE(logo->geometry().top(), 20);
    // Back by 10 px moves it at once, from the clamped anchor.
    const QPointF back = far - QPointF(10, 0);
    QMouseEvent move2(QEvent::MouseMove, back, startGlobal + QPointF(390, -300), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(logo, &move2);
    QVERIFY(qFuzzyCompare(_state->overlays.logo().position.x(), 1 - 79.2 / 640 / 2 - 10.0 / 640));
    // Logo drags also write nothing until the release.
    QVERIFY(!Services::preferences().contains(QStringLiteral("logo_pos_x")));
    QTest::mouseRelease(logo, Qt::LeftButton, {}, back.toPoint());
    QCOMPARE(Services::preferences().getDouble(QStringLiteral("logo_pos_x")), _state->overlays.logo().position.x());
}

void TstPlacementOverlays::pinchScalesFromTheGestureStart()
{
    FrameArea area(*_state, _frame, QSize(640, 360));
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    WatermarkOverlay* wm = area.overlays->watermark();
    LogoOverlay* logo = area.overlays->logo();
    Preferences& prefs = Services::preferences();

    // Touchpad pinch on the watermark: factors multiply from the start scale.
    _state->overlays.updateWatermark([&](WatermarkSettings& watermark_) { watermark_.scale = 2.0; });
    sendNativeZoom(wm, Qt::BeginNativeGesture, 0);
    sendNativeZoom(wm, Qt::ZoomNativeGesture, 0.2);
    sendNativeZoom(wm, Qt::ZoomNativeGesture, 0.25);
    // Zoom deltas 0.2 and 0.25 become factors 1.2 and 1.25, multiplied from the start scale: 2 x
    // 1.2 x 1.25 = 3.0.
    QVERIFY(qFuzzyCompare(_state->overlays.watermark().scale, 2.0 * 1.2 * 1.25));
    QVERIFY(!prefs.contains(QStringLiteral("watermark_scale")));
    sendNativeZoom(wm, Qt::EndNativeGesture, 0);
    QVERIFY(qFuzzyCompare(*prefs.getDouble(QStringLiteral("watermark_scale")), 3.0));

    // A pinch within 1 +- 0.01 leaves the scale alone.
    sendNativeZoom(wm, Qt::BeginNativeGesture, 0);
    sendNativeZoom(wm, Qt::ZoomNativeGesture, 0.008);
    sendNativeZoom(wm, Qt::EndNativeGesture, 0);
    QVERIFY(qFuzzyCompare(_state->overlays.watermark().scale, 3.0));

    // Ctrl + wheel on the logo: two notches up, one gesture, written when it settles.
    _state->overlays.updateLogo([&](LogoSettings& logo_) { logo_.scale = 1.5; });
    const QPoint centre = logo->rect().center();
    // Each 120-unit notch multiplies by 1.1, so two notches give 1.5 x 1.21 = 1.815.
    for (int i = 0; i < 2; ++i) {
        QWheelEvent wheel(QPointF(centre), logo->mapToGlobal(QPointF(centre)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(logo, &wheel);
    }
    QVERIFY(qFuzzyCompare(_state->overlays.logo().scale, 1.5 * 1.1 * 1.1));
    QVERIFY(logo->gestureActive());
    // The wheel gesture is still open, so logo_scale still holds the value stored earlier in this
    // test.
    QCOMPARE(prefs.getDouble(QStringLiteral("logo_scale")), 1.0);  // the value written with the watermark
    // The wheel gesture ends after a quiet period, so QTRY polls until it closes and the scale is
    // written.
    QTRY_VERIFY(!logo->gestureActive());
    QVERIFY(qFuzzyCompare(*prefs.getDouble(QStringLiteral("logo_scale")), 1.5 * 1.21));
    // Without Ctrl the wheel is not ours; the scale stays within its range.
    QWheelEvent plain(QPointF(centre), logo->mapToGlobal(QPointF(centre)), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(logo, &plain);
    // The plain wheel event is left unaccepted, so it can go on to the parent.
    QVERIFY(!plain.isAccepted());
    // Forty notches would go far beyond 5, and the scale stops at 5.0.
    for (int i = 0; i < 40; ++i) {
        QWheelEvent wheel(QPointF(centre), logo->mapToGlobal(QPointF(centre)), QPoint(), QPoint(0, 120),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(logo, &wheel);
    }
    QCOMPARE(_state->overlays.logo().scale, 5.0);
    QTRY_VERIFY(!logo->gestureActive());
    // At scale 5 the logo fills the picture's height.
    QTRY_VERIFY(qAbs(logo->logoBox().width() - 360) < 1e-9);
}

void TstPlacementOverlays::logoImageOpacityAndPlaceholder()
{
    // Opaque red at opacity 0.5 over a black frame should read about 128 red and 0 green at the
    // logo's centre.
    QImage red(40, 40, QImage::Format_ARGB32);
    red.fill(QColor(255, 0, 0));
    { LogoImage image_ = _state->overlays.logoImage(); image_.bytes = pngOf(red); _state->overlays.setLogoImage(image_); }
    { LogoImage image_ = _state->overlays.logoImage(); image_.aspectRatio = 1.0; _state->overlays.setLogoImage(image_); }
    _state->overlays.updateLogo([&](LogoSettings& logo_) { logo_.opacity = 0.5; });
    _state->overlays.updateWatermark([&](WatermarkSettings& watermark_) { watermark_.enabled = false; });
    QImage black(640, 360, QImage::Format_RGB32);
    black.fill(Qt::black);
    FrameArea area(*_state, black, QSize(640, 360));
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    LogoOverlay* logo = area.overlays->logo();
    QVERIFY(logo->imageDecoded());
    QVERIFY(!area.overlays->watermark()->isVisible());
    const QImage shot = area.grab().toImage();
    const QColor mid = shot.pixelColor(logo->geometry().center());
    QVERIFY2(qAbs(mid.red() - 128) <= 2 && mid.green() == 0, qPrintable(mid.name()));

    // Bytes that do not decode: the dark placeholder, not the image.
    { LogoImage image_ = _state->overlays.logoImage(); image_.bytes = QByteArray("not an image"); _state->overlays.setLogoImage(image_); }
    QVERIFY(!logo->imageDecoded());
    QVERIFY(logo->isVisible());
    const QColor corner = area.grab().toImage().pixelColor(logo->geometry().topLeft() + QPoint(2, 2));
    QVERIFY2(corner.red() < 60 && corner.red() > 10 && qAbs(corner.red() - corner.blue()) < 10,
             qPrintable(corner.name()));
    // No bytes: nothing shown.
    _state->overlays.setLogoImage({});
    QVERIFY(!logo->isVisible());
}

void TstPlacementOverlays::stackedOverTheSubtitleOnARealFrame()
{
    AppContext& s = *_state;
    SubtitleItem cue;
    // The cue mixes a non-Latin script with Latin text, and its shaping relies on the fonts loaded
    // in initTestCase.
    cue.translated = QStringLiteral("\u1019\u1004\u103A\u1039\u1002\u101C\u102C\u1015\u102B Hello");
    s.document.replaceCues({cue});
    s.document.setCurrentIndex(0);
    s.overlays.updateWatermark([&](WatermarkSettings& watermark_) { watermark_.text = QStringLiteral("Tessaly \u1017\u102E\u1012\u102E\u101A\u102D\u102F"); });
    FrameArea area(s, _frame, QSize(640, 360), true);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QVERIFY(area.subtitle->isVisible());
    QVERIFY(area.overlays->watermark()->isVisible());
    QVERIFY(area.overlays->logo()->isVisible());
    saveShot(&area, QStringLiteral("overlays-on-frame.png"));

    // The logo laid over the subtitle box takes the pointer there.
    const QRectF box = area.subtitle->boxRect();
    // Positions are fractions of the 640 x 360 picture, so the subtitle box centre is divided by
    // those sizes.
    OverlayPlacement(s.document, s.style, s.overlays).setLogoPosition({box.center().x() / 640, box.center().y() / 360});
    QTRY_VERIFY(area.overlays->logo()->geometry().contains(box.center().toPoint()));
    // The click goes to the topmost child at that point. It must hit the logo and leave the
    // subtitle unselected.
    QTest::mouseClick(area.childAt(box.center().toPoint()), Qt::LeftButton);
    QCOMPARE(area.childAt(box.center().toPoint()), static_cast<QWidget*>(area.overlays->logo()));
    QVERIFY(!s.style.isSubtitleSelected());
    // Beside the logo, the subtitle box still gets its click.
    const QPoint edge = QPoint(int(box.left()) + 3, int(box.center().y()));
    QVERIFY(!area.overlays->logo()->geometry().contains(edge));
    QTest::mouseClick(area.childAt(edge), Qt::LeftButton, {}, area.childAt(edge)->mapFrom(&area, edge));
    QVERIFY(s.style.isSubtitleSelected());
    saveShot(&area, QStringLiteral("overlays-logo-over-subtitle.png"));
}

void TstPlacementOverlays::editPanel()
{
    AppContext& s = *_state;
    s.overlays.updateWatermark([&](WatermarkSettings& watermark_) { watermark_.enabled = false; });
    s.overlays.updateLogo([&](LogoSettings& logo_) { logo_.enabled = false; });
    QWidget page;
    page.resize(900, 500);
    FullscreenEditControls* panel = FullscreenEditControls::buildFullscreenEditControls(s.previewParts(), &page);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // Both overlays are switched off, so the panel is hidden.
    QVERIFY(!panel->isVisible());  // nothing to edit

    s.overlays.updateWatermark([&](WatermarkSettings& watermark_) { watermark_.enabled = true; });
    QVERIFY(panel->isVisible());
    const QStringList tips{"Edit subtitle", "Edit watermark", "Edit logo", "Shrink", "Enlarge",
                           "Move left", "Move up", "Move down", "Move right"};
    // The row has exactly nine buttons, each looked up by its tooltip and each 42 x 42.
    const QList<QToolButton*> buttons = panel->findChildren<QToolButton*>();
    QCOMPARE(buttons.size(), 9);
    for (const QString& tip : tips) {
        QToolButton* b = panel->buttonFor(tip);
        QVERIFY2(b, qPrintable(tip));
        QCOMPARE(b->size(), QSize(42, 42));
    }
    // Left to right in this order.
    for (int i = 1; i < tips.size(); ++i)
        QVERIFY(panel->buttonFor(tips[i])->x() > panel->buttonFor(tips[i - 1])->x());
    // With only the watermark on, the subtitle and logo buttons are disabled and the watermark
    // button is highlighted. The stored edit target is still Subtitle.
    QVERIFY(!panel->buttonFor("Edit subtitle")->isEnabled());
    QVERIFY(panel->buttonFor("Edit watermark")->property("activeTarget").toBool());
    QVERIFY(!panel->buttonFor("Edit logo")->isEnabled());
    QCOMPARE(s.overlays.editTarget(), OverlayTarget::Subtitle);
    // Centred, 62 px above the bottom, the whole row in view.
    QCOMPARE(panel->geometry().bottom() + 1, 500 - 62);
    QVERIFY2(!panel->findChild<QScrollArea*>()->horizontalScrollBar()->isVisible(),
             qPrintable(QStringLiteral("%1 %2").arg(panel->width()).arg(panel->findChild<QScrollArea*>()->widget()->width())));
    QVERIFY(qAbs(panel->geometry().center().x() - 450) <= 1);
    saveShot(&page, QStringLiteral("edit-panel-watermark.png"));

    // Twenty Enlarge clicks stop at the upper limit of 4.0.
    for (int i = 0; i < 20; ++i)
        QTest::mouseClick(panel->buttonFor("Enlarge"), Qt::LeftButton);
    QCOMPARE(s.overlays.watermark().scale, 4.0);
    // Each move step is 0.025: x goes 0.5 to 0.525 and y goes 0.12 to 0.145.
    QTest::mouseClick(panel->buttonFor("Move right"), Qt::LeftButton);
    QTest::mouseClick(panel->buttonFor("Move down"), Qt::LeftButton);
    QVERIFY(qFuzzyCompare(s.overlays.watermark().position.x(), 0.525));
    QVERIFY(qFuzzyCompare(s.overlays.watermark().position.y(), 0.145));
    // The position is written after a delay, so the check polls for up to 2 s.
    QTRY_COMPARE_WITH_TIMEOUT(Services::preferences().getDouble(QStringLiteral("watermark_pos_y")),
                              s.overlays.watermark().position.y(), 2000);

    // With a logo the target can be switched; the highlight follows.
    s.overlays.updateLogo([&](LogoSettings& logo_) { logo_.enabled = true; });
    QVERIFY(panel->buttonFor("Edit logo")->isEnabled());
    QTest::mouseClick(panel->buttonFor("Edit logo"), Qt::LeftButton);
    QCOMPARE(s.overlays.editTarget(), OverlayTarget::Logo);
    QVERIFY(panel->buttonFor("Edit logo")->property("activeTarget").toBool());
    QVERIFY(!panel->buttonFor("Edit watermark")->property("activeTarget").toBool());
    // Shrink multiplies 1.0 by 0.92, and Move left takes 0.025 off 0.86, giving 0.835.
    QTest::mouseClick(panel->buttonFor("Shrink"), Qt::LeftButton);
    QVERIFY(qFuzzyCompare(s.overlays.logo().scale, 0.92));
    QTest::mouseClick(panel->buttonFor("Move left"), Qt::LeftButton);
    QVERIFY(qFuzzyCompare(s.overlays.logo().position.x(), 0.835));
    saveShot(&page, QStringLiteral("edit-panel-logo.png"));

    // Disabling both hides the panel again; the stored target stays.
    s.overlays.updateWatermark([&](WatermarkSettings& watermark_) { watermark_.enabled = false; });
    s.overlays.updateLogo([&](LogoSettings& logo_) { logo_.enabled = false; });
    QVERIFY(!panel->isVisible());
    QCOMPARE(s.overlays.editTarget(), OverlayTarget::Logo);
}

// On a 300 px page the panel keeps 10 px margins and is 280 wide, so its button row has to scroll.
void TstPlacementOverlays::editPanelScrollsWhenNarrow()
{
    QWidget page;
    page.resize(300, 400);
    FullscreenEditControls* panel = FullscreenEditControls::buildFullscreenEditControls(_state->previewParts(), &page);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QVERIFY(panel->isVisible());
    QCOMPARE(panel->geometry().left(), 10);
    QCOMPARE(panel->geometry().width(), 280);
    QCOMPARE(panel->geometry().bottom() + 1, 400 - 62);
    auto* scroll = panel->findChild<QScrollArea*>();
    QVERIFY(scroll->horizontalScrollBar()->maximum() > 0);
    // Wider again: the whole row fits and is centred.
    page.resize(900, 400);
    QTRY_VERIFY(panel->geometry().width() < 880);
    QCOMPARE(scroll->horizontalScrollBar()->maximum(), 0);
}

QTEST_MAIN(TstPlacementOverlays)
#include "tst_placement_overlays.moc"
