#pragma once
// Test stand-ins for whisper.cpp's command-line recogniser: shell scripts
// named "whisper-cli" and "main" in a folder the test puts first on PATH.
// Each refuses any input that is not a 16 kHz mono WAV (as whisper.cpp does
// with video containers), writes the SRT it is asked for and records its
// arguments. Its behaviour is chosen per test through the environment:
// FAKE_<NAME>_MODE = ok | fail | nosrt | sleep (NAME: WHISPER_CLI, MAIN).
// Only "whisper-cli" lists --print-progress in its help. Like whisper.cpp,
// they take the spoken language with -l.
//
// Also: the debug-log capture and a short real video made with ffmpeg.

#include <QByteArray>
#include <QtGlobal>

#include <algorithm>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace whisper_test {

inline QStringList& debugLog()
{
    static QStringList log;
    return log;
}

inline QtMessageHandler& previousHandler()
{
    static QtMessageHandler h = nullptr;
    return h;
}

inline void captureLog(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    debugLog() << text;
    if (previousHandler())
        previousHandler()(type, context, text);
}

inline void installLogCapture()
{
    previousHandler() = qInstallMessageHandler(captureLog);
}

inline bool logContains(const QString& text)
{
    for (const QString& line : debugLog())
        if (line.contains(text))
            return true;
    return false;
}

inline QString modeVariable(const QString& name)
{
    return name == QLatin1String("whisper-cli") ? QStringLiteral("FAKE_WHISPER_CLI_MODE")
                                                : QStringLiteral("FAKE_MAIN_MODE");
}

inline bool writeScript(const QString& dir, const QString& name, bool listsProgress)
{
    const QString var = modeVariable(name);
    QString script = QStringLiteral(R"SH(#!/bin/sh
name=$(basename "$0")
echo "$name $*" >> "$FAKE_WHISPER_LOG"
if [ "$1" = "--help" ]; then
  echo "usage: $name [options] file0 file1 ..."
  echo "  -m FNAME,  --model FNAME    [models/ggml-base.en.bin] model path"
  if [ "%2" = "yes" ]; then echo "  -pp,       --print-progress [false  ] print progress"; fi
  exit 0
fi
mode=${%1:-ok}
[ "$mode" = "fail" ] && { echo "error: failed to initialize whisper context" >&2; exit 3; }
while [ $# -gt 0 ]; do
  case "$1" in
    -m) model=$2; shift 2 ;;
    -f) input=$2; shift 2 ;;
    -of) out=$2; shift 2 ;;
    -l) lang=$2; shift 2 ;;
    -osrt) shift ;;
    --print-progress) progress=yes; shift ;;
    *) echo "error: unknown argument: $1" >&2; exit 2 ;;
  esac
done
[ -f "$model" ] || { echo "error: no model $model" >&2; exit 4; }
# whisper.cpp cannot read video containers: only 16 kHz mono WAV is taken here.
[ "$(head -c 4 "$input")" = "RIFF" ] || { echo "error: failed to read audio data as wav ($input)" >&2; exit 5; }
[ "$(dd if="$input" bs=1 skip=8 count=4 2>/dev/null)" = "WAVE" ] || { echo "error: not a WAV" >&2; exit 5; }
[ "$(od -An -tu2 -j22 -N2 "$input" | tr -d ' ')" = "1" ] || { echo "error: WAV must be mono" >&2; exit 6; }
[ "$(od -An -tu4 -j24 -N4 "$input" | tr -d ' ')" = "16000" ] || { echo "error: WAV must be 16 kHz" >&2; exit 6; }
echo "$input" > "$FAKE_WHISPER_LOG.input"
if [ "$progress" = "yes" ]; then
  echo "whisper_print_progress_callback: progress =  50%" >&2
fi
if [ "$mode" = "sleep" ]; then
  echo $$ > "$FAKE_WHISPER_LOG.pid"
  exec sleep 60
fi
[ "$mode" = "nosrt" ] && exit 0
printf '1\n00:00:00,000 --> 00:00:01,500\nHello from %s\n\n2\n00:00:01,500 --> 00:00:02,000\nSecond line\n' "$name" > "$out.srt"
exit 0
)SH")
                         .arg(var, listsProgress ? QStringLiteral("yes") : QStringLiteral("no"));
    QFile file(dir + QLatin1Char('/') + name);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write(script.toUtf8());
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

// The folder with the two scripts, the log they write, and PATH switching.
class FakeRecognisers {
public:
    FakeRecognisers()
    {
        _originalPath = qgetenv("PATH");
        writeScript(_bin.path(), QStringLiteral("whisper-cli"), true);
        writeScript(_bin.path(), QStringLiteral("main"), false);
        qputenv("FAKE_WHISPER_LOG", logPath().toUtf8());
    }
    ~FakeRecognisers() { qputenv("PATH", _originalPath); }

    QString binDir() const { return _bin.path(); }
    QString logPath() const { return _bin.path() + QStringLiteral("/calls.log"); }

    // Puts the scripts on PATH (or takes them off).
    void onPath(bool on) const
    {
        qputenv("PATH", on ? _bin.path().toUtf8() + ':' + _originalPath : _originalPath);
    }
    static void setMode(const QString& name, const QString& mode)
    {
        qputenv(modeVariable(name).toUtf8().constData(), mode.toUtf8());
    }
    void reset() const
    {
        setMode(QStringLiteral("whisper-cli"), QStringLiteral("ok"));
        setMode(QStringLiteral("main"), QStringLiteral("ok"));
        for (const char* suffix : {"", ".input", ".pid"})
            QFile::remove(logPath() + QLatin1String(suffix));
        onPath(true);
    }
    // The recorded calls, one "name args..." line each.
    QStringList calls() const
    {
        QFile f(logPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QString lastInput() const
    {
        QFile f(logPath() + QStringLiteral(".input"));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    }
    qint64 sleepingPid() const
    {
        QFile f(logPath() + QStringLiteral(".pid"));
        return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toLongLong() : 0;
    }

private:
    QTemporaryDir _bin;
    QByteArray _originalPath;
};

// A 1.5-second 160x90 clip with a tone, made by ffmpeg.
inline bool makeClip(const QString& path, bool withAudio = true)
{
    QStringList args = {"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc=size=160x90:rate=10:duration=1.5"};
    if (withAudio)
        args << "-f" << "lavfi" << "-i" << "sine=frequency=440:duration=1.5" << "-c:a" << "aac" << "-shortest";
    args << "-c:v" << "libx264" << "-pix_fmt" << "yuv420p" << path;
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), args);
    return p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// A file of `size` bytes that are all the given value.
inline bool writeFilled(const QString& path, qint64 size, char value)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const QByteArray block(65536, value);
    for (qint64 left = size; left > 0; left -= block.size())
        f.write(block.constData(), std::min<qint64>(left, block.size()));
    return f.error() == QFileDevice::NoError;
}

} // namespace whisper_test
