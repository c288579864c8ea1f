#pragma once
// Measuring and drawing of one subtitle box: the background, the optional
// outline (stroked glyphs with round joins), the optional drop shadow and the
// fill text. The live preview and the rendered export images both use it, so
// a box looks the same in both; only the numbers they pass differ.
// Works without widgets (QTextLayout and QPainter on any paint device).

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QPainter;
class QTextLayout;

// How the text of a box is drawn. `fontSize` is in logical pixels and may be
// fractional; `lineHeight` is a factor of the font size (each line is
// fontSize × lineHeight tall).
struct SubtitleTextStyle {
    struct Stroke {
        QColor color;
        double width = 0;   // pen width in pixels
    };
    struct Shadow {
        QColor color;
        QPointF offset;
        double blurRadius = 0;
    };

    QString family;               // empty: the platform's default family
    QStringList fallbackFamilies;
    double fontSize = 16;
    int weight = 600;
    double lineHeight = 1.22;
    QColor color = Qt::white;     // fill colour; unused by an outline style
    std::optional<Stroke> stroke;  // set: the glyphs are stroked, not filled
    std::optional<Shadow> shadow;

    // The font for this style, sized for layout at 72 dpi (see SubtitleBoxRenderer).
    QFont font() const;
};

// The measured box: height, width, the text width it wraps at and the
// wrapped text (positioned at 0,0 in its own coordinates).
struct SubtitleBoxLayout {
    double boxHeight = 1;
    double boxWidth = 1;
    double textWidth = 1;
    double naturalWidth = 0;      // one-line width before wrapping
    double textHeight = 0;        // height of the wrapped text
    std::shared_ptr<QTextLayout> layout;
};

// Sizes of one subtitle box on a picture rectangle, before measuring.
struct SubtitleBoxMetrics {
    double scale = 1;             // s
    double fontSize = 16;         // f
    double margin = 6;            // m
    double horizontalPadding = 14;  // hp
    double verticalPadding = 7;   // vp
    double outlineExtent = 0;     // e
    double maxWidth = 1;          // MW
    double maxHeight = 1;         // MH
    std::optional<double> requestedWidth;  // BW (none: automatic width)
};

class SubtitleBoxRenderer {
public:
    // Natural-width widening of the automatic box, by script.
    static constexpr double latinWidening = 1.08;
    static constexpr double myanmarWidening = 1.18;

    // s = clamp(picture height / 360, 0.25, 3).
    static double subtitleOverlayScale(const QRectF& rect);
    // Font size on this picture for a base size given for a 360-pixel-high picture.
    static double subtitleFontSizeForVideoRect(const QRectF& rect, double baseFontSize);
    // Margin, paddings, outline extent, maxima and requested width for a picture.
    // `strokeWidth`/`shadowOffset` are only counted when enabled (pass 0 otherwise).
    static SubtitleBoxMetrics metricsForRect(const QRectF& rect, double baseFontSize, double widthFraction,
                                             bool myanmar, double strokeWidth, double shadowOffset);

    // Measures the box for `text` (see the member comments of SubtitleBoxLayout).
    static SubtitleBoxLayout subtitleTextBoxLayout(std::optional<double> requestedWidth,
                                                    const SubtitleTextStyle& style, const QString& text,
                                                    double horizontalPadding, double maxHeight, double maxWidth,
                                                    double outlineExtent, double verticalPadding);
    // The arithmetic of the box width, split out of the measuring:
    // text width T for natural width N (without a fixed width F) or for F.
    static double textWidthFor(double naturalWidth, bool myanmar, double availableWidth,
                               std::optional<double> fixedWidth, double horizontalPadding, double outlineExtent);

    // One-line natural width of `text` in `style`.
    static double naturalWidth(const SubtitleTextStyle& style, const QString& text);
    // The text laid out centred, left to right, wrapping at `wrapWidth`, lines
    // spaced by the style's line height. Positioned at (0, 0).
    static std::shared_ptr<QTextLayout> layoutText(const SubtitleTextStyle& style, const QString& text,
                                                   double wrapWidth, double* height = nullptr);

    // Top-left corner of a box of `boxSize` centred on `anchor` (fractions of
    // `rect`), pushed back inside `rect` with `margin`.
    static QPointF placeBox(const QRectF& rect, QPointF anchor, QSizeF boxSize, double margin);

    // Draws the text of a box: the outline first when `outline` has a stroke,
    // then the fill style's shadow, then the fill. Both are wrapped at
    // `wrapWidth` and centred in it; `origin` is the top-left of that area.
    // `laidOut`, when given, is the fill's layout at `wrapWidth` (it is not made again).
    static void drawText(QPainter& painter, QPointF origin, double wrapWidth, const QString& text,
                         const SubtitleTextStyle& fill, const std::optional<SubtitleTextStyle>& outline,
                         const std::shared_ptr<QTextLayout>& laidOut = {});

    // Draws a whole box into `box`: the background colour over the box, then
    // the text inside the paddings (hp + e left and right, vp + e on top).
    static void paintBox(QPainter& painter, const QRectF& box, const QColor& background, double horizontalPadding,
                         double verticalPadding, double outlineExtent, const QString& text,
                         const SubtitleTextStyle& fill, const std::optional<SubtitleTextStyle>& outline,
                         const std::shared_ptr<QTextLayout>& laidOut = {});

    // Background colour with its alpha replaced by the opacity.
    static QColor backgroundWithOpacity(quint32 argb, double opacity);
};
