#include "preview/core/SubtitleBoxRenderer.h"

#include "document/core/SubtitleMarkup.h"
#include "document/core/SubtitleTextMetrics.h"
#include "preview/core/SubtitleLineBreaks.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QMutex>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRawFont>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Text is laid out on a 72-dpi device so that a point size equals a pixel
// size: QFont only takes whole pixel sizes, and the subtitle sizes are
// fractional. Layouts made here draw at the same size on any painter.
QPaintDevice* layoutDevice()
{
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(2835);  // 72.009 dpi, reported as 72
        image.setDotsPerMeterY(2835);
        return image;
    }();
    return &device;
}

// The drawn text of a cue (tags removed, formats kept) with every kind of
// line end turned into a line separator; format ranges follow the text.
StyledCueText preparedText(const QString& cueText)
{
    StyledCueText styled = parseSubtitleMarkup(cueText);
    const QString& in = styled.text;
    QString out;
    out.reserve(in.size());
    QList<qsizetype> newIndex(in.size() + 1);
    for (qsizetype i = 0; i < in.size(); ++i) {
        newIndex[i] = out.size();
        const QChar c = in.at(i);
        if (c == QLatin1Char('\r') && i + 1 < in.size() && in.at(i + 1) == QLatin1Char('\n'))
            continue;  // the \n that follows becomes the separator
        out.append(c == QLatin1Char('\r') || c == QLatin1Char('\n') ? QChar(QChar::LineSeparator) : c);
    }
    newIndex[in.size()] = out.size();
    if (out.size() != in.size()) {
        for (QTextLayout::FormatRange& range : styled.formats) {
            const qsizetype from = newIndex[std::clamp<qsizetype>(range.start, 0, in.size())];
            const qsizetype to = newIndex[std::clamp<qsizetype>(range.start + range.length, 0, in.size())];
            range.start = int(from);
            range.length = int(to - from);
        }
    }
    styled.text = out;
    return styled;
}

QTextOption layoutOption(QTextOption::WrapMode wrap, Qt::Alignment alignment)
{
    QTextOption option(alignment);
    option.setTextDirection(Qt::LeftToRight);
    option.setWrapMode(wrap);
    return option;
}

// The formats of `styled` over text[from, to), moved to start at 0.
QList<QTextLayout::FormatRange> formatsWithin(const StyledCueText& styled, qsizetype from, qsizetype to)
{
    QList<QTextLayout::FormatRange> out;
    for (QTextLayout::FormatRange r : styled.formats) {
        const qsizetype start = std::max<qsizetype>(r.start, from);
        const qsizetype end = std::min<qsizetype>(r.start + r.length, to);
        if (start >= end)
            continue;
        r.start = int(start - from);
        r.length = int(end - start);
        out.append(r);
    }
    return out;
}

// Width of text[from, to) laid out on its own, as a line is drawn: positions
// inside one long line are no guide, since Myanmar glyphs reorder and shape
// with their neighbours.
double lineWidth(const StyledCueText& styled, const QFont& font, qsizetype from, qsizetype to)
{
    while (to > from && styled.text.at(to - 1).isSpace())
        --to;
    QTextLayout layout(styled.text.mid(from, to - from), font, layoutDevice());
    layout.setTextOption(layoutOption(QTextOption::NoWrap, Qt::AlignLeft));
    layout.setFormats(formatsWithin(styled, from, to));
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e7);
    layout.endLayout();
    return line.naturalTextWidth();
}

// `styled` with a line separator inserted at every break of the text wrapped
// at `wrapWidth` (paragraphs already end in one).
StyledCueText withLineBreaks(const StyledCueText& styled, const QFont& font, double wrapWidth)
{
    QList<qsizetype> breaks;  // positions in styled.text
    qsizetype start = 0;
    while (start < styled.text.size()) {
        qsizetype end = styled.text.indexOf(QChar(QChar::LineSeparator), start);
        if (end < 0)
            end = styled.text.size();
        const QString paragraph = styled.text.mid(start, end - start);
        const auto measure = [&](qsizetype from, qsizetype to) {
            return lineWidth(styled, font, start + from, start + to);
        };
        qsizetype at = start;
        const QList<qsizetype> lengths = SubtitleLineBreaks::wrap(paragraph, measure, wrapWidth);
        for (qsizetype k = 0; k + 1 < lengths.size(); ++k)
            breaks.append(at += lengths[k]);
        start = end + 1;
    }
    if (breaks.isEmpty())
        return styled;

    StyledCueText out;
    out.text.reserve(styled.text.size() + breaks.size());
    qsizetype from = 0;
    for (qsizetype b : breaks) {
        out.text += QStringView(styled.text).mid(from, b - from);
        out.text += QChar(QChar::LineSeparator);
        from = b;
    }
    out.text += QStringView(styled.text).mid(from);
    // A character moves by the separators inserted at or before it.
    const auto separatorsUpTo = [&](qsizetype pos) {
        return qsizetype(std::upper_bound(breaks.begin(), breaks.end(), pos) - breaks.begin());
    };
    for (QTextLayout::FormatRange range : styled.formats) {
        const qsizetype start = range.start + separatorsUpTo(range.start);
        const qsizetype end = range.start + range.length;
        range.length = int(end + separatorsUpTo(end - 1) - start);
        range.start = int(start);
        out.formats.append(range);
    }
    return out;
}

// `styled` as one QTextLayout, centred and unwrapped; it keeps its shaping
// after endLayout(), for drawing.
std::shared_ptr<QTextLayout> shapedText(const StyledCueText& styled, const QFont& font)
{
    auto layout = std::make_shared<QTextLayout>(styled.text, font, layoutDevice());
    layout->setTextOption(layoutOption(QTextOption::NoWrap, Qt::AlignHCenter));
    layout->setFormats(styled.formats);
    layout->setCacheEnabled(true);
    return layout;
}

// Starts laying `layout` out with its paragraphs unwrapped (one line each)
// and gives the width of the widest; endLayout() is the caller's.
double widestLine(QTextLayout& layout)
{
    double widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(1e7);
        widest = std::max(widest, double(line.naturalTextWidth()));
    }
    return widest;
}

// Gives `line` its width and puts it `y` down in a box of lines `lineHeight`
// tall: the extra space is shared above and below the glyphs in proportion
// to ascent and descent.
void placeLine(QTextLine& line, double width, double y, double lineHeight)
{
    line.setLineWidth(width);
    const double ascent = line.ascent();
    const double descent = line.descent();
    const double scaledAscent = ascent + descent > 0 ? ascent * lineHeight / (ascent + descent) : lineHeight;
    line.setPosition(QPointF(0, y + scaledAscent - ascent));
}

// Lays `layout` out in lines `width` wide, spaced by the style's line
// height (fontSize × factor), from (0, 0); gives the height of the lines.
double layOutLines(QTextLayout& layout, const SubtitleTextStyle& style, double width)
{
    const double lineHeight = style.fontSize * style.lineHeight;
    double y = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        placeLine(line, width, y, lineHeight);
        y += lineHeight;
    }
    layout.endLayout();
    return y;
}

// True when withLineBreaks() leaves `styled` as it is at `wrapWidth` for a
// one-paragraph text whose natural width is `natural`: the line it would
// measure is the very text and formats of that width, and it fits.
bool staysOneLine(const StyledCueText& styled, double natural, double wrapWidth)
{
    const QString& text = styled.text;
    if (text.isEmpty() || text.contains(QChar(QChar::LineSeparator)) || text.back().isSpace())
        return false;
    return formatsWithin(styled, 0, text.size()) == styled.formats
        && natural <= wrapWidth + SubtitleLineBreaks::widthSlack;
}

// Three box blurs approximate a Gaussian of this sigma.
std::vector<int> boxSizesForGauss(double sigma, int n)
{
    const double wIdeal = std::sqrt(12 * sigma * sigma / n + 1);
    int wl = int(std::floor(wIdeal));
    if (wl % 2 == 0)
        --wl;
    const int wu = wl + 2;
    const double mIdeal = (12 * sigma * sigma - n * wl * wl - 4 * n * wl - 3 * n) / (-4.0 * wl - 4);
    const int m = int(std::lround(mIdeal));
    std::vector<int> sizes;
    for (int i = 0; i < n; ++i)
        sizes.push_back(i < m ? wl : wu);
    return sizes;
}

void boxBlurLine(const quint32* src, quint32* dst, int count, int stride, int radius)
{
    // Running sums over a window of 2r+1 pixels, transparent outside the line.
    const int window = 2 * radius + 1;
    quint32 sum[4] = {0, 0, 0, 0};
    auto add = [&](quint32 px, int sign) {
        sum[0] += sign * int(px & 0xff);
        sum[1] += sign * int((px >> 8) & 0xff);
        sum[2] += sign * int((px >> 16) & 0xff);
        sum[3] += sign * int((px >> 24) & 0xff);
    };
    for (int i = 0; i < std::min(radius, count); ++i)
        add(src[i * stride], 1);
    for (int i = 0; i < count; ++i) {
        const int incoming = i + radius;
        if (incoming < count)
            add(src[incoming * stride], 1);
        const int outgoing = i - radius - 1;
        if (outgoing >= 0)
            add(src[outgoing * stride], -1);
        dst[i * stride] = (quint32(sum[0] / window)) | (quint32(sum[1] / window) << 8) |
                          (quint32(sum[2] / window) << 16) | (quint32(sum[3] / window) << 24);
    }
}

void gaussianBlur(QImage& image, double sigma)
{
    if (sigma <= 0 || image.isNull())
        return;
    image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width();
    const int h = image.height();
    QImage tmp(image.size(), image.format());
    for (int size : boxSizesForGauss(sigma, 3)) {
        const int r = std::max(0, (size - 1) / 2);
        if (r == 0)
            continue;
        for (int y = 0; y < h; ++y)
            boxBlurLine(reinterpret_cast<const quint32*>(image.constScanLine(y)),
                        reinterpret_cast<quint32*>(tmp.scanLine(y)), w, 1, r);
        const int stride = int(tmp.bytesPerLine() / 4);
        for (int x = 0; x < w; ++x)
            boxBlurLine(reinterpret_cast<const quint32*>(tmp.constBits()) + x,
                        reinterpret_cast<quint32*>(image.bits()) + x, h, stride, r);
    }
}

// The stroked outline of one glyph as a white coverage mask, for a glyph
// origin at `subpixel` (quarter pixels) past a whole device pixel.
struct StrokeMask {
    QImage mask;
    QPoint offset;  // of the mask's top-left from the glyph origin's whole pixel
};

StrokeMask strokeMask(const QRawFont& font, quint32 glyph, double penWidth, double scale, QPoint subpixel)
{
    QPainterPathStroker stroker;
    stroker.setWidth(penWidth * scale);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setCapStyle(Qt::RoundCap);
    const QPainterPath outline = QTransform::fromScale(scale, scale).map(font.pathForGlyph(glyph));
    const QPainterPath stroke = stroker.createStroke(outline).translated(subpixel.x() / 4.0, subpixel.y() / 4.0);
    const QRect bounds = stroke.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1);
    StrokeMask m{QImage(bounds.size().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied),
                 bounds.topLeft()};
    m.mask.fill(Qt::transparent);
    QPainter p(&m.mask);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.translate(-bounds.topLeft());
    p.fillPath(stroke, Qt::white);
    return m;
}

// Strokes every glyph of `layout` (round joins and caps) in `color`.
// Stroking and filling glyph outlines is slow and the same glyphs come back
// in every cue, so each glyph's stroke is drawn once per font, size, pen
// width and quarter-pixel position, and then only copied.
void paintGlyphStrokes(QPainter& painter, const QTextLayout& layout, QPointF origin, double penWidth,
                       const QColor& color)
{
    static QHash<QString, StrokeMask> masks;
    static QMutex lock;
    const QTransform device = painter.deviceTransform();
    const double scale = std::max(0.01, std::hypot(device.m11(), device.m12()));
    struct Piece {
        QImage mask;
        QPoint at;
    };
    QList<Piece> pieces;
    QRect area;
    for (const QGlyphRun& run : layout.glyphRuns()) {
        const QRawFont font = run.rawFont();
        const QString fontKey = QStringLiteral("%1|%2|%3|%4|%5|%6|")
                                    .arg(font.familyName(), font.styleName())
                                    .arg(font.pixelSize(), 0, 'g', 17)
                                    .arg(int(font.weight()))
                                    .arg(penWidth, 0, 'g', 17)
                                    .arg(scale, 0, 'g', 17);
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < indexes.size() && i < positions.size(); ++i) {
            const QPointF at = device.map(origin + positions[i]);
            const QPoint whole(int(std::floor(at.x())), int(std::floor(at.y())));
            const QPoint quarter(int((at.x() - whole.x()) * 4), int((at.y() - whole.y()) * 4));
            const QString key = fontKey + QStringLiteral("%1|%2|%3").arg(indexes[i]).arg(quarter.x()).arg(quarter.y());
            StrokeMask m;
            {
                const QMutexLocker locked(&lock);
                m = masks.value(key);
            }
            if (m.mask.isNull()) {
                m = strokeMask(font, indexes[i], penWidth, scale, quarter);
                const QMutexLocker locked(&lock);
                if (masks.size() > 20000)
                    masks.clear();
                masks.insert(key, m);
            }
            pieces.append({m.mask, whole + m.offset});
            area |= QRect(whole + m.offset, m.mask.size());
        }
    }
    if (area.isEmpty())
        return;
    // One layer of white coverage, coloured at once, laid on whole device pixels.
    QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        for (const Piece& piece : pieces)
            p.drawImage(piece.at - area.topLeft(), piece.mask);
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(layer.rect(), color);
    }
    const QTransform toLogical = device.inverted();
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRectF(toLogical.map(QPointF(area.topLeft())), QSizeF(area.size()) / scale), layer);
    painter.restore();
}

// Flutter-compatible conversion of a blur radius into a Gaussian sigma.
double sigmaForBlurRadius(double radius)
{
    return radius > 0 ? radius * 0.57735 + 0.5 : 0;
}

} // namespace

QFont SubtitleTextStyle::font() const
{
    QFont f;
    QStringList families;
    families << (family.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont).family() : family);
    families << fallbackFamilies;
    f.setFamilies(families);
    f.setPointSizeF(std::max(0.5, fontSize));
    f.setWeight(QFont::Weight(weight));
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

double SubtitleBoxRenderer::subtitleOverlayScale(const QRectF& rect)
{
    return std::clamp(rect.height() / 360.0, 0.25, 3.0);
}

double SubtitleBoxRenderer::subtitleFontSizeForVideoRect(const QRectF& rect, double baseFontSize)
{
    return std::clamp(baseFontSize * rect.height() / 360.0, 6.0, 720.0);
}

SubtitleBoxMetrics SubtitleBoxRenderer::metricsForRect(const QRectF& rect, double baseFontSize, double widthFraction,
                                                       bool myanmar, double strokeWidth, double shadowOffset)
{
    SubtitleBoxMetrics m;
    const double s = subtitleOverlayScale(rect);
    m.scale = s;
    m.fontSize = subtitleFontSizeForVideoRect(rect, baseFontSize);
    m.margin = 6 * s;
    m.horizontalPadding = 14 * s;
    m.verticalPadding = (myanmar ? 11 : 7) * s;
    m.outlineExtent = std::max(strokeWidth * s, shadowOffset * s);
    m.maxWidth = std::max(1.0, rect.width() - 2 * m.margin);
    m.maxHeight = std::max(1.0, rect.height() - 2 * m.margin);
    if (widthFraction > 0)
        m.requestedWidth = std::clamp(widthFraction * rect.width(), 1.0, m.maxWidth);
    return m;
}

double SubtitleBoxRenderer::textWidthFor(double naturalWidth, bool myanmar, double availableWidth,
                                         std::optional<double> fixedWidth, double horizontalPadding,
                                         double outlineExtent)
{
    if (fixedWidth)
        return std::max(1.0, *fixedWidth - 2 * horizontalPadding - 2 * outlineExtent);
    const double widened = naturalWidth * (myanmar ? myanmarWidening : latinWidening);
    return std::clamp(widened, 1.0, std::max(1.0, availableWidth));
}

double SubtitleBoxRenderer::naturalWidth(const SubtitleTextStyle& style, const QString& text)
{
    const auto layout = shapedText(preparedText(text), style.font());
    const double widest = widestLine(*layout);
    layout->endLayout();
    return widest;
}

std::shared_ptr<QTextLayout> SubtitleBoxRenderer::layoutText(const SubtitleTextStyle& style, const QString& text,
                                                             double wrapWidth, double* height)
{
    const QFont font = style.font();
    const double width = std::max(1.0, wrapWidth);
    // Qt would break Burmese anywhere: the breaks are chosen here and laid
    // down as line separators, so Qt only follows them.
    const auto layout = shapedText(withLineBreaks(preparedText(text), font, width), font);
    const double y = layOutLines(*layout, style, width);
    if (height)
        *height = y;
    return layout;
}

SubtitleBoxLayout SubtitleBoxRenderer::subtitleTextBoxLayout(std::optional<double> requestedWidth,
                                                              const SubtitleTextStyle& style, const QString& text,
                                                              double horizontalPadding, double maxHeight,
                                                              double maxWidth, double outlineExtent,
                                                              double verticalPadding)
{
    SubtitleBoxLayout result;
    const double hp = horizontalPadding;
    const double e = outlineExtent;
    const double mw = std::max(1.0, maxWidth);
    // The text is shaped once for its natural width; when it stays one line,
    // that line only takes its final width and place, and is not shaped again.
    const StyledCueText styled = preparedText(text);
    const auto shaped = shapedText(styled, style.font());
    result.naturalWidth = widestLine(*shaped);
    const double available = std::max(1.0, mw - 2 * hp - 2 * e);
    std::optional<double> fixed;
    if (requestedWidth && *requestedWidth > 0)
        fixed = std::clamp(*requestedWidth, 1.0, mw);
    const bool myanmar = containsMyanmarText(text);
    result.textWidth = textWidthFor(result.naturalWidth, myanmar, available, fixed, hp, e);
    double height = 0;
    if (staysOneLine(styled, result.naturalWidth, std::max(1.0, result.textWidth))) {
        QTextLine line = shaped->lineAt(0);
        height = style.fontSize * style.lineHeight;
        placeLine(line, std::max(1.0, result.textWidth), 0, height);
        shaped->endLayout();
        result.layout = shaped;
    } else {
        shaped->endLayout();
        result.layout = layoutText(style, text, result.textWidth, &height);
    }
    result.textHeight = height;
    result.boxWidth = fixed ? *fixed : std::clamp(result.textWidth + 2 * hp + 2 * e, 1.0, mw);
    result.boxHeight = std::clamp(height + 2 * verticalPadding + 2 * e, 1.0, std::max(1.0, maxHeight));
    return result;
}

QPointF SubtitleBoxRenderer::placeBox(const QRectF& rect, QPointF anchor, QSizeF boxSize, double margin)
{
    const double w = rect.width();
    const double h = rect.height();
    const double minLeft = rect.left() + margin;
    const double minTop = rect.top() + margin;
    const double left = std::clamp(rect.left() + w * anchor.x() - boxSize.width() / 2, minLeft,
                                   std::max(minLeft, rect.right() - boxSize.width() - margin));
    const double top = std::clamp(rect.top() + h * anchor.y() - boxSize.height() / 2, minTop,
                                  std::max(minTop, rect.bottom() - boxSize.height() - margin));
    return {left, top};
}

void SubtitleBoxRenderer::drawText(QPainter& painter, QPointF origin, double wrapWidth, const QString& text,
                                   const SubtitleTextStyle& fill, const std::optional<SubtitleTextStyle>& outline,
                                   const std::shared_ptr<QTextLayout>& laidOut)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);

    double height = laidOut ? laidOut->lineCount() * fill.fontSize * fill.lineHeight : 0;
    const auto layout = laidOut ? laidOut : layoutText(fill, text, wrapWidth, &height);

    if (outline && outline->stroke) {
        // The outline has the fill's font and lines, so it reuses its layout.
        const bool sameLines = outline->font() == fill.font() && outline->lineHeight == fill.lineHeight;
        const auto lines = sameLines ? layout : layoutText(*outline, text, wrapWidth);
        paintGlyphStrokes(painter, *lines, origin, outline->stroke->width, outline->stroke->color);
    }

    if (fill.shadow) {
        // The shadow is the fill text in the shadow colour, blurred, offset.
        // A wide blur is made at half size: it has no detail to lose.
        const double sigma = sigmaForBlurRadius(fill.shadow->blurRadius);
        const double deviceScale = std::max(0.01, std::hypot(painter.deviceTransform().m11(),
                                                             painter.deviceTransform().m12()));
        const double scale = sigma * deviceScale >= 3 ? deviceScale / 2 : deviceScale;
        const double pad = std::ceil(3 * sigma) + 2;
        const QRectF bounds = layout->boundingRect().united(QRectF(0, 0, wrapWidth, height));
        const QSize imageSize(int(std::ceil((bounds.width() + 2 * pad) * scale)),
                              int(std::ceil((bounds.height() + 2 * pad) * scale)));
        if (imageSize.width() > 0 && imageSize.height() > 0) {
            QImage shadow(imageSize, QImage::Format_ARGB32_Premultiplied);
            shadow.fill(Qt::transparent);
            {
                QPainter p(&shadow);
                p.setRenderHint(QPainter::Antialiasing, true);
                p.setRenderHint(QPainter::TextAntialiasing, true);
                p.scale(scale, scale);
                p.setPen(fill.shadow->color);
                layout->draw(&p, QPointF(pad - bounds.left(), pad - bounds.top()));
                // Coloured tags must not tint the shadow: one colour over the glyphs.
                p.setCompositionMode(QPainter::CompositionMode_SourceIn);
                p.resetTransform();
                p.fillRect(shadow.rect(), fill.shadow->color);
            }
            gaussianBlur(shadow, sigma * scale);
            const QPointF at = origin + fill.shadow->offset + bounds.topLeft() - QPointF(pad, pad);
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
            painter.drawImage(QRectF(at, QSizeF(imageSize) / scale), shadow);
            painter.restore();
        }
    }

    painter.setPen(fill.color);
    layout->draw(&painter, origin);
    painter.restore();
}

void SubtitleBoxRenderer::paintBox(QPainter& painter, const QRectF& box, const QColor& background,
                                   double horizontalPadding, double verticalPadding, double outlineExtent,
                                   const QString& text, const SubtitleTextStyle& fill,
                                   const std::optional<SubtitleTextStyle>& outline,
                                   const std::shared_ptr<QTextLayout>& laidOut)
{
    painter.fillRect(box, background);
    const double inner = std::max(1.0, box.width() - 2 * horizontalPadding - 2 * outlineExtent);
    const QPointF origin(box.left() + horizontalPadding + outlineExtent, box.top() + verticalPadding + outlineExtent);
    drawText(painter, origin, inner, text, fill, outline, laidOut);
}

QColor SubtitleBoxRenderer::backgroundWithOpacity(quint32 argb, double opacity)
{
    QColor c = QColor::fromRgba(argb);
    c.setAlpha(std::clamp(int(std::lround(opacity * 255)), 0, 255));
    return c;
}
