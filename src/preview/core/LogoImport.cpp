/*
 * Imports a picked logo image and reloads the saved copy later. The picker's bytes and the file
 * read from disk become candidates; each is normalised into bytes and an extension, and the one
 * with the most pixels is written to the logos folder under application support, then set on
 * WatermarkLogoSettings together with the logo path. PNG and WebP bytes are kept as they are, JPEG
 * gets an alpha channel guessed from its corner colour and becomes PNG, and other formats the
 * image reader can decode are re-encoded as PNG. loadLogoBytes fills the settings' image cache
 * from the saved path when it is not already cached.
 */
#include "preview/core/LogoImport.h"

#include "platform/core/MessageWords.h"
#include "platform/core/UserMessages.h"
#include "preview/core/WatermarkLogoSettings.h"

#include <QBuffer>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPointer>
#include <QRegularExpression>
#include <QSaveFile>

#include <cmath>

namespace {
// The eight bytes every PNG file starts with.
const QByteArray pngSignature("\x89PNG\r\n\x1a\n", 8);

std::optional<QString> nameExtensionOf(const QString& name)
{
    const QString n = name.trimmed().toLower();
    // Case and surrounding spaces are ignored; only these four endings count.
    for (const char* ext : {".png", ".webp", ".jpeg", ".jpg"}) {
        if (n.endsWith(QLatin1String(ext)))
            return QString::fromLatin1(ext);
    }
    return std::nullopt;
}

std::optional<QByteArray> readWholeFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray bytes = file.readAll();
    // A read error after opening fails the whole read rather than returning partial bytes.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return bytes;
}

// The first frame of the image, or a null image.
QImage decodeFirstFrame(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // Auto-transform is off, so an EXIF orientation is not applied and the frame keeps its stored
    // orientation.
    reader.setAutoTransform(false);
    return reader.read();
}

QByteArray encodePng(const QImage& image)
{
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return {};
    return out;
}

} // namespace

std::optional<QString> LogoImport::detectImageExtension(const QByteArray& bytes)
{
    // Only leading bytes decide, never the name: the PNG signature, a RIFF container of type WEBP,
    // or the JPEG start bytes.
    if (bytes.size() >= 8 && bytes.startsWith(pngSignature))
        return QStringLiteral(".png");
    if (bytes.size() >= 12 && bytes.mid(0, 4) == "RIFF" && bytes.mid(8, 4) == "WEBP")
        return QStringLiteral(".webp");
    if (bytes.size() >= 3 && quint8(bytes[0]) == 0xFF && quint8(bytes[1]) == 0xD8 && quint8(bytes[2]) == 0xFF)
        return QStringLiteral(".jpg");
    return std::nullopt;
}

bool LogoImport::looksLikeSameBytes(const QList<QByteArray>& candidates, const QByteArray& bytes)
{
    // Size plus up to 32 bytes at each end, not the full contents; arrays of 32 bytes or fewer are
    // compared whole.
    const qsizetype n = std::min<qsizetype>(32, bytes.size());
    for (const QByteArray& c : candidates) {
        if (c.size() == bytes.size() && c.first(n) == bytes.first(n) && c.last(n) == bytes.last(n))
            return true;
    }
    return false;
}

QString LogoImport::logoExtensionForSavedCopy(const std::optional<QString>& detected,
                                               const std::optional<QString>& nameExtension, bool nameIsPngOrWebp)
{
    const QString png = QStringLiteral(".png");
    // A .png or .webp name settles the extension as .png before the bytes are looked at.
    if (nameIsPngOrWebp)
        return png;
    const QString d = detected.value_or(QString()).toLower();
    if (d == QLatin1String(".png") || d == QLatin1String(".webp"))
        return d;
    // JPEG bytes are converted to PNG in logoBytesForSavedCopy, so the extension follows.
    if (d == QLatin1String(".jpg"))
        return png;
    const QString n = nameExtension.value_or(QString()).toLower();
    if (n == QLatin1String(".webp"))
        return n;
    // ".png", ".jpg", ".jpeg", nothing or anything else
    return png;
}

QByteArray LogoImport::encodeImageAsPng(const QByteArray& bytes)
{
    QImage frame = decodeFirstFrame(bytes);
    if (frame.isNull())
        throw LogoDecodeError("the image decoder cannot read this file");
    QByteArray png = encodePng(frame);
    // If PNG encoding fails, the original bytes are kept.
    return png.isEmpty() ? bytes : png;
}

QByteArray LogoImport::jpegLogoBytesWithRestoredAlpha(const QByteArray& bytes)
{
    QImage decoded;
    if (!decoded.loadFromData(bytes))
        return encodeImageAsPng(bytes);
    // Four channels, every pixel opaque (JPEG has no alpha of its own).
    QImage image = decoded.convertToFormat(QImage::Format_RGB32).convertToFormat(QImage::Format_RGBA8888);
    const int w = image.width();
    const int h = image.height();
    if (w == 0 || h == 0)
        return encodeImageAsPng(bytes);

    // The background colour is estimated as the mean of the four corner pixels.
    int sum[3] = {0, 0, 0};
    for (const QPoint corner : {QPoint(0, 0), QPoint(w - 1, 0), QPoint(0, h - 1), QPoint(w - 1, h - 1)}) {
        const uchar* p = image.constScanLine(corner.y()) + 4 * corner.x();
        for (int c = 0; c < 3; ++c)
            sum[c] += p[c];
    }
    const int r0 = sum[0] / 4;
    const int g0 = sum[1] / 4;
    const int b0 = sum[2] / 4;

    for (int y = 0; y < h; ++y) {
        uchar* p = image.scanLine(y);
        for (int x = 0; x < w; ++x, p += 4) {
            const double dr = p[0] - r0;
            const double dg = p[1] - g0;
            const double db = p[2] - b0;
            const double d = std::sqrt(dr * dr + dg * dg + db * db);
            // Alpha grows with colour distance from the background: 10 or less is transparent, 80
            // or more opaque, and a distance of 45 gives 35 / 70 × 255 = 127.5, rounded to 128.
            const double alpha = std::round((d - 10.0) / 70.0 * 255.0);
            p[3] = uchar(std::clamp(alpha, 0.0, 255.0));
        }
    }
    QByteArray png = encodePng(image);
    if (png.isEmpty())
        throw LogoDecodeError("PNG encoding failed");
    return png;
}

QByteArray LogoImport::logoBytesForSavedCopy(const QByteArray& bytes)
{
    const auto detected = detectImageExtension(bytes);
    // An undetected type is nullopt and never equals ".jpg".
    if (detected == QLatin1String(".jpg"))
        return jpegLogoBytesWithRestoredAlpha(bytes);
    // PNG and WebP are saved byte for byte.
    if (detected)
        return bytes;
    return encodeImageAsPng(bytes);
}

LogoImageInfo LogoImport::readImageInfo(const QByteArray& bytes)
{
    const QImage frame = decodeFirstFrame(bytes);
    const int w = frame.width();
    const int h = frame.height();
    // A 400 × 100 frame gives an aspect ratio of 4.0; an undecodable frame gives the default info.
    if (w > 0 && h > 0)
        return {double(w) / double(h), h, w};
    return {};
}

std::optional<LogoSource> LogoImport::selectBestLogoSource(const PickedFile& picked)
{
    QList<QByteArray> candidates;
    // The picker's bytes come first, so they win a tie.
    if (!picked.bytes.isEmpty())
        candidates.append(picked.bytes);
    if (!picked.path.isEmpty()) {
        const auto fromDisk = readWholeFile(picked.path);
        // The disk copy is added only when it differs from the picker's bytes by the size-and-ends
        // check.
        if (fromDisk && !fromDisk->isEmpty() && !looksLikeSameBytes(candidates, *fromDisk))
            candidates.append(*fromDisk);
    }

    const auto nameExtension = nameExtensionOf(picked.name);
    const bool nameIsPngOrWebp =
        nameExtension == QLatin1String(".png") || nameExtension == QLatin1String(".webp");

    std::optional<LogoSource> best;
    qint64 bestScore = 0;
    for (const QByteArray& candidate : std::as_const(candidates)) {
        const auto detected = detectImageExtension(candidate);
        LogoSource source;
        source.extension = logoExtensionForSavedCopy(detected, nameExtension, nameIsPngOrWebp);
        // A candidate in no detected format that cannot be decoded throws here and ends the whole
        // selection.
        source.bytes = logoBytesForSavedCopy(candidate);
        const LogoImageInfo info = readImageInfo(source.bytes);
        source.aspectRatio = info.aspectRatio;
        source.width = info.width;
        source.height = info.height;
        source.fromJpeg = detected == QLatin1String(".jpg");
        const qint64 score = qint64(info.width) * qint64(info.height);
        // The largest width × height wins; the first candidate is kept even with score 0, and no
        // candidates give nullopt.
        if (!best || score > bestScore) {
            best = std::move(source);
            bestScore = score;
        }
    }
    return best;
}

QString LogoImport::safeLogoFileStem()
{
    // The stem starts as "logo", so each import writes logo plus its extension and replaces any
    // earlier copy with that extension.
    QString name = QStringLiteral("logo");
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    if (slash >= 0)
        name = name.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        name = name.left(dot);
    static const QRegularExpression unsafe(QStringLiteral("[^A-Za-z0-9._-]+"));
    static const QRegularExpression underscores(QStringLiteral("_+"));
    name.replace(unsafe, QStringLiteral("_"));
    name.replace(underscores, QStringLiteral("_"));
    while (name.startsWith(QLatin1Char('_')))
        name.remove(0, 1);
    while (name.endsWith(QLatin1Char('_')))
        name.chop(1);
    name = name.left(80);
    return name.isEmpty() ? QStringLiteral("logo") : name;
}

QString LogoImport::logoFolder()
{
    return Services::folders().applicationSupport() + QStringLiteral("/logos");
}

bool LogoImport::applyPickedLogo(const LogoSource& source)
{
    const QString folder = logoFolder();
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        qWarning().noquote() << "Logo save failed: cannot create" << folder;
        if (m_messages)
            m_messages->error(QStringLiteral("Could not import the logo: the folder %1 cannot be made.")
                                  .arg(MessageWords::shownPath(folder)));
        return false;
    }
    const QString path = folder + QLatin1Char('/') + safeLogoFileStem() + source.extension;
    // Written beside the old copy and renamed over it, so a failed write
    // leaves the previous logo as it was.
    QSaveFile file(path);
    // A short write counts as a failure; commit only happens after the full write.
    if (!file.open(QIODevice::WriteOnly) || file.write(source.bytes) != source.bytes.size() || !file.commit()) {
        qWarning().noquote() << "Logo save failed: " + file.errorString();
        if (m_messages)
            m_messages->error(QStringLiteral("Could not import the logo: %1.")
                                  .arg(MessageWords::reasonForFile(file.error(), file.errorString())));
        return false;
    }

    m_overlays->setLogoImage({source.bytes, path, source.aspectRatio, source.width, source.height});
    m_overlays->updateLogo([&](LogoSettings& logo) {
        logo.path = path;
        logo.enabled = true;
    });
    // A JPEG source gets an extra notice after a successful save.
    if (m_messages && source.fromJpeg)
        m_messages->info(jpegSavedMessage());
    return true;
}

void LogoImport::importLogo(const PickedFile& picked)
{
    // Exceptions from decoding and encoding become an error message instead of escaping.
    try {
        const std::optional<LogoSource> source = selectBestLogoSource(picked);
        if (!source) {
            if (m_messages)
                m_messages->info(unsupportedFormatMessage());
            return;
        }
        // Without settings nothing is saved, though the source was still selected.
        if (m_overlays)
            applyPickedLogo(*source);
    } catch (const std::exception& e) {
        qWarning().noquote() << "Logo import failed: " + QString::fromUtf8(e.what());
        if (m_messages)
            m_messages->error(QStringLiteral("Could not import the logo: %1.")
                                  .arg(MessageWords::reasonForText(QString::fromUtf8(e.what()))));
    }
}

QCoro::Task<void> LogoImport::loadLogoBytes()
{
    QPointer<WatermarkLogoSettings> overlays = m_overlays;
    if (!overlays)
        co_return;
    // No logo path clears the cached image.
    if (!overlays->logo().path) {
        overlays->setLogoImage({});
        co_return;
    }
    const QString path = *overlays->logo().path;
    // Bytes already cached for the same path are not read again.
    if (overlays->logoImage().bytesPath == path && overlays->logoImage().bytes)
        co_return;

    const std::optional<QByteArray> bytes = readWholeFile(path);
    // The settings are checked again before they are written.
    if (!overlays)
        co_return;
    if (!bytes) {
        qWarning().noquote() << "Logo load failed: cannot read " + path;
        // An unreadable file clears the cache rather than keeping stale bytes.
        overlays->setLogoImage({});
        co_return;
    }
    const LogoImageInfo info = readImageInfo(*bytes);
    overlays->setLogoImage({*bytes, path, info.aspectRatio, info.width, info.height});
}
