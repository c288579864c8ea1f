/*
 * Pure helpers that fit a picture of some aspect ratio into a box, pick a usable aspect ratio and
 * write a playback time. paintedVideoRect and the player overload of safeVideoAspectRatio only
 * convert their arguments and call the general forms.
 */
#include "preview/core/VideoGeometry.h"

#include "platform/core/Services.h"

#include <cmath>

namespace {
constexpr double kDefaultAspect = 1.7777777777777777;
}

QRectF paintedVideoRectForBox(QSizeF box, QSizeF video)
{
    const double bw = box.width();
    const double bh = box.height();
    if (!(bw > 0) || !(bh > 0))
        return QRectF(0, 0, bw, bh);
    // A zero height gives NaN here, so it takes the same fallback as a negative or infinite ratio.
    double a = video.height() != 0 ? video.width() / video.height() : std::nan("");
    // An empty or broken size would give no rectangle at all; the view itself
    // falls back to 16:9 in that case, so the overlays follow it.
    if (!std::isfinite(a) || a <= 0)
        a = kDefaultAspect;
    double width = 0;
    double height = 0;
    // A box wider than the picture's ratio gets bars left and right. For example, box 1000x400
    // with a = 16/9 gives height 400, width about 711 and left about 144.
    if (bw / bh > a) {
        height = bh;
        width = a * bh;
    } else {
        width = bw;
        height = bw / a;
    }
    const double left = (bw - width) / 2;
    const double top = (bh - height) / 2;
    return QRectF(left, top, width, height);
}

QRectF paintedVideoRect(double maxWidth, double maxHeight, QSize video)
{
    return paintedVideoRectForBox(QSizeF(maxWidth, maxHeight), QSizeF(video));
}

double safeVideoAspectRatio(double aspectRatio, QSize pixelSize)
{
    if (std::isfinite(aspectRatio) && aspectRatio > 0)
        return aspectRatio;
    if (pixelSize.width() > 0 && pixelSize.height() > 0)
        return double(pixelSize.width()) / pixelSize.height();
    return kDefaultAspect;
}

double safeVideoAspectRatio(const VideoPlayer& player)
{
    return safeVideoAspectRatio(player.aspectRatio(), player.pixelSize());
}

QString formatDuration(std::chrono::microseconds duration)
{
    using namespace std::chrono;
    // Keeps minutes and seconds within 0..59 for negative durations too, where a plain % would
    // give a negative remainder.
    const auto floorMod = [](long long a, long long b) { return ((a % b) + b) % b; };
    const long long hours = duration_cast<std::chrono::hours>(duration).count();
    const long long minutes = floorMod(duration_cast<std::chrono::minutes>(duration).count(), 60);
    const long long seconds = floorMod(duration_cast<std::chrono::seconds>(duration).count(), 60);
    const auto two = [](long long v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    // The hours field appears only from one hour on: 125 s gives 02:05, and 3725 s gives 01:02:05.
    if (duration < std::chrono::hours(1))
        return two(minutes) + QLatin1Char(':') + two(seconds);
    return two(hours) + QLatin1Char(':') + two(minutes) + QLatin1Char(':') + two(seconds);
}
