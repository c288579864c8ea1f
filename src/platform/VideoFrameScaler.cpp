#include "platform/VideoFrameScaler.h"

#include <QMetaObject>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include <utility>

namespace {

AVPixelFormat avFormat(QVideoFrameFormat::PixelFormat format)
{
    // Both sides name packed RGB formats by their byte order.
    switch (format) {
    case QVideoFrameFormat::Format_YUV420P:
    case QVideoFrameFormat::Format_YV12: return AV_PIX_FMT_YUV420P;
    case QVideoFrameFormat::Format_YUV422P: return AV_PIX_FMT_YUV422P;
    case QVideoFrameFormat::Format_NV12: return AV_PIX_FMT_NV12;
    case QVideoFrameFormat::Format_NV21: return AV_PIX_FMT_NV21;
    case QVideoFrameFormat::Format_UYVY: return AV_PIX_FMT_UYVY422;
    case QVideoFrameFormat::Format_YUYV: return AV_PIX_FMT_YUYV422;
    case QVideoFrameFormat::Format_P010: return AV_PIX_FMT_P010LE;
    case QVideoFrameFormat::Format_P016: return AV_PIX_FMT_P016LE;
    case QVideoFrameFormat::Format_YUV420P10: return AV_PIX_FMT_YUV420P10LE;
    case QVideoFrameFormat::Format_Y8: return AV_PIX_FMT_GRAY8;
    case QVideoFrameFormat::Format_Y16: return AV_PIX_FMT_GRAY16LE;
    case QVideoFrameFormat::Format_ARGB8888:
    case QVideoFrameFormat::Format_ARGB8888_Premultiplied: return AV_PIX_FMT_ARGB;
    case QVideoFrameFormat::Format_XRGB8888: return AV_PIX_FMT_0RGB;
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_BGRA8888_Premultiplied: return AV_PIX_FMT_BGRA;
    case QVideoFrameFormat::Format_BGRX8888: return AV_PIX_FMT_BGR0;
    case QVideoFrameFormat::Format_ABGR8888: return AV_PIX_FMT_ABGR;
    case QVideoFrameFormat::Format_XBGR8888: return AV_PIX_FMT_0BGR;
    case QVideoFrameFormat::Format_RGBA8888: return AV_PIX_FMT_RGBA;
    case QVideoFrameFormat::Format_RGBX8888: return AV_PIX_FMT_RGB0;
    default: return AV_PIX_FMT_NONE;
    }
}

bool hasAlpha(QVideoFrameFormat::PixelFormat format)
{
    switch (format) {
    case QVideoFrameFormat::Format_ARGB8888:
    case QVideoFrameFormat::Format_ARGB8888_Premultiplied:
    case QVideoFrameFormat::Format_BGRA8888:
    case QVideoFrameFormat::Format_BGRA8888_Premultiplied:
    case QVideoFrameFormat::Format_ABGR8888:
    case QVideoFrameFormat::Format_RGBA8888: return true;
    default: return false;
    }
}

int swsColorSpace(const QVideoFrameFormat& format)
{
    switch (format.colorSpace()) {
    case QVideoFrameFormat::ColorSpace_BT601: return SWS_CS_ITU601;
    case QVideoFrameFormat::ColorSpace_BT709: return SWS_CS_ITU709;
    case QVideoFrameFormat::ColorSpace_BT2020: return SWS_CS_BT2020;
    default:
        // Unlabelled video: HD sizes are BT.709, smaller ones BT.601.
        return format.frameHeight() > 576 ? SWS_CS_ITU709 : SWS_CS_ITU601;
    }
}

// One scaling context, kept while the frames' size, format and target stay.
class Scaler {
public:
    ~Scaler() { sws_freeContext(_context); }
    QImage convert(const QVideoFrame& source, QSize target);

private:
    SwsContext* _context = nullptr;
    int _colorSpace = -1;
    int _fullRange = -1;
};

QImage convertUnsupported(const QVideoFrame& source, QSize target)
{
    // Formats libswscale does not take (textures, JPEG): Qt's own path.
    const QImage image = QVideoFrame(source).toImage();
    if (image.isNull() || image.size() == target)
        return image;
    return image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QImage Scaler::convert(const QVideoFrame& source, QSize target)
{
    QVideoFrame frame(source);
    const QSize size = frame.size();
    if (size.isEmpty())
        return {};
    if (target.isEmpty())
        target = size;
    target = target.boundedTo(QSize(8192, 8192));
    const AVPixelFormat format = avFormat(frame.pixelFormat());
    if (format == AV_PIX_FMT_NONE)
        return convertUnsupported(frame, target);

    _context = sws_getCachedContext(_context, size.width(), size.height(), format, target.width(), target.height(),
                                    AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!_context)
        return {};
    const QVideoFrameFormat surface = frame.surfaceFormat();
    const int colorSpace = swsColorSpace(surface);
    const int fullRange = surface.colorRange() == QVideoFrameFormat::ColorRange_Full ? 1 : 0;
    if (colorSpace != _colorSpace || fullRange != _fullRange) {
        sws_setColorspaceDetails(_context, sws_getCoefficients(colorSpace), fullRange,
                                 sws_getCoefficients(SWS_CS_DEFAULT), 1, 0, 1 << 16, 1 << 16);
        _colorSpace = colorSpace;
        _fullRange = fullRange;
    }

    if (!frame.map(QVideoFrame::ReadOnly))
        return {};
    const uint8_t* planes[4] = {};
    int strides[4] = {};
    for (int i = 0; i < frame.planeCount() && i < 4; ++i) {
        planes[i] = frame.bits(i);
        strides[i] = frame.bytesPerLine(i);
    }
    if (frame.pixelFormat() == QVideoFrameFormat::Format_YV12) {
        std::swap(planes[1], planes[2]);
        std::swap(strides[1], strides[2]);
    }
    // BGRA in memory is Qt's 0xAARRGGBB; without alpha in the source every A is 255.
    QImage image(target, hasAlpha(frame.pixelFormat()) ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    uint8_t* const out[4] = {image.bits(), nullptr, nullptr, nullptr};
    const int outStrides[4] = {int(image.bytesPerLine()), 0, 0, 0};
    sws_scale(_context, planes, strides, 0, size.height(), out, outStrides);
    frame.unmap();

    if (surface.scanLineDirection() == QVideoFrameFormat::BottomToTop)
        image.mirror(false, true);
    if (surface.isMirrored())
        image.mirror(true, false);
    return image;
}

} // namespace

VideoFrameScaler::VideoFrameScaler(QObject* parent) : QObject(parent)
{
    _thread = std::thread([this] { run(); });
}

VideoFrameScaler::~VideoFrameScaler()
{
    {
        std::lock_guard lock(_mutex);
        _stop = true;
    }
    _wake.notify_all();
    _thread.join();
}

void VideoFrameScaler::submit(const QVideoFrame& frame)
{
    {
        std::lock_guard lock(_mutex);
        _pending = frame;
        _last = frame;
        _pendingSerial = ++_serial;
        _hasPending = true;
    }
    _wake.notify_one();
}

void VideoFrameScaler::setTargetSize(QSize size)
{
    {
        std::lock_guard lock(_mutex);
        if (size == _target)
            return;
        _target = size;
        if (_hasPending || !_last.isValid())
            return;
        _pending = _last;
        _pendingSerial = ++_serial;
        _hasPending = true;
    }
    _wake.notify_one();
}

QSize VideoFrameScaler::targetSize() const
{
    std::lock_guard lock(_mutex);
    return _target;
}

QImage VideoFrameScaler::picture() const
{
    std::lock_guard lock(_mutex);
    return _picture;
}

void VideoFrameScaler::clear()
{
    std::lock_guard lock(_mutex);
    _pending = QVideoFrame();
    _last = QVideoFrame();
    _picture = QImage();
    _hasPending = false;
    _clearedSerial = _serial;
}

void VideoFrameScaler::run()
{
    Scaler scaler;
    std::unique_lock lock(_mutex);
    for (;;) {
        _wake.wait(lock, [this] { return _stop || _hasPending; });
        if (_stop)
            return;
        QVideoFrame frame = std::exchange(_pending, QVideoFrame());
        _hasPending = false;
        const quint64 serial = _pendingSerial;
        const QSize target = _target;
        lock.unlock();
        QImage image = scaler.convert(frame, target);
        frame = QVideoFrame();
        lock.lock();
        if (image.isNull() || serial <= _clearedSerial || serial <= _pictureSerial)
            continue;
        _picture = std::move(image);
        _pictureSerial = serial;
        // One queued notice at a time: a GUI thread that falls behind reads
        // only the newest picture instead of a backlog.
        if (_notifyQueued)
            continue;
        _notifyQueued = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                {
                    std::lock_guard guard(_mutex);
                    _notifyQueued = false;
                }
                emit pictureReady();
            },
            Qt::QueuedConnection);
    }
}
