#pragma once
// Set-up helpers for the timeline tests: small clips made by ffmpeg's lavfi
// sources, and the ffmpeg processes this test program has running.

#include "support/ChildProcesses.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QtDebug>

namespace timelinetest {

// Runs ffmpeg synchronously (set-up only).
inline bool runFfmpeg(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
    const bool ok = p.waitForFinished(300000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok)
        qWarning().noquote() << args.join(' ') << "\n" << p.readAllStandardError().right(2000);
    return ok;
}

// A small video whose sound is silent until toneAtS, then a 440-Hz tone at
// half scale; the sound track may start late against the picture.
inline bool makeToneVideo(const QString& path, double seconds, double toneAtS, double soundOffsetS = 0)
{
    const QString tone = QStringLiteral("aevalsrc='if(gte(t,%1),0.5*sin(2*PI*440*t),0)':s=48000:d=%2")
                             .arg(toneAtS - soundOffsetS)
                             .arg(seconds - soundOffsetS);
    QStringList args{"-f", "lavfi", "-i", QStringLiteral("color=c=0x336699:size=160x120:rate=25:duration=%1").arg(seconds)};
    if (soundOffsetS > 0)
        args << "-itsoffset" << QString::number(soundOffsetS);
    args << "-f" << "lavfi" << "-i" << tone << "-c:v" << "libx264" << "-preset" << "ultrafast" << "-pix_fmt"
         << "yuv420p" << "-c:a" << "aac" << path;
    return runFfmpeg(args);
}

// Sound only: a steady tone of the given length (cheap to make, slow enough
// to decode to be caught half way).
inline bool makeLongSound(const QString& path, int seconds)
{
    return runFfmpeg({"-f", "lavfi", "-i", QStringLiteral("sine=frequency=300:sample_rate=22050:duration=%1").arg(seconds),
                      "-c:a", "aac", "-b:a", "32k", path});
}

inline bool makeSilentVideo(const QString& path)
{
    return runFfmpeg({"-f", "lavfi", "-i", "color=c=black:size=64x48:rate=10:duration=1", "-c:v", "libx264",
                      "-preset", "ultrafast", "-pix_fmt", "yuv420p", path});
}

using tessaly_test::childProcesses;

} // namespace timelinetest
