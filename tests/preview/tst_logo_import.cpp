// Logo import with real image files made here: which bytes are stored under
// which extension, the background removal of JPEG images, the stored copy in
// the application folder, the messages, and the start-up reload.

#include "shell/FileOpener.h"
#include "platform/core/Services.h"
#include "preview/core/LogoImport.h"
#include "shell/core/AppContext.h"
#include "shell/core/SettingsStore.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <QCoro/QCoroTask>

namespace {
// Stands in for the file dialog: hands out the next prepared answer.
class ScriptedPicker : public FilePicker {
public:
    // The answer the next pickFile call returns. Empty stands for a cancelled dialog, and init
    // resets it before each test.
    std::optional<PickedFile> next;
    // The last request is kept so a test can check the extension list and the withBytes flag the
    // opener asked for.
    FilePickRequest lastRequest;
    int calls = 0;
    // Hands back a copy of next without clearing it, so the same answer repeats until a test sets
    // another one.
    QCoro::Task<std::optional<PickedFile>> pickFile(FilePickRequest request) override
    {
        ++calls;
        lastRequest = request;
        co_return next;
    }
    // Folder picks always come back empty.
    QCoro::Task<std::optional<QString>> pickFolder(QString) override { co_return std::nullopt; }
};

// Encodes into memory. A quality of -1 leaves the format's default. A failed encode stops the
// whole run through qFatal instead of passing empty bytes on to a test.
QByteArray encoded(const QImage& image, const char* format, int quality = -1)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, format, quality))
        qFatal("cannot encode %s", format);
    return out;
}

// A logo with a transparent margin and two coloured halves.
QImage logoImage(int w, int h, QColor left = Qt::red, QColor right = Qt::blue)
{
    // The transparent fill leaves a 2-pixel clear border. For 64 x 32 the left colour covers x
    // 2..31 and the right colour x 32..61, both over y 2..29.
    QImage img(w, h, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.fillRect(QRect(2, 2, w / 2 - 2, h - 4), left);
    p.fillRect(QRect(w / 2, 2, w / 2 - 2, h - 4), right);
    return img;
}

// Grey bands of 16 x 16 blocks, so that a quality-100 JPEG decodes them exactly.
QImage greyBlocks(const QList<int>& columns, int rows = 1)
{
    // Column value i fills x 16i..16i+15 on every row. For {255, 0, 255} this gives a 48 x 16
    // image with white outer columns and a black middle column.
    QImage img(16 * int(columns.size()), 16 * rows, QImage::Format_RGB32);
    for (int i = 0; i < columns.size(); ++i)
        for (int y = 0; y < img.height(); ++y)
            for (int x = 16 * i; x < 16 * (i + 1); ++x)
                img.setPixel(x, y, qRgb(columns[i], columns[i], columns[i]));
    return img;
}

// Writes a single-frame 12 x 8 solid-colour GIF into dir with ffmpeg. It returns empty bytes if
// ffmpeg fails or the file cannot be read, and the data function turns that into a failure.
QByteArray gifBytes(const QString& dir)
{
    const QString path = dir + QStringLiteral("/made.gif");
    const int rc = QProcess::execute(QStringLiteral("ffmpeg"),
                                     {QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"),
                                      QStringLiteral("error"), QStringLiteral("-f"), QStringLiteral("lavfi"),
                                      QStringLiteral("-i"), QStringLiteral("color=c=green:s=12x8"),
                                      QStringLiteral("-frames:v"), QStringLiteral("1"), QStringLiteral("-y"), path});
    QFile f(path);
    if (rc != 0 || !f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Returns empty bytes when the file cannot be opened, so a comparison with the expected bytes
// fails instead of crashing.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

class TstLogoImport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();

    void importStoresTheRightCopy_data();
    void importStoresTheRightCopy();
    void backgroundRemovalFromWhiteCorners();
    void cornerAverageUsesIntegerDivision();
    void extensionRules_data();
    void extensionRules();
    void sameBytesAreOneCandidate_data();
    void sameBytesAreOneCandidate();
    void largerCandidateWins();
    void undecodableFilesChangeNothing();
    void unsupportedAndCancelled();
    void failedWriteKeepsThePreviousLogo();
    void startupLoad();

private:
    QTemporaryDir _files;
    // One scripted picker is shared by every test. initTestCase installs it as the file picker
    // service, and init clears its answer.
    std::shared_ptr<ScriptedPicker> _picker = std::make_shared<ScriptedPicker>();

    // Writes the bytes into the temporary folder. A failed or short write stops the run, so a test
    // never reads a partial file.
    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = _files.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
};

void TstLogoImport::initTestCase()
{
    // Installing the scripted picker after the core services makes every FileOpener pick return
    // _picker->next instead of opening a dialog.
    registerCoreServices();
    Services::setFilePicker(_picker);
    QVERIFY(_files.isValid());
    // Several rows and failedWriteKeepsThePreviousLogo encode WebP, so the run stops here with a
    // clear message when the plugin is absent.
    QVERIFY2(QImageWriter::supportedImageFormats().contains("webp"), "WebP image plugin missing");
}

void TstLogoImport::init()
{
    // Each test starts with no stored logo folder, so a copy left by an earlier test cannot
    // satisfy the on-disk checks.
    QDir(LogoImport::logoFolder()).removeRecursively();
    _picker->next.reset();
}

// Columns: the content, the name the picker reports, whether the picker delivers the bytes
// (otherwise they are read from the path), the expected stored extension, whether the stored bytes
// equal the input, the decoded size, and whether the JPEG message appears.
void TstLogoImport::importStoresTheRightCopy_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("pickerBytes");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<bool>("storedUnchanged");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("jpegMessage");

    const QByteArray png = encoded(logoImage(64, 32), "PNG");
    const QByteArray webp = encoded(logoImage(30, 60), "WEBP", 100);
    const QByteArray jpeg = encoded(greyBlocks({255, 0, 255}), "JPEG", 100);
    // From the rows: PNG content is stored as .png whatever its name says. JPEG and GIF content is
    // re-encoded to PNG, and only JPEG gets a message. WebP bytes are kept unchanged but stored
    // under .png when the name ends .webp and under .webp otherwise.
    QTest::newRow("PNG named .jpg") << png << "brand.jpg" << true << ".png" << true << QSize(64, 32) << false;
    QTest::newRow("JPEG named .png") << jpeg << "photo.png" << true << ".png" << false << QSize(48, 16) << true;
    // The name has surrounding spaces and upper case, and with pickerBytes false the content comes
    // from the file at the path.
    QTest::newRow("JPEG named .JPG, read from disk")
        << jpeg << "  PHOTO.JPG " << false << ".png" << false << QSize(48, 16) << true;
    QTest::newRow("WebP named .webp") << webp << "logo.webp" << true << ".png" << true << QSize(30, 60) << false;
    QTest::newRow("WebP named .jpg") << webp << "logo.jpg" << true << ".webp" << true << QSize(30, 60) << false;
    QTest::newRow("WebP without extension") << webp << "logo" << false << ".webp" << true << QSize(30, 60) << false;
    const QByteArray gif = gifBytes(_files.path());
    QVERIFY2(!gif.isEmpty(), "ffmpeg could not make the GIF");
    QTest::newRow("GIF named .jpeg") << gif << "anim.jpeg" << true << ".png" << false << QSize(12, 8) << false;
}

void TstLogoImport::importStoresTheRightCopy()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(bool, pickerBytes);
    QFETCH(QString, extension);
    QFETCH(bool, storedUnchanged);
    QFETCH(QSize, size);
    QFETCH(bool, jpegMessage);

    // The file on disk is always named picked.bin, so the stored extension can only come from the
    // reported name or the content.
    const QString path = write(QStringLiteral("picked.bin"), bytes);
    _picker->next = PickedFile{path, name, pickerBytes ? bytes : QByteArray()};

    AppContext state;
    // Overlay settings are watched before the import, as the window does, so the later
    // writePendingOverlaySettings call can store logo_path and logo_enabled.
    SettingsStore(state).watchOverlaySettings();
    QSignalSpy logoChanges(&state.overlays, &WatermarkLogoSettings::logoChanged);
    QSignalSpy messages(&state.messages, &UserMessages::message);
    // waitFor blocks until the whole pick-and-import coroutine finishes, so every state change is
    // in place for the checks below.
    QCoro::waitFor(FileOpener(state).pickAndOpen(FileKind::Image));

    // The picker was asked for one image file with its bytes.
    QCOMPARE(_picker->lastRequest.extensions,
             QStringList({QStringLiteral("png"), QStringLiteral("webp"), QStringLiteral("jpg"), QStringLiteral("jpeg")}));
    QVERIFY(_picker->lastRequest.withBytes);

    // The stored copy is always logoFolder() plus /logo plus the chosen extension, whatever the
    // picked name was.
    const QString stored = LogoImport::logoFolder() + QStringLiteral("/logo") + extension;
    QCOMPARE(state.overlays.logo().path, stored);
    QCOMPARE(state.overlays.logoImage().bytesPath, stored);
    QVERIFY(state.overlays.logo().enabled);
    QVERIFY(state.overlays.logoImage().bytes.has_value());
    const QByteArray onDisk = readAll(stored);
    // The bytes held in memory must be exactly the bytes of the stored file.
    QCOMPARE(onDisk, *state.overlays.logoImage().bytes);
    if (storedUnchanged) {
        QCOMPARE(onDisk, bytes);
    } else {
        // Re-encoded rows only have to hold PNG content; their exact bytes are not fixed.
        QCOMPARE(LogoImport::detectImageExtension(onDisk), QStringLiteral(".png"));
    }
    QCOMPARE(state.overlays.logoImage().pixelWidth, size.width());
    QCOMPARE(state.overlays.logoImage().pixelHeight, size.height());
    // For example, 64 x 32 must give an aspect ratio of 2.0, and 30 x 60 must give 0.5.
    QVERIFY(qFuzzyCompare(state.overlays.logoImage().aspectRatio, double(size.width()) / size.height()));
    QCOMPARE(QImage::fromData(onDisk).size(), size);
    // At least one logoChanged is required, because the import may emit more than once.
    QVERIFY(logoChanges.count() >= 1);
    // The preference store names the copy.
    SettingsStore(state).writePendingOverlaySettings();
    QCOMPARE(Services::preferences().getString(QStringLiteral("logo_path")), stored);
    QCOMPARE(Services::preferences().getBool(QStringLiteral("logo_enabled")), true);

    if (jpegMessage) {
        QCOMPARE(messages.count(), 1);
        QCOMPARE(messages.at(0).at(0).toString(),
                 QStringLiteral("JPG has no alpha; saved as PNG with background removal."));
        // The background (the white corners) became transparent, black stayed.
        const QImage img = QImage::fromData(onDisk).convertToFormat(QImage::Format_ARGB32);
        // Pixel (0, 0) lies in the first white column, the background. Pixel (24, 8) is the centre
        // of the black middle column.
        QCOMPARE(qAlpha(img.pixel(0, 0)), 0);
        QCOMPARE(img.pixel(24, 8), qRgba(0, 0, 0, 255));
    } else {
        QCOMPARE(messages.count(), 0);
    }
}

void TstLogoImport::backgroundRemovalFromWhiteCorners()
{
    // The five columns give an 80 x 16 image whose four corners are all white, so the background
    // is 255.
    const QByteArray jpeg = encoded(greyBlocks({255, 250, 215, 0, 255}), "JPEG", 100);
    // The JPEG round trip keeps these flat blocks exactly.
    const QImage input = QImage::fromData(jpeg);
    // Sampling each block at its centre (x 8, 24, 40, 56, 72) keeps the checks away from block
    // edges.
    for (int i : {0, 1, 2, 3, 4})
        QCOMPARE(qRed(input.pixel(16 * i + 8, 8)), QList<int>({255, 250, 215, 0, 255})[i]);

    const QByteArray png = LogoImport::jpegLogoBytesWithRestoredAlpha(jpeg);
    QCOMPARE(LogoImport::detectImageExtension(png), QStringLiteral(".png"));
    const QImage out = QImage::fromData(png).convertToFormat(QImage::Format_ARGB32);
    // Background removal keeps the picture's size.
    QCOMPARE(out.size(), QSize(80, 16));
    QCOMPARE(qAlpha(out.pixel(8, 8)), 0);           // the background itself
    QCOMPARE(out.pixel(24, 8), qRgba(250, 250, 250, 0));  // distance 8.7: transparent, colour kept
    QCOMPARE(out.pixel(40, 8), qRgba(215, 215, 215, 216));  // distance 69.3
    // Each grey lies sqrt(3) x (255 - v) from the white background. The alpha values checked here
    // grow with that distance: 0 at 8.7, 216 at 69.3, 255 for black.
    QCOMPARE(out.pixel(56, 8), qRgba(0, 0, 0, 255));        // black stays opaque
}

// The image is 32 x 48 in three 16-row bands: 255 on top, 240 in the middle and 254 at the bottom.
// The corners sum to 255 + 255 + 254 + 254 = 1018, and 1018 / 4 gives 254 in integers.
void TstLogoImport::cornerAverageUsesIntegerDivision()
{
    // Corners 255, 255 (top) and 254, 254 (bottom): background 254, not 254.5.
    QImage img(32, 48, QImage::Format_RGB32);
    for (int y = 0; y < 48; ++y) {
        const int v = y < 16 ? 255 : (y < 32 ? 240 : 254);
        for (int x = 0; x < 32; ++x)
            img.setPixel(x, y, qRgb(v, v, v));
    }
    const QByteArray jpeg = encoded(img, "JPEG", 100);
    // Confirms the JPEG round trip keeps the bottom band at 254, so the corner sum stays 1018.
    QCOMPARE(qRed(QImage::fromData(jpeg).pixel(5, 40)), 254);
    const QImage out = QImage::fromData(LogoImport::jpegLogoBytesWithRestoredAlpha(jpeg));
    // 240 lies sqrt(3) x 14 = 24.2 from 254 (alpha 52); from 254.5 it would be 55.
    QCOMPARE(qAlpha(out.pixel(10, 24)), 52);
    // The top band lies 1 per channel from 254 (distance 1.7), so it is fully transparent.
    QCOMPARE(qAlpha(out.pixel(10, 4)), 0);
}

// Columns: the type detected from the content, the extension from the name, and the extension the
// copy must be stored under.
void TstLogoImport::extensionRules_data()
{
    QTest::addColumn<QString>("detected");
    QTest::addColumn<QString>("nameExtension");
    QTest::addColumn<QString>("result");
    // Empty text stands for "none".
    QTest::newRow("PNG-named WebP content") << ".webp" << ".png" << ".png";
    // WebP content named .webp or .png is stored under .png; only other names keep .webp.
    QTest::newRow("WebP-named WebP content") << ".webp" << ".webp" << ".png";
    // The upper-case .WEBP still counts as WebP, so the comparison ignores case.
    QTest::newRow("detected WebP, named .jpeg") << ".WEBP" << ".jpeg" << ".webp";
    QTest::newRow("detected PNG") << ".png" << ".jpg" << ".png";
    QTest::newRow("detected JPEG") << ".jpg" << ".jpg" << ".png";
    QTest::newRow("nothing detected, no name") << "" << "" << ".png";
    QTest::newRow("nothing detected, named .jpeg") << "" << ".jpeg" << ".png";
}

void TstLogoImport::extensionRules()
{
    QFETCH(QString, detected);
    QFETCH(QString, nameExtension);
    QFETCH(QString, result);
    const auto opt = [](const QString& s) { return s.isEmpty() ? std::nullopt : std::optional<QString>(s); };
    // The flag is true exactly when the name ends .png or .webp, matching how the rows choose
    // between .png and .webp for WebP content.
    const bool flag = nameExtension == QLatin1String(".png") || nameExtension == QLatin1String(".webp");
    QCOMPARE(LogoImport::logoExtensionForSavedCopy(opt(detected), opt(nameExtension), flag), result);
    // The stem is fixed, so each import overwrites the same logo.<ext> file rather than piling up
    // copies.
    QCOMPARE(LogoImport::safeLogoFileStem(), QStringLiteral("logo"));
}

// From the rows: candidates count as the same when their lengths match and their first and last 32
// bytes match. A change at byte 50 of 100 goes unnoticed; changes at byte 3 or byte 97 are caught.
void TstLogoImport::sameBytesAreOneCandidate_data()
{
    QTest::addColumn<QByteArray>("candidate");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("same");
    const QByteArray a = QByteArray(100, 'a');
    QByteArray middle = a;
    middle[50] = 'b';
    QByteArray head = a;
    head[3] = 'b';
    QByteArray tail = a;
    tail[97] = 'b';
    QTest::newRow("equal") << a << a << true;
    QTest::newRow("differs only in the middle") << a << middle << true;
    QTest::newRow("differs in the first 32") << a << head << false;
    QTest::newRow("differs in the last 32") << a << tail << false;
    QTest::newRow("other length") << a << a.left(99) << false;
    QTest::newRow("short and equal") << QByteArray("ab") << QByteArray("ab") << true;
}

void TstLogoImport::sameBytesAreOneCandidate()
{
    QFETCH(QByteArray, candidate);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, same);
    // The "other" candidate never matches, so the result rests on the second candidate alone. An
    // empty list is always false.
    QCOMPARE(LogoImport::looksLikeSameBytes({QByteArray("other"), candidate}, bytes), same);
    QCOMPARE(LogoImport::looksLikeSameBytes({}, bytes), false);
}

void TstLogoImport::largerCandidateWins()
{
    const QByteArray small = encoded(logoImage(16, 16), "PNG");
    const QByteArray large = encoded(logoImage(40, 20), "PNG");
    const QByteArray sameSizeOther = encoded(logoImage(16, 16, Qt::green, Qt::yellow), "PNG");

    // The copy on disk is larger than what the picker delivered.
    auto source = LogoImport::selectBestLogoSource({write(QStringLiteral("a.png"), large), "a.png", small});
    QVERIFY(source);
    QCOMPARE(source->bytes, large);
    QCOMPARE(source->width, 40);
    QCOMPARE(source->aspectRatio, 2.0);
    // Equal sizes: the picker's bytes stay.
    source = LogoImport::selectBestLogoSource({write(QStringLiteral("b.png"), sameSizeOther), "b.png", small});
    QCOMPARE(source->bytes, small);
    // An unreadable path only drops that candidate.
    source = LogoImport::selectBestLogoSource({_files.filePath(QStringLiteral("missing.png")), "x.png", small});
    QCOMPARE(source->bytes, small);
}

void TstLogoImport::undecodableFilesChangeNothing()
{
    // For 2 bytes nothing is detected, and readImageInfo falls back to width 1 and aspect 1.0
    // instead of failing.
    QCOMPARE(LogoImport::detectImageExtension(QByteArray("ab")), std::nullopt);
    QCOMPARE(LogoImport::readImageInfo(QByteArray("ab")).width, 1);
    QCOMPARE(LogoImport::readImageInfo(QByteArray("ab")).aspectRatio, 1.0);

    AppContext state;
    const QByteArray previous = encoded(logoImage(20, 10), "PNG");
    // A valid logo is imported first, so the failing imports have something they must leave
    // untouched.
    _picker->next = PickedFile{write(QStringLiteral("prev.png"), previous), "prev.png", previous};
    QCoro::waitFor(FileOpener(state).pickAndOpen(FileKind::Image));
    const auto logoPath = state.overlays.logo().path;
    QVERIFY(logoPath);

    QSignalSpy messages(&state.messages, &UserMessages::message);
    QSignalSpy redraws(&state.overlays, &WatermarkLogoSettings::logoChanged);
    // A 2-byte file goes to the image decoder, which cannot read it; a JPEG
    // signature over garbage fails the same way.
    for (const QByteArray& bad : {QByteArray("ab"), QByteArray("\xFF\xD8\xFF garbage", 11)}) {
        _picker->next = PickedFile{write(QStringLiteral("bad.jpg"), bad), "bad.jpg", bad};
        QCoro::waitFor(FileOpener(state).pickAndOpen(FileKind::Image));
    }
    // Each says why, as an error.
    QCOMPARE(messages.count(), 2);
    for (const QList<QVariant>& m : messages) {
        QCOMPARE(m.at(0).toString(), QStringLiteral("Could not import the logo: the image decoder cannot read this file."));
        QCOMPARE(m.at(1).value<MessageKind>(), MessageKind::Error);
    }
    QCOMPARE(redraws.count(), 0);
    QCOMPARE(state.overlays.logo().path, logoPath);
    QCOMPARE(*state.overlays.logoImage().bytes, previous);
    QCOMPARE(readAll(*logoPath), previous);
}

void TstLogoImport::unsupportedAndCancelled()
{
    AppContext state;
    QSignalSpy messages(&state.messages, &UserMessages::message);
    // Cancelled: nothing at all.
    QCoro::waitFor(FileOpener(state).pickAndOpen(FileKind::Image));
    QCOMPARE(messages.count(), 0);
    // Picked, but neither bytes nor a readable file: no candidate.
    _picker->next = PickedFile{_files.filePath(QStringLiteral("gone.png")), "gone.png", {}};
    QCoro::waitFor(FileOpener(state).pickAndOpen(FileKind::Image));
    _picker->next = PickedFile{write(QStringLiteral("empty.png"), {}), "empty.png", {}};
    QCoro::waitFor(FileOpener(state).pickAndOpen(FileKind::Image));
    QCOMPARE(messages.count(), 2);
    QCOMPARE(messages.at(0).at(0).toString(), QStringLiteral("Unsupported logo format."));
    // No logo was ever set, so the failures leave the logo switched off with no bytes.
    QVERIFY(!state.overlays.logoImage().bytes);
    QVERIFY(!state.overlays.logo().enabled);
}

void TstLogoImport::failedWriteKeepsThePreviousLogo()
{
    AppContext state;
    const QByteArray first = encoded(logoImage(20, 10), "PNG");
    _picker->next = PickedFile{write(QStringLiteral("first.png"), first), "first.png", first};
    QCoro::waitFor(FileOpener(state).pickAndOpen(FileKind::Image));
    QVERIFY(state.overlays.logo().path);
    const QString firstPath = *state.overlays.logo().path;

    // The stored name is taken by a folder: the write fails, nothing changes.
    const QByteArray webp = encoded(logoImage(30, 30), "WEBP", 90);
    // A folder in place of logo.webp makes writing that file fail.
    QVERIFY(QDir().mkpath(LogoImport::logoFolder() + QStringLiteral("/logo.webp")));
    QSignalSpy redraws(&state.overlays, &WatermarkLogoSettings::logoChanged);
    QSignalSpy messages(&state.messages, &UserMessages::message);
    // applyPickedLogo returns false when the stored copy cannot be written.
    QVERIFY(!LogoImport(state.overlays, state.messages).applyPickedLogo({webp, QStringLiteral(".webp"), 1.0, 30, 30, false}));
    QCOMPARE(redraws.count(), 0);
    // A failed write is said (a full disk used to pass in silence).
    QCOMPARE(messages.count(), 1);
    QVERIFY2(messages.at(0).at(0).toString().startsWith(QStringLiteral("Could not import the logo: ")),
             qPrintable(messages.at(0).at(0).toString()));
    QCOMPARE(messages.at(0).at(1).value<MessageKind>(), MessageKind::Error);
    // The previous logo's path, bytes, file and size all stay as they were.
    QCOMPARE(state.overlays.logo().path, firstPath);
    QCOMPARE(*state.overlays.logoImage().bytes, first);
    QCOMPARE(readAll(firstPath), first);
    QCOMPARE(state.overlays.logoImage().pixelWidth, 20);

    // A new import of the same extension replaces the copy whole.
    const QByteArray second = encoded(logoImage(50, 10), "PNG");
    // The .png name matches the first copy's, so that file is overwritten whole. Only logo.png is
    // listed, because QDir::Files leaves out the logo.webp folder.
    QVERIFY(LogoImport(state.overlays, state.messages).applyPickedLogo({second, QStringLiteral(".png"), 5.0, 50, 10, false}));
    QCOMPARE(readAll(firstPath), second);
    QCOMPARE(QDir(LogoImport::logoFolder()).entryList(QDir::Files), QStringList({QStringLiteral("logo.png")}));
}

void TstLogoImport::startupLoad()
{
    const QByteArray png = encoded(logoImage(30, 10), "PNG");
    // init removed the logo folder, so it has to be made again before writing the copy.
    QVERIFY(QDir().mkpath(LogoImport::logoFolder()));
    const QString stored = LogoImport::logoFolder() + QStringLiteral("/logo.png");
    {
        QFile f(stored);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(png);
    }

    AppContext state;

    // No stored path: cleared.
    LogoImage stale;
    stale.bytes = QByteArray("stale");
    stale.aspectRatio = 3;
    state.overlays.setLogoImage(stale);
    QSignalSpy redraws(&state.overlays, &WatermarkLogoSettings::logoChanged);
    QCoro::waitFor(LogoImport(state.overlays, state.messages).loadLogoBytes());
    QVERIFY(!state.overlays.logoImage().bytes);
    QCOMPARE(state.overlays.logoImage().aspectRatio, 1.0);
    QCOMPARE(redraws.count(), 1);

    // The stored copy is read with its size.
    state.overlays.updateLogo([&](LogoSettings& logo) {
        logo.path = stored;
        logo.enabled = true;
    });
    QCoro::waitFor(LogoImport(state.overlays, state.messages).loadLogoBytes());
    QCOMPARE(*state.overlays.logoImage().bytes, png);
    QCOMPARE(state.overlays.logoImage().bytesPath, stored);
    // 30 / 10 = 3.0, read from the stored file's own size.
    QCOMPARE(state.overlays.logoImage().aspectRatio, 3.0);
    QCOMPARE(state.overlays.logoImage().pixelWidth, 30);
    QCOMPARE(state.overlays.logoImage().pixelHeight, 10);
    QCOMPARE(redraws.count(), 3);   // the path, then the picture

    // Already loaded from that path: nothing is done.
    QCoro::waitFor(LogoImport(state.overlays, state.messages).loadLogoBytes());
    QCOMPARE(redraws.count(), 3);

    // The copy was deleted: no bytes, but the path and switch stay.
    LogoImage loaded = state.overlays.logoImage();
    // Clearing bytesPath forces the next load to read the file again, but the file has been
    // removed. The count then reaches 5: once for this setLogoImage and once for the cleared
    // picture.
    loaded.bytesPath.reset();
    state.overlays.setLogoImage(loaded);
    QVERIFY(QFile::remove(stored));
    QCoro::waitFor(LogoImport(state.overlays, state.messages).loadLogoBytes());
    QVERIFY(!state.overlays.logoImage().bytes);
    QVERIFY(!state.overlays.logoImage().pixelWidth);
    QCOMPARE(state.overlays.logo().path, stored);
    QVERIFY(state.overlays.logo().enabled);
    QCOMPARE(redraws.count(), 5);
}

QTEST_MAIN(TstLogoImport)
#include "tst_logo_import.moc"
