// `velmar_ai_app snapshot` against the live preview drawn offscreen at the
// same size: for each style case the binary draws the frame from a settings
// file and a subtitle file, the preview widgets draw the same state, and the
// boxes (subtitles, watermark, logo) must sit within 2 px of each other with
// text of the same size (±3 %), whatever cue is selected; a semi-transparent
// logo blends the same in both, once.

#include "document/core/SubtitleFormat.h"
#include "platform/QtVideoPlayer.h"
#include "platform/core/SettingsPreferences.h"
#include "preview/SubtitleOverlayWidget.h"
#include "preview/WatermarkLogoOverlays.h"
#include "preview/core/OverlayFrame.h"
#include "preview/core/OverlayPictures.h"
#include "platform/core/AppFonts.h"
#include "shell/core/AppContext.h"
#include "shell/core/SettingsStore.h"
#include "support/TaskWait.h"

#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <chrono>

using namespace std::chrono;

namespace {

// Checks that the app's command-line snapshot and the in-process preview widgets draw the same
// frame. Each case writes a settings file and an SRT file, then gets the snapshot from the app
// binary, or, for a per-cue position, from OverlayFrame called directly. It builds an AppContext
// from the same settings file and renders the preview overlays over a flat fill of the video's
// colour. bands() splits both images into horizontal runs of rows that differ from that colour,
// and the runs are compared by index. Clips are made by ffmpeg and cached per size in the shared
// temporary directory, which also holds the logo drawn in initTestCase.
const QString kBurmese = QStringLiteral("မြန်မာနိုင်ငံသည်အရှေ့တောင်အာရှတွင်တည်ရှိသည်");
// Two sentences joined with no spaces, so the renderer finds no word gap to break at; used as one
// long cue.
const QString kProse = QStringLiteral(
    "ရန်ကုန်မြို့သည်မြန်မာနိုင်ငံ၏အကြီးဆုံးမြို့ဖြစ်ပြီးစီးပွားရေးအချက်အချာမြို့တော်ဟောင်းဖြစ်သည်။"
    "မိုးရာသီတွင်မိုးများစွာရွာသွန်းလေ့ရှိပြီးလမ်းများပေါ်တွင်ရေဝပ်တတ်သည်။");

// start and end are seconds; writeSrt turns them into microsecond durations for the SRT timing
// line, so 0.5 becomes 500000 µs.
struct Cue {
    double start;
    double end;
    QString text;
};
using Cues = QList<Cue>;
using Settings = QVariantMap;  // preference key -> value (bool, double, qint64 colour, text)

// A horizontal band of rows that differ from the video, and where in it the
// text (the yellow fill) is.
struct Band {
    // box is the union of every pixel in the band's rows that differs from the video colour. text
    // is the union of only the pixels that pass isTextFill, and stays empty when none do.
    QRect box;
    QRect text;
};

// Sums the absolute channel differences and ignores alpha. For example, (51,102,153) against
// (53,101,155) sums to 5 and counts as background, so small decoding drift in the flat video is
// not taken for an overlay.
bool differs(QRgb a, QRgb b)
{
    return std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b)) > 30;
}

// Yellowish pixels: (255,255,0) passes, while the clip colour (51,102,153) fails on red and green.
bool isTextFill(QRgb c)
{
    return qRed(c) > 200 && qGreen(c) > 200 && qBlue(c) < 90;
}

// Scans rows top to bottom. A row with any differing pixel extends the open band, and a row with
// none closes it, so bands come out in top-to-bottom order. Two overlays that share any row merge
// into one band.
QList<Band> bands(const QImage& source, QRgb background)
{
    // Converting to RGB32 makes every scan line a plain QRgb array for the cast below. It also
    // drops the alpha of the preview's premultiplied image.
    const QImage image = source.convertToFormat(QImage::Format_RGB32);
    QList<Band> found;
    std::optional<Band> open;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QRect rowBox;
        QRect rowText;
        for (int x = 0; x < image.width(); ++x) {
            if (differs(row[x], background))
                rowBox |= QRect(x, y, 1, 1);
            if (isTextFill(row[x]))
                rowText |= QRect(x, y, 1, 1);
        }
        // A row of pure background ends the current band. Further empty rows find nothing open and
        // add nothing.
        if (rowBox.isEmpty()) {
            if (open)
                found.append(*open);
            open.reset();
            continue;
        }
        if (!open)
            open = Band{};
        open->box |= rowBox;
        open->text |= rowText;
    }
    // A band that reaches the last row has no empty row after it to close it, so it is appended
    // here.
    if (open)
        found.append(*open);
    return found;
}

// Numbers the cues from 1 and ends each block with a blank line. The path is returned even when
// the file cannot be opened, so a failed write shows up later as a parse mismatch or a failing
// process.
QString writeSrt(const QString& path, const Cues& cues)
{
    QString srt;
    int n = 0;
    for (const Cue& c : cues) {
        const auto at = [](double seconds) { return duration_cast<microseconds>(duration<double>(seconds)); };
        srt += QStringLiteral("%1\n%2\n%3\n\n").arg(++n).arg(timestampFromDurations(at(c.start), at(c.end)), c.text);
    }
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(srt.toUtf8());
    return path;
}

// Every case reuses the same path, so the old file is removed first; otherwise keys from an
// earlier case would carry over into the next one.
void writeSettings(const QString& path, const Settings& settings)
{
    QFile::remove(path);
    SettingsPreferences prefs(path);
    for (auto it = settings.begin(); it != settings.end(); ++it) {
        const QVariant& v = it.value();
        // The setter is chosen from the QVariant's type: bool, double, qint64, and everything else
        // as a string. For this reason colours in the data are written as qint64, since a plain
        // int would be stored as text.
        if (v.typeId() == QMetaType::Bool)
            prefs.setBool(it.key(), v.toBool());
        else if (v.typeId() == QMetaType::Double)
            prefs.setDouble(it.key(), v.toDouble());
        else if (v.typeId() == QMetaType::LongLong)
            prefs.setInt(it.key(), v.toLongLong());
        else
            prefs.setString(it.key(), v.toString());
    }
    // The write must reach the file before the app binary or the preview reads it.
    QVERIFY(prefs.sync().ok);
    // With no keys, nothing may have been written to disk. The snapshot is always passed
    // --settings, and a missing file is an error with exit code 1 (see reportsErrorsInOneLine), so
    // an empty file is created here.
    QFile file(path);  // an empty settings file is a file too
    if (!file.exists() && file.open(QIODevice::WriteOnly))
        file.close();
}

// The preview's overlays over a picture of the frame's size, bottom to top
// as in the video area: subtitles, watermark, logo.
class PreviewPicture : public QWidget {
public:
    // The subtitle widget and the placement overlays are children painted into a rect covering the
    // whole widget, so the preview's video area equals the picture. They are created in stacking
    // order, with later children drawn above earlier ones. paintEvent's flat fill sits beneath
    // them all, so render() yields the composite.
    PreviewPicture(AppContext& state, QSize size, QRgb video) : _video(video)
    {
        resize(size);
        const QRectF rect(QPointF(0, 0), QSizeF(size));
        subtitle = new SubtitleOverlayWidget(state.previewParts(), this);
        subtitle->setPaintedRect(rect);
        overlays = std::make_unique<PlacementOverlays>(state.previewParts(), this);
        overlays->buildWatermarkOverlay(rect);
        overlays->buildLogoOverlay(rect);
    }
    // Owned by its Qt parent, this widget; the placement overlays are owned through the unique_ptr
    // below.
    SubtitleOverlayWidget* subtitle = nullptr;
    std::unique_ptr<PlacementOverlays> overlays;

protected:
    // The fill is the colour sampled from the snapshot, so bands() treats it as background in both
    // images.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor::fromRgb(_video)); }

private:
    QRgb _video;
};

} // namespace

// QtTest object whose rows share _dir, _logo and _clips. initTestCase sets up _dir and _logo, and
// clip() fills _clips lazily.
class TstSnapshotMatchesPreview : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void snapshotEqualsPreview_data();
    void snapshotEqualsPreview();
    void translucentLogoBlendsOnce_data();
    void translucentLogoBlendsOnce();
    void reportsErrorsInOneLine_data();
    void reportsErrorsInOneLine();

private:
    // Returns the cached clip path for the size, or an empty string when ffmpeg fails.
    QString clip(QSize size);
    // `selected` -1: the cue that starts at `at` is selected and no video is
    // open; otherwise that cue is selected while a paused video's play head
    // stands at `at`.
    QImage previewOf(const QString& settingsFile, const SubtitleList& cues, double at, QSize size, QRgb video,
                     bool moveAll, int selected = -1);
    // Returns a null image when the binary fails or times out, after printing its stderr.
    QImage snapshotOf(const QString& video, const QString& srt, double at, const QString& settingsFile);

    // Holds every generated file, and is removed with the test object.
    QTemporaryDir _dir;
    QString _logo;
    // Keyed by "WxH", for example "640x360".
    QHash<QString, QString> _clips;
};

// Core services are registered and the bundled fonts loaded before any test measures text. The
// logo is 200×100 (2:1) with transparent margins and two 80×80 squares, red and green.
void TstSnapshotMatchesPreview::initTestCase()
{
    QVERIFY(_dir.isValid());
    registerCoreServices();
    tessaly_test::awaitTask(loadBundledAppFonts());
    // A logo with transparent corners and two colours, 2:1.
    QImage logo(200, 100, QImage::Format_ARGB32);
    logo.fill(Qt::transparent);
    QPainter p(&logo);
    p.fillRect(QRect(20, 10, 80, 80), QColor(220, 40, 40));
    p.fillRect(QRect(100, 10, 80, 80), QColor(40, 200, 80));
    p.end();
    _logo = _dir.filePath(QStringLiteral("logo.png"));
    QVERIFY(logo.save(_logo));
}

// The key, such as "640x360", names both the cache entry and the file. The ffmpeg colour source is
// 0x336699 at 4 fps for 3 s, so times up to 3 s fall inside the clip and "--at 99" falls past its
// end. Only successful clips are cached, so a failed call is retried the next time.
QString TstSnapshotMatchesPreview::clip(QSize size)
{
    const QString key = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
    if (_clips.contains(key))
        return _clips[key];
    const QString path = _dir.filePath(key + QStringLiteral(".mp4"));
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                  QStringLiteral("color=c=0x336699:size=%1:rate=4:duration=3").arg(key), "-c:v", "libx264",
                  "-preset", "ultrafast", "-pix_fmt", "yuv420p", path});
    if (!ffmpeg.waitForFinished(120000) || ffmpeg.exitCode() != 0)
        return {};
    return _clips[key] = path;
}

// The previous output is deleted first, so a run that writes nothing yields a null image instead
// of a stale one.
QImage TstSnapshotMatchesPreview::snapshotOf(const QString& video, const QString& srt, double at,
                                             const QString& settingsFile)
{
    const QString out = _dir.filePath(QStringLiteral("snapshot.png"));
    QFile::remove(out);
    QProcess app;
    app.start(QStringLiteral(TESSALY_BINARY_DIR "/velmar_ai_app"),
              {"snapshot", "--video", video, "--subtitles", srt, "--at", QString::number(at), "-o", out,
               "--settings", settingsFile});
    if (!app.waitForFinished(120000) || app.exitCode() != 0) {
        qWarning() << app.readAllStandardError();
        return {};
    }
    return QImage(out);
}

// Points the preferences service at the settings file and loads it into a fresh AppContext. It
// then overrides moveAll, replaces the cues, and loads the logo bytes and size that the settings
// name only by path. Next it either opens a paused player at `at` or selects the cue starting at
// `at`, and finally renders a PreviewPicture offscreen.
QImage TstSnapshotMatchesPreview::previewOf(const QString& settingsFile, const SubtitleList& cues, double at,
                                            QSize size, QRgb video, bool moveAll, int selected)
{
    // The app reads the same file through its own start-up path.
    Services::setPreferences(std::make_shared<SettingsPreferences>(settingsFile));
    AppContext state;
    SettingsStore(state).loadStoredSettings();
    state.style.update([&](SubtitleStyle& style_) { style_.moveAll = moveAll; });
    state.document.replaceCues(cues);
    // Each field is set on a copy that is stored back with setLogoImage. With the test logo,
    // 200×100 gives aspectRatio 2.0, pixelWidth 200 and pixelHeight 100.
    if (state.overlays.logo().path) {
        QFile file(*state.overlays.logo().path);
        if (file.open(QIODevice::ReadOnly))
            { LogoImage image_ = state.overlays.logoImage(); image_.bytes = file.readAll(); state.overlays.setLogoImage(image_); }
        const QImage logo = QImage::fromData(*state.overlays.logoImage().bytes);
        { LogoImage image_ = state.overlays.logoImage(); image_.aspectRatio = double(logo.width()) / logo.height(); state.overlays.setLogoImage(image_); }
        { LogoImage image_ = state.overlays.logoImage(); image_.pixelWidth = logo.width(); state.overlays.setLogoImage(image_); }
        { LogoImage image_ = state.overlays.logoImage(); image_.pixelHeight = logo.height(); state.overlays.setLogoImage(image_); }
    }
    // For example, 0.8 s becomes 800000 µs; the player's seek and the cue starts use this unit.
    const auto t = duration_cast<microseconds>(duration<double>(at));
    if (selected >= 0) {
        // A paused video with its play head at `at`; another cue selected.
        auto player = std::make_unique<QtVideoPlayer>(clip(size));
        tessaly_test::awaitTask(player->initialize());
        player->pause();
        player->seekTo(t.count());
        // Polls every 20 ms until the play head is within 60 ms of the target, or 10 s have
        // passed. After a timeout the test goes on with whatever position the player reached.
        for (int waited = 0; std::abs(player->positionUs() - t.count()) >= 60'000 && waited < 10000; waited += 20)
            QTest::qWait(20);
        state.player.setPlayer(std::move(player));
        // Set after the player is attached, so the selection names a cue other than the one under
        // the play head.
        state.document.setCurrentIndex(selected);
    } else {
        // Without a player the preview is at the selected cue's start: select
        // the active cue that started last, at `at`.
        for (int i = 0; i < cues.size(); ++i)
            if (cues[i].start == t)
                state.document.setCurrentIndex(i);
    }
    // The widget's fill covers every pixel, so no uninitialised memory in `drawn` reaches the
    // comparison.
    PreviewPicture picture(state, size, video);
    QImage drawn(size, QImage::Format_ARGB32_Premultiplied);
    picture.render(&drawn);
    return drawn;
}

void TstSnapshotMatchesPreview::snapshotEqualsPreview_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<Cues>("cues");
    QTest::addColumn<double>("at");
    QTest::addColumn<Settings>("settings");
    // The number of bands expected in both images, one for each overlay separated from the others
    // by at least one background row.
    QTest::addColumn<int>("boxes");
    QTest::addColumn<bool>("perCuePosition");
    QTest::addColumn<int>("selected");  // -1: the cue starting at `at`, no video

    const QSize p360(640, 360);
    const QSize k4(3840, 2160);
    const Settings plain;
    // Stroke, shadow and a translucent background, without watermark or logo.
    const Settings styled{{"subtitle_stroke_enabled", true},     {"subtitle_stroke_width", 3.0},
                          {"subtitle_stroke_color", qint64(0xFF102030)}, {"subtitle_shadow_enabled", true},
                          {"subtitle_shadow_x", 3.0},            {"subtitle_shadow_y", 4.0},
                          {"overlay_background_opacity", 0.45}};
    // Adds the watermark and logo to styled, so these rows expect 3 bands: subtitle, watermark and
    // logo.
    Settings decorated = styled;
    decorated.insert({{"watermark_enabled", true},
                      {"watermark_text", QStringLiteral("Tessaly မြန်မာ")},
                      {"logo_enabled", true},
                      {"logo_path", QString()},  // filled in with the test's logo
                      {"logo_pos_x", 0.15},
                      {"logo_pos_y", 0.5}});

    QTest::newRow("360p Latin one line") << p360 << Cues{{0.5, 2, "Hello there, world"}} << 0.5 << plain << 1
                                         << false << -1;
    QTest::newRow("360p Burmese three lines")
        << p360 << Cues{{0.5, 2, "မင်္ဂလာပါ\nနေကောင်းလား\nကျေးဇူးတင်ပါတယ်"}} << 0.5 << plain << 1 << false << -1;
    QTest::newRow("360p long Burmese line without spaces") << p360 << Cues{{0.5, 2, kProse}} << 0.5 << plain << 1
                                                           << false << -1;
    // At 0.8 s all three cues are active (0.2–2, 0.5–2.5, 0.8–1.5), giving three bands.
    QTest::newRow("360p overlapping cues")
        << p360 << Cues{{0.2, 2, "First cue"}, {0.5, 2.5, "Second, overlapping"}, {0.8, 1.5, kBurmese}} << 0.8
        << plain << 3 << false << -1;
    QTest::newRow("360p per-cue position") << p360 << Cues{{0.5, 2, "Up here"}} << 0.5
                                           << Settings{{"subtitle_move_all", false}} << 1 << true << -1;
    QTest::newRow("360p stroke, shadow, watermark and logo")
        << p360 << Cues{{0.5, 2, "Stroke and shadow"}} << 0.5 << decorated << 3 << false << -1;
    QTest::newRow("4K Burmese stroke and shadow") << k4 << Cues{{0.5, 2, kBurmese + "\n" + kBurmese}} << 0.5
                                                  << styled << 1 << false << -1;
    QTest::newRow("4K Latin three lines with watermark and logo")
        << k4 << Cues{{0.5, 2, "one\ntwo lines\nand three"}} << 0.5 << decorated << 3 << false << -1;
    // The play head inside two overlapping cues while a later cue is
    // selected: both are on the picture, as the burn has them.
    QTest::newRow("360p overlapping cues, another selected")
        << p360 << Cues{{0.2, 2.5, "First cue"}, {0.6, 2.5, "Second, overlapping"}, {2.6, 2.9, "Later"}} << 1.0
        << plain << 2 << false << 2;
    // At 1.0 s the selected first cue ended at 0.4, so only the second one shows, as one band.
    QTest::newRow("360p one cue, the one before selected")
        << p360 << Cues{{0.1, 0.4, "Earlier"}, {0.6, 2.5, kBurmese}} << 1.0 << plain << 1 << false << 0;
}

// Writes the inputs, takes the snapshot and the preview, saves both under the system temp
// directory for inspection, and compares band count, band edges (within 2 px) and text-fill size
// (within about 3 %).
void TstSnapshotMatchesPreview::snapshotEqualsPreview()
{
    QFETCH(QSize, size);
    QFETCH(Cues, cues);
    QFETCH(double, at);
    QFETCH(Settings, settings);
    QFETCH(int, boxes);
    QFETCH(bool, perCuePosition);
    QFETCH(int, selected);

    // The data holds an empty placeholder; the logo made in initTestCase is put in its place.
    if (settings.contains("logo_path"))
        settings["logo_path"] = _logo;
    const QString settingsFile = _dir.filePath(QStringLiteral("settings.ini"));
    writeSettings(settingsFile, settings);
    const QString srt = writeSrt(_dir.filePath(QStringLiteral("cues.srt")), cues);
    const QString video = clip(size);
    QVERIFY(!video.isEmpty());
    // The written SRT is read back, so the preview and the direct render get the same cues the
    // binary parses; the QCOMPARE checks that none were lost.
    SubtitleList list = parseSubtitleDocument(QString::fromUtf8([&] {
        QFile f(srt);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }()), QStringLiteral("cues.srt"));
    QCOMPARE(list.size(), cues.size());

    QImage snapshot;
    if (!perCuePosition) {
        snapshot = snapshotOf(video, srt, at, settingsFile);
    } else {
        // A subtitle file carries no per-cue position: the snapshot's
        // renderer is called with it directly.
        list[0].customPosition = QPointF(0.3, 0.25);
        const OverlaySettings s = OverlaySettings::fromPreferences(SettingsPreferences(settingsFile));
        snapshot = QImage(size, QImage::Format_RGB32);
        // The same colour the ffmpeg source uses, so this branch has the same background as the
        // clip.
        snapshot.fill(QColor(0x33, 0x66, 0x99));
        OverlayFrame(s, OverlayPictures::loadLogo(s)).paint(snapshot, list, duration_cast<microseconds>(duration<double>(at)));
    }
    QCOMPARE(snapshot.size(), size);

    // Sampled from the snapshot so the preview is filled with exactly what the decoded video
    // shows.
    const QRgb video0 = snapshot.pixel(1, 1);
    const QImage preview = previewOf(settingsFile, list, at, size, video0,
                                     !perCuePosition && settings.value("subtitle_move_all", true).toBool(), selected);
    // Every character other than a letter or digit becomes an underscore, so the data tag can be
    // used in a file name.
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(QRegularExpression("[^A-Za-z0-9]"), "_");
    snapshot.save(QDir::tempPath() + "/tessaly_snapshot_" + tag + ".png");
    preview.save(QDir::tempPath() + "/tessaly_preview_" + tag + ".png");

    const QList<Band> shot = bands(snapshot, video0);
    const QList<Band> shown = bands(preview, video0);
    QCOMPARE(shot.size(), boxes);
    QCOMPARE(shown.size(), boxes);
    // Both lists run top to bottom, so index i names the same overlay in each image.
    for (int i = 0; i < boxes; ++i) {
        const QRect a = shot[i].box;
        const QRect b = shown[i].box;
        for (const auto& [x, y] : {std::pair(a.left(), b.left()), {a.right(), b.right()}, {a.top(), b.top()},
                                   {a.bottom(), b.bottom()}})
            QVERIFY2(std::abs(x - y) <= 2, qPrintable(QStringLiteral("box %1: %2 vs %3").arg(i).arg(x).arg(y)));
        const QRect ta = shot[i].text;
        const QRect tb = shown[i].text;
        QCOMPARE(ta.isEmpty(), tb.isEmpty());
        if (!ta.isEmpty()) {
            // The tolerance is 3 % of the preview's size plus half a pixel. Text 40 px high allows
            // 1.7, so a 1 px difference passes and 2 px fails.
            QVERIFY(std::abs(ta.height() - tb.height()) <= 0.03 * tb.height() + 0.5);
            QVERIFY(std::abs(ta.width() - tb.width()) <= 0.03 * tb.width() + 0.5);
        }
    }
    // The cue placed at y 0.25 must sit in the upper half.
    if (perCuePosition)
        QVERIFY(shot[0].box.center().y() < size.height() / 2);
}

// A logo of 80 % alpha at full opacity: the preview and the snapshot both
// show it blended once over the picture (0.8 of the logo, 0.2 of the video),
// as the burn's overlay does.
void TstSnapshotMatchesPreview::translucentLogoBlendsOnce_data()
{
    // 204 is 80 % of 255; opacity scales the logo's alpha again on top of that.
    QTest::addColumn<double>("opacity");
    QTest::addColumn<int>("alpha");
    QTest::newRow("80 % alpha, opacity 1") << 1.0 << 204;
    QTest::newRow("opaque, opacity 0.5") << 0.5 << 255;
    QTest::newRow("80 % alpha, opacity 0.5") << 0.5 << 204;
}

// The logo is a 100×100 white square. The only cue lies at 2.5–2.9, so nothing but the logo
// differs at 1.0 s. The expected coverage is a = alpha/255 × opacity. With 204 and opacity 1, a is
// 0.8 and red over 51 gives 255×0.8 + 51×0.2 = 214.2. Two blends at 0.8 would reach 0.96 coverage
// and about 247, far outside the 3-step tolerance.
void TstSnapshotMatchesPreview::translucentLogoBlendsOnce()
{
    QFETCH(double, opacity);
    QFETCH(int, alpha);
    const QSize size(640, 360);
    QImage logo(100, 100, QImage::Format_ARGB32);
    logo.fill(QColor(255, 255, 255, alpha));
    const QString logoFile = _dir.filePath(QStringLiteral("translucent.png"));
    QVERIFY(logo.save(logoFile));
    const QString settingsFile = _dir.filePath(QStringLiteral("logo.ini"));
    writeSettings(settingsFile, Settings{{"logo_enabled", true}, {"logo_path", logoFile}, {"logo_opacity", opacity},
                                         {"logo_pos_x", 0.5}, {"logo_pos_y", 0.5}});
    const QString srt = writeSrt(_dir.filePath(QStringLiteral("none.srt")), Cues{{2.5, 2.9, "x"}});
    const QImage snapshot = snapshotOf(clip(size), srt, 1.0, settingsFile);
    QCOMPARE(snapshot.size(), size);
    const QRgb video = snapshot.pixel(1, 1);
    // An empty cue list, so only the logo is drawn.
    const QImage preview = previewOf(settingsFile, {}, 1.0, size, video, true);

    const double a = alpha / 255.0 * opacity;
    const auto expected = [&](int logoChannel, int videoChannel) { return logoChannel * a + videoChannel * (1 - a); };
    // The logo's position is set to 0.5, 0.5, and its colour is sampled at the frame centre.
    const QPoint centre(size.width() / 2, size.height() / 2);
    for (const auto& [name, image] : {std::pair("snapshot", snapshot), std::pair("preview", preview)}) {
        const QRgb c = image.pixel(centre);
        const QString seen = QStringLiteral("%1: %2,%3,%4 where %5,%6,%7 is one blend")
                                 .arg(name).arg(qRed(c)).arg(qGreen(c)).arg(qBlue(c))
                                 .arg(expected(255, qRed(video))).arg(expected(255, qGreen(video)))
                                 .arg(expected(255, qBlue(video)));
        QVERIFY2(std::abs(qRed(c) - expected(255, qRed(video))) <= 3, qPrintable(seen));
        QVERIFY2(std::abs(qGreen(c) - expected(255, qGreen(video))) <= 3, qPrintable(seen));
        QVERIFY2(std::abs(qBlue(c) - expected(255, qBlue(video))) <= 3, qPrintable(seen));
    }
}

// Argument errors are expected to exit with 2, and run-time failures (missing files, a time past
// the clip's end, an unwritable output) with 1.
void TstSnapshotMatchesPreview::reportsErrorsInOneLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("missing --at") << QStringList{"--video", "v.mp4", "--subtitles", "s.srt", "-o", "o.png"} << 2;
    QTest::newRow("bad time") << QStringList{"--video", "v.mp4", "--subtitles", "s.srt", "--at", "soon", "-o",
                                             "o.png"}
                              << 2;
    // "@srt" and "@clip" are placeholders that the test replaces with real files, so only the
    // named fault remains.
    QTest::newRow("no such video") << QStringList{"--video", "missing.mp4", "--subtitles", "@srt", "--at", "1",
                                                  "-o", "o.png"}
                                   << 1;
    QTest::newRow("time past the end") << QStringList{"--video", "@clip", "--subtitles", "@srt", "--at", "99",
                                                      "-o", "o.png"}
                                       << 1;
    QTest::newRow("no such settings file") << QStringList{"--video", "@clip", "--subtitles", "@srt", "--at", "1",
                                                          "-o", "o.png", "--settings", "missing.ini"}
                                           << 1;
    // Files cannot be created directly in /proc on Linux, so the write fails.
    QTest::newRow("output not writable") << QStringList{"--video", "@clip", "--subtitles", "@srt", "--at", "1",
                                                        "-o", "/proc/tessaly.png"}
                                         << 1;
}

// Runs in _dir so the relative "o.png" would land there. It checks the exit code, that stderr is a
// single line starting with the program name, and that no output image was left behind.
void TstSnapshotMatchesPreview::reportsErrorsInOneLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    const QString srt = writeSrt(_dir.filePath(QStringLiteral("errors.srt")), Cues{{0, 1, "x"}});
    arguments.replaceInStrings(QStringLiteral("@srt"), srt);
    arguments.replaceInStrings(QStringLiteral("@clip"), clip(QSize(640, 360)));
    QProcess app;
    app.setWorkingDirectory(_dir.path());
    app.start(QStringLiteral(TESSALY_BINARY_DIR "/velmar_ai_app"), QStringList{"snapshot"} + arguments);
    QVERIFY(app.waitForFinished(60000));
    QCOMPARE(app.exitCode(), exitCode);
    const QString error = QString::fromUtf8(app.readAllStandardError());
    QCOMPARE(error.count(QLatin1Char('\n')), 1);
    QVERIFY(error.startsWith(QStringLiteral("velmar_ai_app")));
    QVERIFY(!QFile::exists(_dir.filePath(QStringLiteral("o.png"))));
}

QTEST_MAIN(TstSnapshotMatchesPreview)
#include "tst_snapshot_matches_preview.moc"
