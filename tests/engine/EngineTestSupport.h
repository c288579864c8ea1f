#pragma once
// Small helpers for the export engine tests: lavfi-made media and frame grabs.

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRect>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTest>

#include <cmath>

namespace enginetest {

// Runs ffmpeg synchronously (test set-up only); returns its stdout.
inline QByteArray runTool(const QString& program, const QStringList& args, bool* ok = nullptr)
{
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    const bool good = p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ok)
        *ok = good;
    else if (!good)
        qWarning().noquote() << program << args.join(' ') << "\n" << p.readAllStandardError().right(2000);
    return p.readAllStandardOutput();
}

// A clip from a lavfi source ("color=c=0x336699", "testsrc"), optionally with a sine tone.
inline bool makeVideo(const QString& path, int w, int h, double seconds, bool audio,
                      const QString& source = QStringLiteral("color=c=0x336699"), int rate = 25)
{
    QStringList args = {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        QStringLiteral("%1:size=%2x%3:rate=%4:duration=%5").arg(source).arg(w).arg(h).arg(rate).arg(seconds)};
    if (audio)
        args << "-f" << "lavfi" << "-i" << QStringLiteral("sine=frequency=440:duration=%1").arg(seconds);
    args << "-c:v" << "libx264" << "-preset" << "ultrafast" << "-pix_fmt" << "yuv420p";
    if (audio)
        args << "-c:a" << "aac";
    args << path;
    bool ok = false;
    runTool("ffmpeg", args, &ok);
    return ok && QFile::exists(path);
}

inline QImage frameAt(const QString& path, double seconds)
{
    const QByteArray png = runTool("ffmpeg", {"-hide_banner", "-loglevel", "error", "-ss", QString::number(seconds),
                                              "-i", path, "-frames:v", "1", "-f", "image2pipe", "-vcodec", "png", "-"});
    return QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB32);
}

// Mean absolute channel difference over a region (the whole image when empty).
inline double meanDiff(const QImage& a, const QImage& b, QRect region = {})
{
    if (a.size() != b.size() || a.isNull())
        return 1e9;
    if (region.isEmpty())
        region = a.rect();
    double sum = 0;
    qint64 n = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
            n += 3;
        }
    }
    return n ? sum / n : 0;
}

// Pixels of a region whose colour differs by more than `threshold` in some channel.
inline int changedPixels(const QImage& a, const QImage& b, QRect region = {}, int threshold = 40)
{
    if (a.size() != b.size() || a.isNull())
        return -1;
    if (region.isEmpty())
        region = a.rect();
    int n = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (std::abs(qRed(p) - qRed(q)) > threshold || std::abs(qGreen(p) - qGreen(q)) > threshold
                || std::abs(qBlue(p) - qBlue(q)) > threshold)
                ++n;
        }
    }
    return n;
}

inline bool writePng(const QString& path, QSize size, QColor color)
{
    QImage img(size, QImage::Format_ARGB32);
    img.fill(color);
    return img.save(path, "PNG");
}

inline bool writeText(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace enginetest
