#pragma once
// Writes an animated PNG whose frames all have the canvas size and their own
// display time. FFmpeg reads it as one stream with one demuxer and one
// decoder, however many frames it has, which a list of separate pictures
// (one open and probe per picture) does not give.

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QString>

class ApngWriter {
public:
    ApngWriter(const QString& path, QSize canvas);

    // Appends `image` (canvas-sized) shown for `ms` milliseconds. Throws
    // std::runtime_error when the file cannot be written.
    void addFrame(const QImage& image, qint64 ms);
    // The fully transparent canvas.
    void addBlank(qint64 ms);
    // Writes the frame count and closes the file.
    void finish();

private:
    QByteArray compressed(const QImage& image) const;
    void addCompressed(const QByteArray& data, qint64 ms);
    void writeChunk(const char* type, const QByteArray& data);

    QFile _file;
    QSize _canvas;
    QByteArray _blank;
    quint32 _sequence = 0;
    quint32 _frames = 0;
    qint64 _actlOffset = 0;
};
