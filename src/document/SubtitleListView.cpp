/*
 * Presents the document's cues as a scrolling list of cards. SubtitleListModel turns document
 * signals into Qt model signals, and SubtitleRowDelegate measures and paints each row.
 * SubtitleListView turns presses, releases, double clicks and keys into editor signals. The
 * delegate keeps one cached height per row in _heights, where 0 means not yet measured. That cache
 * stays aligned with the rows only while rowsInserted, rowsRemoved and forgetRows are told of each
 * change. paint and buttonAt both derive their rectangles from geometry, so a button is hit
 * exactly where it is drawn.
 */
#include "document/SubtitleListView.h"

#include "document/core/KeyboardInputStyle.h"
#include "document/core/SubtitleFormat.h"
#include "document/core/SubtitleMarkup.h"
#include "document/core/SubtitleTextMetrics.h"
#include "document/core/CueRoles.h"
#include "preview/core/StyleSettings.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScrollBar>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

namespace {
// Tints the active card and draws the "Insert before first" button on row 0.
const QColor accent(0x44, 0x8A, 0xFF);
const QColor cardColor(0x30, 0x30, 0x30);
// Title colour of rows that are not active and carry no warning.
const QColor inactiveTitleColor(0x39, 0xFF, 0x14);
const QColor inactiveTextColor(0xD6, 0xD6, 0xD6);
// Title colour of any row whose warning text is non-empty, active or not.
const QColor overlapColor(0xFF, 0xA0, 0x30);

// Pixel sizes shared by textWidth and geometry; both subtract the same margins, padding, three
// buttons, two gaps and 8 px, so a 400 px viewport leaves 400 - 16 - 24 - 102 - 4 - 8 = 246 px for
// text.
constexpr int marginH = 8;
constexpr int marginV = 4;
constexpr int padding = 12;
constexpr int buttonSize = 34;
constexpr int buttonGap = 2;
constexpr int titleGap = 4;
// Extra height added only to row 0, which holds the "Insert before first" button under its text.
constexpr int insertBeforeHeight = 30;
constexpr int titlePixelSize = 12;
constexpr int textPixelSize = 18;

// Lays the text out in lines of the given width; returns the number of lines.
int layoutLines(QTextLayout& layout, int width)
{
    // Breaking anywhere when needed keeps a long word with no spaces inside the width instead of
    // overflowing it.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    int lines = 0;
    // createLine returns an invalid line once every character has been placed, which ends the
    // loop.
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        ++lines;
    }
    layout.endLayout();
    // At least one line is counted, so an empty cue still gets one line box of height.
    return std::max(lines, 1);
}

// One line of a cue as drawn: tags removed, with the formats that fall on it.
struct StyledLine {
    QString text;
    QList<QTextLayout::FormatRange> formats;
};

QList<StyledLine> styledLines(const QString& cueText)
{
    const StyledCueText styled = parseSubtitleMarkup(cueText);
    QList<StyledLine> lines;
    const int size = int(styled.text.size());
    int from = 0;
    for (;;) {
        // indexOf gives -1 when no newline is left, and the rest of the text becomes the last
        // line.
        int end = int(styled.text.indexOf(QLatin1Char('\n'), from));
        if (end < 0)
            end = size;
        StyledLine line{styled.text.sliced(from, end - from), {}};
        for (const QTextLayout::FormatRange& r : styled.formats) {
            const int first = std::max(r.start, from);
            const int last = std::min(r.start + r.length, end);
            if (last > first)
                line.formats.append({first - from, last - first, r.format});
        }
        lines.append(std::move(line));
        // A trailing newline yields a final empty line: for "ab\n", the second pass slices (3, 0)
        // and then stops.
        if (end >= size)
            break;
        from = end + 1;
    }
    return lines;
}

// Draws the pencil rotated -45 degrees about the rectangle's centre, as a bar with a triangular
// tip; all sizes scale with the width.
void drawPencil(QPainter& p, const QRectF& r, const QColor& color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(r.center());
    p.rotate(-45);
    const double len = r.width() * 0.55;
    const double w = r.width() * 0.16;
    QPainterPath body;
    body.addRect(QRectF(-len / 2, -w / 2, len * 0.8, w));
    QPainterPath tip;
    tip.moveTo(len * 0.3 + 1, -w / 2);
    tip.lineTo(len / 2 + 2, 0);
    tip.lineTo(len * 0.3 + 1, w / 2);
    tip.closeSubpath();
    p.fillPath(body, color);
    p.fillPath(tip, color);
    p.restore();
}

// Each arm reaches 30 % of the width from the centre, so the plus spans 60 % of the rectangle.
void drawPlus(QPainter& p, const QRectF& r, const QColor& color, double thickness)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, thickness, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = r.center();
    const double h = r.width() * 0.3;
    p.drawLine(QPointF(c.x() - h, c.y()), QPointF(c.x() + h, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - h), QPointF(c.x(), c.y() + h));
    p.restore();
}

// A cross: "delete this line".
void drawCross(QPainter& p, const QRectF& r, const QColor& color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
    p.restore();
}

// Three lines with a plus: "insert a line after this one".
void drawInsertAfter(QPainter& p, const QRectF& r, const QColor& color)
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
    // Draws three horizontal strokes 15 % of the height apart, the third 60 % as long, and then a
    // half-size plus in the lower right.
    const double x0 = r.left() + r.width() * 0.2;
    const double x1 = r.left() + r.width() * 0.6;
    for (int k = 0; k < 3; ++k) {
        const double y = r.top() + r.height() * (0.3 + 0.15 * k);
        p.drawLine(QPointF(x0, y), QPointF(k == 2 ? x0 + (x1 - x0) * 0.6 : x1, y));
    }
    p.restore();
    drawPlus(p, QRectF(r.left() + r.width() * 0.45, r.top() + r.height() * 0.45, r.width() * 0.5, r.height() * 0.5),
             color, 2);
}
} // namespace

// ------------------------------------------------------------------- model

SubtitleListModel::SubtitleListModel(SubtitleDocument& document, QObject* parent)
    : QAbstractListModel(parent), m_document(document), m_activeRow(document.currentIndex())
{
    // Changes are announced before they happen and confirmed after, as a
    // proxy or a second view over this model needs. Replacing a document
    // says "about to" twice (identity, then cues): one reset covers both.
    connect(&document, &SubtitleDocument::cuesAboutToBeReplaced, this, [this] {
        // std::exchange makes only the first "about to" call begin a reset, while m_resetting
        // stays set until the matching end.
        if (!std::exchange(m_resetting, true))
            beginResetModel();
    });
    connect(&document, &SubtitleDocument::cuesReplaced, this, [this] {
        // The active row is read again before the reset ends, so views that repaint on
        // endResetModel see the new document's current cue.
        m_activeRow = m_document.currentIndex();
        // The reset is only ended if one was begun, so a stray cuesReplaced never unbalances begin
        // and end.
        if (std::exchange(m_resetting, false))
            endResetModel();
    });
    // Rows come and go one by one: the view keeps the heights it measured for
    // every other row, and the numbers below follow from the rows.
    connect(&document, &SubtitleDocument::cuesAboutToBeInserted, this,
            [this](int first, int last) { beginInsertRows({}, first, last); });
    // Each end call pairs with the begin call of the same change, which passes the row range.
    connect(&document, &SubtitleDocument::cuesInserted, this, [this] { endInsertRows(); });
    connect(&document, &SubtitleDocument::cuesAboutToBeRemoved, this,
            [this](int first, int last) { beginRemoveRows({}, first, last); });
    connect(&document, &SubtitleDocument::cuesRemoved, this, [this] { endRemoveRows(); });
    // rowTextsChanged sits between layoutAboutToBeChanged and layoutChanged, so the view asks for
    // sizes again after the row's height is dropped.
    connect(&document, &SubtitleDocument::cueChanged, this, [this](int row) {
        // Only this row is measured again; the view relayouts from cached heights.
        emit layoutAboutToBeChanged();
        emit rowTextsChanged(row, row);
        emit layoutChanged();
        // For views that read the time roles (the timeline).
        const QModelIndex at = index(row);
        // The time roles are named explicitly, so listeners that only watch timing can filter on
        // them.
        emit dataChanged(at, at, {CueRoles::StartMs, CueRoles::EndMs});
    });
    // One layout change covers every listed row. dataChanged then spans from the list's first to
    // its last entry, taking in any rows between them.
    connect(&document, &SubtitleDocument::cuesChanged, this, [this](const QList<int>& rows) {
        emit layoutAboutToBeChanged();
        for (int row : rows)
            emit rowTextsChanged(row, row);
        emit layoutChanged();
        // An empty list emits no dataChanged, since rows.first() would not exist.
        if (!rows.isEmpty())
            emit dataChanged(index(rows.first()), index(rows.last()), {CueRoles::StartMs, CueRoles::EndMs});
    });
    connect(&document, &SubtitleDocument::currentIndexChanged, this, [this](int current) {
        // Only the previous and the new active row are repainted. Each is bounds-checked because
        // either may be -1 or may no longer exist after a removal.
        const int old = std::exchange(m_activeRow, current);
        if (old >= 0 && old < rowCount())
            emit rowsNeedRepaint(old, old);
        if (current >= 0 && current < rowCount())
            emit rowsNeedRepaint(current, current);
    });
}

int SubtitleListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: any valid parent has no children.
    return parent.isValid() ? 0 : m_document.count();
}

QVariant SubtitleListModel::data(const QModelIndex& index, int role) const
{
    // Stale indexes, such as those left from before a removal, yield an empty QVariant instead of
    // reading past the cues.
    if (!index.isValid() || !m_document.contains(index.row()))
        return {};
    const SubtitleItem& c = m_document.cue(index.row());
    switch (role) {
    // Text shows the translated text; the tooltip and SourceText both return the source text.
    case CueRoles::Text:
        return c.translated;
    case Qt::ToolTipRole:
    case CueRoles::SourceText:
        return c.sourceText;
    case CueRoles::StartMs:
        // The stored duration count is divided by 1000 with integer truncation, so a count of 1
        // 234 567 gives 1234.
        return qint64(c.start.count() / 1000);
    case CueRoles::EndMs:
        return qint64(c.end.count() / 1000);
    default:
        return {};
    }
}

// ---------------------------------------------------------------- delegate

SubtitleRowDelegate::SubtitleRowDelegate(SubtitleDocument& document, const StyleSettings& style, QListView* view)
    : QStyledItemDelegate(view), _document(document), _style(style), _view(view)
{
}

void SubtitleRowDelegate::ensureFonts() const
{
    // Fonts are rebuilt only when the style's family has changed or forgetMeasurements has cleared
    // _fontsReady.
    if (_fontsReady && _fontFamily == _style.style().fontFamily)
        return;
    _fontFamily = _style.style().fontFamily;
    _fontsReady = true;
    const KeyboardInputStyle style = keyboardInputStyle(_style.style().fontFamily);
    // The style's family comes first, or the default QFont family when it has none, followed by
    // its fallback families.
    const QStringList families = QStringList{style.fontFamily.value_or(QFont().family())} + style.fallbackFamilies;
    // Index 0 holds the regular fonts and index 1 the bold fonts used for the active row.
    for (int bold = 0; bold < 2; ++bold) {
        QFont f;
        f.setFamilies(families);
        f.setBold(bold == 1);
        f.setPixelSize(titlePixelSize);
        _titleFonts[bold] = f;
        f.setPixelSize(textPixelSize);
        _textFonts[bold] = f;
    }
    // The title height comes from the bold title font, the larger of the two, so row heights do
    // not depend on which row is active.
    _titleHeight = QFontMetrics(_titleFonts[1]).height();
    // Cached heights were measured with the old fonts and are no longer valid.
    _heights.clear();
}

const QFont& SubtitleRowDelegate::titleFont(bool active) const
{
    ensureFonts();
    return _titleFonts[active ? 1 : 0];
}

const QFont& SubtitleRowDelegate::textFont(bool active) const
{
    ensureFonts();
    return _textFonts[active ? 1 : 0];
}

void SubtitleRowDelegate::forgetMeasurements()
{
    _heights.clear();
    // Clearing the flag makes the next ensureFonts rebuild the fonts even if the family is
    // unchanged.
    _fontsReady = false;
}

void SubtitleRowDelegate::rowsInserted(int first, int last)
{
    // Rows past the end of the cache were never measured; rowHeight grows the cache when they are
    // first asked for.
    if (first >= int(_heights.size()))
        return;
    // New rows start at 0, meaning unmeasured. With a cache of 5, inserting rows 0..1 makes 7
    // entries and moves the old row 0 to index 2.
    _heights.insert(_heights.begin() + first, size_t(last - first + 1), 0);
    // Row 0 carries the "Insert before first" button: the old first row lost it.
    if (first == 0 && int(_heights.size()) > last + 1)
        _heights[last + 1] = 0;
}

// The erase is clipped to the cache size. The new row 0 is then reset because it now needs the
// height of the "Insert before first" button.
void SubtitleRowDelegate::rowsRemoved(int first, int last)
{
    if (first >= int(_heights.size()))
        return;
    _heights.erase(_heights.begin() + first, _heights.begin() + std::min<int>(last + 1, int(_heights.size())));
    if (first == 0 && !_heights.empty())
        _heights[0] = 0;
}

void SubtitleRowDelegate::forgetRows(int first, int last)
{
    // Rows outside the cache are already unmeasured, so the loop stays within bounds on both ends.
    for (int row = std::max(first, 0); row <= last && row < int(_heights.size()); ++row)
        _heights[row] = 0;
}

int SubtitleRowDelegate::textWidth() const
{
    // Without a view, 400 px stands in for the width; the result never drops below 40 px.
    const int viewport = _view ? _view->viewport()->width() : 400;
    return std::max(40, viewport - 2 * marginH - 2 * padding - 3 * buttonSize - 2 * buttonGap - 8);
}

int SubtitleRowDelegate::lineBox(const QString& text) const
{
    // Rounds up the text pixel size times the text's line-height factor; a factor of 1.2 gives 18
    // × 1.2 = 21.6, so 22 px per line.
    return int(std::ceil(textPixelSize * subtitleLineHeightForText(text)));
}

int SubtitleRowDelegate::lineCount(const QString& text) const
{
    // Measured in bold, the widest look a row takes, so the height of a row
    // does not change when it becomes the active one.
    const int width = textWidth();
    const QFont& font = textFont(true);
    int lines = 0;
    // Each newline-separated part wraps on its own, and the line counts are added together.
    for (const StyledLine& part : styledLines(text)) {
        QTextLayout layout(part.text, font);
        layout.setFormats(part.formats);
        lines += layoutLines(layout, width);
    }
    return lines;
}

int SubtitleRowDelegate::rowHeight(int row, const QString& text) const
{
    ensureFonts();
    const int width = textWidth();
    // Every cached height was wrapped at the old width, so a new width drops them all.
    if (width != _measuredWidth) {
        _heights.clear();
        _measuredWidth = width;
    }
    if (row < int(_heights.size()) && _heights[row] > 0)
        return _heights[row];
    // The height is never less than 30 px (buttonSize - 4), so the buttons fit. With a 15 px title
    // and two 22 px lines, the content is 15 + 4 + 44 = 63, row 0 adds 30, and padding and margins
    // bring it to 93 + 24 + 8 = 125.
    int content = std::max(buttonSize - 4, _titleHeight + titleGap + lineCount(text) * lineBox(text));
    if (row == 0)
        content += insertBeforeHeight;
    const int height = content + 2 * padding + 2 * marginV;
    if (row >= int(_heights.size()))
        _heights.resize(std::max<size_t>(row + 1, _view && _view->model() ? _view->model()->rowCount() : 0), 0);
    _heights[row] = height;
    return height;
}

// paint passes the whole row height as textHeight. buttonAt passes 0, since only the button
// rectangles matter for hit testing.
SubtitleRowDelegate::Geometry SubtitleRowDelegate::geometry(const QRect& rowRect, int row, int textHeight) const
{
    Geometry g;
    g.card = rowRect.adjusted(marginH, marginV, -marginH, -marginV);
    const QRect inner = g.card.adjusted(padding, padding, -padding, -padding);
    ensureFonts();
    const int titleHeight = _titleHeight;
    const int buttonsWidth = 3 * buttonSize + 2 * buttonGap;
    // The three buttons are right-aligned inside the padded area and raised 4 px. The + 1 appears
    // because QRect::right() is left + width - 1.
    g.editButton = QRect(inner.right() - buttonsWidth + 1, inner.top() - 4, buttonSize, buttonSize);
    g.insertAfterButton = QRect(g.editButton.right() + 1 + buttonGap, g.editButton.top(), buttonSize, buttonSize);
    g.deleteButton = QRect(g.insertAfterButton.right() + 1 + buttonGap, g.editButton.top(), buttonSize, buttonSize);
    const int contentWidth = inner.width() - buttonsWidth - 8;
    g.title = QRect(inner.left(), inner.top(), contentWidth, titleHeight);
    g.text = QRect(inner.left(), g.title.bottom() + 1 + titleGap, contentWidth, textHeight);
    if (row == 0)
        g.insertBeforeFirstButton = QRect(inner.left() - 4, inner.bottom() - insertBeforeHeight + 1, 170, insertBeforeHeight);
    return g;
}

QSize SubtitleRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    Q_UNUSED(option);
    // The model must be a SubtitleListModel; the cast is not checked.
    const auto* model = static_cast<const SubtitleListModel*>(index.model());
    const int width = _view ? _view->viewport()->width() : 400;
    return {width, rowHeight(index.row(), model->cue(index.row()).translated)};
}

void SubtitleRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const auto* model = static_cast<const SubtitleListModel*>(index.model());
    const int row = index.row();
    const SubtitleItem& cue = model->cue(row);
    // Only the row equal to the model's activeRow is drawn active, with bold fonts, a black card
    // and the accent tint.
    const bool active = row == model->activeRow();

    const int box = lineBox(cue.translated);
    const Geometry g = geometry(option.rect, row, option.rect.height());

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // Card with a shadow whose depth follows the elevation (6 active, 2 otherwise).
    const int elevation = active ? 6 : 2;
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(0, 0, 0, active ? 110 : 80));
    // The shadow is the card shifted down by half the elevation: 3 px for the active row, 1 px
    // otherwise.
    painter->drawRoundedRect(QRectF(g.card).translated(0, elevation / 2.0), 10, 10);
    // The active card: the accent at alpha 140 over the dark screen background.
    painter->setBrush(active ? QColor(Qt::black) : cardColor);
    painter->drawRoundedRect(QRectF(g.card), 10, 10);
    if (active) {
        painter->setBrush(QColor(accent.red(), accent.green(), accent.blue(), 140));
        painter->drawRoundedRect(QRectF(g.card), 10, 10);
    }

    // Title: number and timing line.
    painter->setFont(titleFont(active));
    // The number is the row's; the timing line is read from the times. A cue
    // that breaks a timing check (overlaps a neighbour, at least) says so in its title.
    const QString warning = _rowWarning ? _rowWarning(row)
                            : _document.overlapsNeighbour(row) ? QStringLiteral("overlaps")
                                                                     : QString();
    painter->setPen(!warning.isEmpty() ? overlapColor : active ? QColor(Qt::white) : inactiveTitleColor);
    QString title = QString::number(SubtitleDocument::cueNumber(row)) + QStringLiteral(". ")
                    + timestampFromDurations(cue.start, cue.end);
    if (!warning.isEmpty())
        title += QStringLiteral("  \u26A0 ") + warning;
    // The title is elided at the right so a long timing line or warning never runs under the
    // buttons.
    painter->drawText(g.title, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(painter->font()).elidedText(title, Qt::ElideRight, g.title.width()));

    // Text, each line in a box of font size x line-height factor.
    painter->setPen(active ? QColor(Qt::white) : inactiveTextColor);
    const QFont font = textFont(active);
    const QFontMetricsF metrics(font);
    const double glyphHeight = metrics.ascent() + metrics.descent();
    // y is the top of the next line box and runs on across all the parts, so the parts stack one
    // under another.
    double y = g.text.top();
    // Italic, bold, underline and colour tags drawn as such; the tags themselves are not.
    for (const StyledLine& part : styledLines(cue.translated)) {
        QTextLayout layout(part.text, font);
        layout.setFormats(part.formats);
        layoutLines(layout, g.text.width());
        for (int l = 0; l < layout.lineCount(); ++l) {
            QTextLine line = layout.lineAt(l);
            // Lines are placed relative to the layout's origin at the text top and centred in
            // their box. A 22 px box with 19 px glyphs is offset by 1.5 px.
            line.setPosition(QPointF(0, y - g.text.top() + (box - glyphHeight) / 2.0));
            y += box;
        }
        // Every part's layout is drawn at the same origin; the absolute offsets set above keep the
        // parts from overlapping.
        layout.draw(painter, QPointF(g.text.left(), g.text.top()));
    }

    // Buttons.
    const QColor iconColor(255, 255, 255, 200);
    // Insets differ per icon so the three glyphs look the same size inside their 34 px buttons.
    drawPencil(*painter, QRectF(g.editButton).adjusted(7, 7, -7, -7), iconColor);
    drawInsertAfter(*painter, QRectF(g.insertAfterButton).adjusted(6, 6, -6, -6), iconColor);
    drawCross(*painter, QRectF(g.deleteButton).adjusted(9, 9, -9, -9), iconColor);
    if (row == 0) {
        const QRect b = g.insertBeforeFirstButton;
        drawPlus(*painter, QRectF(b.left() + 4, b.top() + 7, 16, 16), accent, 2);
        painter->setFont(titleFont(false));
        painter->setPen(accent);
        painter->drawText(b.adjusted(24, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Insert before first"));
    }
    painter->restore();
}

SubtitleRowDelegate::Button SubtitleRowDelegate::buttonAt(const QRect& rowRect, int row, const QPoint& pos) const
{
    // Hit testing uses the same geometry as paint, checked in this order; the row 0 button is only
    // tested on row 0.
    const Geometry g = geometry(rowRect, row, 0);
    if (g.editButton.contains(pos))
        return Button::Edit;
    if (g.insertAfterButton.contains(pos))
        return Button::InsertAfter;
    if (g.deleteButton.contains(pos))
        return Button::Delete;
    if (row == 0 && g.insertBeforeFirstButton.contains(pos))
        return Button::InsertBeforeFirst;
    return Button::None;
}

// -------------------------------------------------------------------- view

SubtitleListView::SubtitleListView(QWidget* parent) : QListView(parent)
{
    // Rows are never selected or edited in place. Per-pixel scrolling suits rows of differing
    // heights.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Adjust lays the rows out again on resize, which lets rowHeight notice the new text width.
    setResizeMode(QListView::Adjust);
    // Long documents are laid out a batch at a time between events, so the
    // first rows show at once and the window stays responsive.
    setLayoutMode(QListView::Batched);
    setBatchSize(400);
    setUniformItemSizes(false);
    setFocusPolicy(Qt::StrongFocus);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(false);
    _longPress.setSingleShot(true);
    _longPress.setInterval(longPressMs);
    // The timer fires only while a row press is pending. It marks the press so the release emits
    // nothing more.
    connect(&_longPress, &QTimer::timeout, this, [this] {
        if (_pressRow >= 0) {
            _longPressFired = true;
            emit rowLongPressed(_pressRow);
        }
    });
}

void SubtitleListView::scrollRowIntoView(int row)
{
    if (!model() || row < 0 || row >= model()->rowCount())
        return;
    const QRect rect = visualRect(model()->index(row, 0));
    // Returns without scrolling when the row has no valid visual rectangle.
    if (!rect.isValid())
        return;
    QScrollBar* bar = verticalScrollBar();
    // The target is the current value plus the row's top minus 30 % of the viewport, clamped to
    // the bar's range. With value 1000, top 500 and height 600, it gives 1000 + 500 - 180 = 1320.
    const int target = std::clamp(bar->value() + rect.top() - int(viewport()->height() * 0.3), bar->minimum(),
                                  bar->maximum());
    // A running scroll is stopped first, so a new request always wins. With DeleteWhenStopped,
    // that also deletes it and clears the QPointer.
    if (_scrollAnimation)
        _scrollAnimation->stop();
    // Once the old animation has stopped, nothing new starts when the bar is already at the
    // target.
    if (target == bar->value())
        return;
    auto* animation = new QPropertyAnimation(bar, "value", this);
    animation->setDuration(300);
    animation->setEasingCurve(QEasingCurve::OutCubic);
    animation->setStartValue(bar->value());
    animation->setEndValue(target);
    _scrollAnimation = animation;
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void SubtitleListView::repaintRows(int first, int last)
{
    if (!model())
        return;
    // Past 50 rows, one update of the whole viewport replaces the per-row rectangles.
    if (last - first > 50) {
        viewport()->update();
        return;
    }
    // The loop is clamped to existing rows, and only rows intersecting the viewport are updated.
    for (int row = std::max(first, 0); row <= last && row < model()->rowCount(); ++row) {
        const QRect rect = visualRect(model()->index(row, 0));
        if (rect.isValid() && rect.intersects(viewport()->rect()))
            viewport()->update(rect);
    }
}

void SubtitleListView::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    // Press state is reset on every press, so a right or middle press leaves no pending row and
    // its release is ignored.
    _longPressFired = false;
    _pressButton = SubtitleRowDelegate::Button::None;
    _pressRow = -1;
    if (event->button() != Qt::LeftButton)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid())
        return;
    _pressRow = index.row();
    _pressPos = event->position().toPoint();
    if (_rowDelegate)
        _pressButton = _rowDelegate->buttonAt(visualRect(index), index.row(), _pressPos);
    if (_pressButton == SubtitleRowDelegate::Button::None)
        _longPress.start();
}

void SubtitleListView::mouseMoveEvent(QMouseEvent* event)
{
    // Moving more than 8 px (Manhattan length) cancels a pending long press.
    if (_longPress.isActive() && (event->position().toPoint() - _pressPos).manhattanLength() > 8)
        _longPress.stop();
}

void SubtitleListView::mouseReleaseEvent(QMouseEvent* event)
{
    // State is cleared before the early returns, so every release ends the gesture.
    _longPress.stop();
    const int row = _pressRow;
    const auto button = _pressButton;
    _pressRow = -1;
    _pressButton = SubtitleRowDelegate::Button::None;
    if (event->button() != Qt::LeftButton || row < 0 || _longPressFired)
        return;
    const QModelIndex index = indexAt(event->position().toPoint());
    // A click counts only when released on the row it was pressed on.
    if (!index.isValid() || index.row() != row)
        return;
    if (button != SubtitleRowDelegate::Button::None) {
        // A button acts only if the release lands on the same button that was pressed; dragging
        // off it cancels the click.
        if (_rowDelegate && _rowDelegate->buttonAt(visualRect(index), row, event->position().toPoint()) == button) {
            if (button == SubtitleRowDelegate::Button::Edit)
                emit editRequested(row);
            else if (button == SubtitleRowDelegate::Button::InsertAfter)
                emit insertRequested(row + 1);
            else if (button == SubtitleRowDelegate::Button::Delete)
                emit deleteRequested(row);
            else
                emit insertRequested(0);
        }
        return;
    }
    // A press and release off the buttons, without a long press, is a tap.
    emit rowTapped(row);
}

void SubtitleListView::mouseDoubleClickEvent(QMouseEvent* event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    if (!index.isValid() || !_rowDelegate)
        return;
    if (_rowDelegate->buttonAt(visualRect(index), index.row(), event->position().toPoint()) != SubtitleRowDelegate::Button::None) {
        // Calling mousePressEvent restarts the press state, so the following release fires the
        // button. A double click elsewhere acts as a long press.
        mousePressEvent(event);   // a quick second click on a button is a click
        return;
    }
    emit rowLongPressed(index.row());
}

void SubtitleListView::keyPressEvent(QKeyEvent* event)
{
    // Up and Down ask the editor to move instead of using QListView's own navigation; Enter and
    // Return ask it to activate.
    switch (event->key()) {
    case Qt::Key_Up:
        emit moveRequested(-1);
        return;
    case Qt::Key_Down:
        emit moveRequested(1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit activateRequested();
        return;
    default:
        QListView::keyPressEvent(event);
    }
}
