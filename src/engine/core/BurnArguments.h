#pragma once
// The ffmpeg argument list of a burn: the source video, the subtitles (the
// cue-image track, or an ASS script drawn by libass), the watermark and the
// logo, in one filter graph and one encoding pass.

#include "engine/core/AppFFmpeg.h"
#include "engine/core/BurnFonts.h"
#include "engine/core/CueImageTrack.h"

#include <QString>
#include <QStringList>

#include <optional>

struct EncoderSettings {
    int crf = 28;  // 12..40
    QString preset = QStringLiteral("ultrafast");
    QString audioBitrate = QStringLiteral("128k");
};

struct BurnInputs {
    QString videoPath;
    std::optional<CueImageTrack> cueTrack;
    std::optional<QString> assScriptPath;  // with fonts.bestFontsDir() as its font folder
    AppOverlayDecorations decorations;     // image paths name the job's own copies
};

class BurnArguments {
public:
    static QStringList build(const BurnInputs& inputs, const EncoderSettings& encoder, const BurnFonts& fonts,
                             const QString& outputPath);
    static QStringList encodingTail(const EncoderSettings& encoder, const QString& outputPath);

    static QString assFilter(const QString& scriptPath, const QString& fontsDir);
    static QString watermarkFilter(const QString& text, const QString& fontFile, double x, double y, double scale);
    // The logo input `k` scaled and faded, overlaid on `incoming`, labelled `label`.
    // When a cue track's pictures are shown: true inside a span with cues,
    // false in the gaps, on the track's millisecond edges. A binary search of
    // nested if()s, so FFmpeg evaluates a few comparisons per frame however
    // many cues there are. Empty when the track has no spans.
    static QString shownExpression(const QList<CueSpan>& spans);
    static QString logoChain(int k, const QString& incoming, const QString& label, const AppOverlayDecorations& d);
};
