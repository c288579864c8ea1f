// Fuzzes the MP4/QuickTime movie-header reader (length and picture size) with
// whole files: the reader takes a path, so each input is written to one
// private file first.

#include "engine/core/MovieHeader.h"

#include <QDir>
#include <QFile>

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <unistd.h>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

const QString& inputPath()
{
    static const QString path = [] {
        const QString p = QDir::tempPath() + QStringLiteral("/fuzz_movie_header_%1.mp4").arg(getpid());
        std::atexit([] { QFile::remove(inputPath()); });
        return p;
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    {
        QFile file(inputPath());
        check(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        check(file.write(reinterpret_cast<const char*>(data), qint64(size)) == qint64(size));
    }
    if (const std::optional<double> seconds = MovieHeader::durationSeconds(inputPath()))
        check(std::isfinite(*seconds) && *seconds > 0);
    if (const std::optional<QSize> picture = MovieHeader::videoSize(inputPath()))
        check(picture->width() >= 2 && picture->height() >= 2);
    return 0;
}
