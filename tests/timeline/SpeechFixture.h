#pragma once
// Sound with speech at known times, made by the tests: phrases spoken by
// espeak-ng (English and Burmese), trimmed to where the voice is, placed in
// a clip of silence and noise and encoded by ffmpeg to AAC, like a film's
// track. The true subtitle of the clip is where each phrase was put.

#include "timeline/core/CueChecks.h"

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QProcess>
#include <QRandomGenerator>
#include <QString>
#include <QStringList>
#include <QtDebug>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <vector>

namespace speechfixture {

constexpr int kRate = 22050;  // espeak-ng's own rate

struct Phrase {
    QString voice;
    QString text;
};

inline const QList<Phrase>& phrases()
{
    static const QList<Phrase> all = {
        {"en", "The river was high after the rain."},
        {"my", "မင်္ဂလာပါ ခင်ဗျာ"},
        {"en", "Nobody in the village slept that night."},
        {"en", "Bring the boat to the other side."},
        {"my", "ကျေးဇူးတင်ပါတယ်"},
        {"en", "She counted the lanterns twice."},
        {"en", "We leave before the sun comes up."},
        {"my", "ဒီနေ့ ရာသီဥတု သာယာတယ်"},
        {"en", "The market opens at six."},
        {"en", "Keep your voice down, they are listening."},
        {"my", "ထမင်းစားပြီးပြီလား"},
        {"en", "Nobody answered the letter."},
        {"en", "Then the bells began to ring."},
        {"en", "Follow the road until it ends."},
    };
    return all;
}

// The samples of a phrase, from its first to its last audible sample.
inline std::vector<qint16> speak(const Phrase& phrase)
{
    QProcess p;
    p.start(QStringLiteral("espeak-ng"), {QStringLiteral("-v"), phrase.voice, QStringLiteral("--stdout"), phrase.text});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    const QByteArray wav = p.readAllStandardOutput();
    const qsizetype data = wav.indexOf("data");
    if (data < 0 || wav.size() < data + 8)
        return {};
    const qsizetype count = (wav.size() - data - 8) / 2;
    std::vector<qint16> samples(static_cast<size_t>(count));
    qFromLittleEndian<qint16>(wav.constData() + data + 8, count, samples.data());
    auto audible = [](qint16 s) { return std::abs(int(s)) > 300; };
    const auto first = std::find_if(samples.begin(), samples.end(), audible);
    const auto last = std::find_if(samples.rbegin(), samples.rend(), audible).base();
    return first < last ? std::vector<qint16>(first, last) : std::vector<qint16>{};
}

struct Clip {
    std::vector<qint16> samples;
    QList<CueTiming> truth;
};

inline qint64 msOf(qsizetype sample)
{
    return qint64(sample) * 1000 / kRate;
}

// `lengthS` of sound: digital silence for the first second, then a hiss
// 25 dB under the voice and a faint 50-Hz hum. Each phrase starts at its
// time in `startsS`; an advert (`advertAtS` >= 0) of `advertS` seconds of
// louder hiss and two spoken phrases is laid in there, moving every later
// phrase along by its length.
inline Clip makeClip(const std::vector<std::vector<qint16>>& voices, const std::vector<double>& startsS, double lengthS,
                     double advertAtS = -1, double advertS = 0,
                     const std::vector<std::vector<qint16>>& advertVoices = {})
{
    Clip clip;
    clip.samples.assign(size_t(lengthS * kRate), 0);
    QRandomGenerator random(37);
    for (size_t i = size_t(kRate); i < clip.samples.size(); ++i) {
        const double noise = (random.generateDouble() - 0.5) * 2 * 240 + 60 * std::sin(2 * M_PI * 50 * double(i) / kRate);
        clip.samples[i] = qint16(noise);
    }
    auto place = [&clip](const std::vector<qint16>& voice, qsizetype at) {
        for (size_t k = 0; k < voice.size() && size_t(at) + k < clip.samples.size(); ++k)
            clip.samples[size_t(at) + k] = qint16(std::clamp(int(clip.samples[size_t(at) + k]) + voice[k], -32768, 32767));
    };
    if (advertAtS >= 0) {
        const qsizetype from = qsizetype(advertAtS * kRate);
        for (qsizetype i = from; i < from + qsizetype(advertS * kRate) && i < qsizetype(clip.samples.size()); ++i)
            clip.samples[size_t(i)] = qint16(clip.samples[size_t(i)] * 4);
        for (size_t a = 0; a < advertVoices.size(); ++a)
            place(advertVoices[a], from + qsizetype((2 + 12 * double(a)) * kRate));
    }
    for (size_t i = 0; i < voices.size(); ++i) {
        double at = startsS[i];
        if (advertAtS >= 0 && at >= advertAtS)
            at += advertS;
        const qsizetype sample = qsizetype(at * kRate);
        place(voices[i], sample);
        clip.truth.append({msOf(sample), msOf(sample + qsizetype(voices[i].size()))});
    }
    return clip;
}

// Encodes the samples as AAC in MP4 (whose edit list takes the encoder's
// priming samples away again), with a small picture when a player is to open it.
inline bool writeClip(const Clip& clip, const QString& path, bool withPicture = false)
{
    QStringList args{"-hide_banner", "-loglevel", "error", "-y", "-f", "s16le", "-ar", QString::number(kRate),
                     "-ac", "1", "-i", "pipe:0"};
    if (withPicture)
        args << "-f" << "lavfi" << "-i"
             << QStringLiteral("color=c=0x224466:size=160x90:rate=10:duration=%1").arg(double(clip.samples.size()) / kRate)
             << "-c:v" << "libx264" << "-preset" << "ultrafast" << "-pix_fmt" << "yuv420p";
    args << "-c:a" << "aac" << "-b:a" << "64k" << path;
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), args);
    if (!p.waitForStarted())
        return false;
    QByteArray bytes(qsizetype(clip.samples.size() * 2), Qt::Uninitialized);
    qToLittleEndian<qint16>(clip.samples.data(), qsizetype(clip.samples.size()), bytes.data());
    p.write(bytes);
    p.closeWriteChannel();
    const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok)
        qWarning().noquote() << p.readAllStandardError();
    return ok;
}

// Where the phrases start, a pause of 1 to 4 s after each, from 2 s on.
inline std::vector<double> startsFor(const std::vector<std::vector<qint16>>& voices)
{
    std::vector<double> starts;
    QRandomGenerator random(23);
    double at = 2;
    for (const auto& voice : voices) {
        starts.push_back(at);
        at += double(voice.size()) / kRate + 1 + 3 * random.generateDouble();
    }
    return starts;
}

inline QString srtOf(const QList<CueTiming>& cues)
{
    auto stamp = [](qint64 ms) {
        return QStringLiteral("%1:%2:%3,%4")
            .arg(ms / 3600000, 2, 10, QLatin1Char('0'))
            .arg(ms / 60000 % 60, 2, 10, QLatin1Char('0'))
            .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
            .arg(ms % 1000, 3, 10, QLatin1Char('0'));
    };
    QString out;
    for (int i = 0; i < cues.size(); ++i)
        out += QStringLiteral("%1\n%2 --> %3\nLine %1\n\n").arg(i + 1).arg(stamp(cues[i].startMs), stamp(cues[i].endMs));
    return out;
}

} // namespace speechfixture
