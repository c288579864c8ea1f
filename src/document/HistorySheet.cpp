/*
 * Builds the recent-projects overlay. It is a child widget covering the whole top-level window,
 * painting a translucent dark backdrop and placing a panel along the bottom edge with one list row
 * per history entry. Rows are rebuilt from the history store whenever it emits entriesChanged, and
 * _keys holds each row's record key at the same index, so a clicked row number maps straight to a
 * key. Opening a row starts an asynchronous read through reopen and closes the sheet at once,
 * while deleting removes the row and key together before telling the store. Resize events of the
 * window are filtered so the overlay and panel follow its size.
 */
#include "document/HistorySheet.h"

#include "document/core/SubtitleDocumentOps.h"
#include "platform/core/ErrorGuard.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// Paints a transparent 40×40 pixmap with one 3-px pen: an arc starting at 100° and running 300°
// (Qt arc angles are in sixteenths of a degree, hence the ×16) plus three straight strokes.
QIcon historyIcon()
{
    QPixmap pm(40, 40);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x44, 0x8A, 0xFF), 3));
    p.drawArc(QRectF(6, 6, 28, 28), 100 * 16, 300 * 16);
    p.drawLine(QPointF(20, 12), QPointF(20, 20));
    p.drawLine(QPointF(20, 20), QPointF(26, 24));
    p.drawLine(QPointF(6, 10), QPointF(9, 16));
    return QIcon(pm);
}

// Paints a transparent 40×40 pixmap from three filled red shapes with no outline: a rounded body
// and two thin bars stacked above it.
QIcon deleteIcon()
{
    QPixmap pm(40, 40);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor red(0xFF, 0x52, 0x52);
    p.setPen(Qt::NoPen);
    p.setBrush(red);
    p.drawRoundedRect(QRectF(11, 14, 18, 20), 2, 2);
    p.drawRect(QRectF(8, 9, 24, 3));
    p.drawRect(QRectF(16, 6, 8, 3));
    return QIcon(pm);
}
} // namespace

// The sheet is parented to the top-level window rather than the anchor so it can cover all of it.
// WA_DeleteOnClose frees it when it closes, so the returned pointer is only good until then.
HistorySheet* HistorySheet::showHistorySheet(QWidget* anchor, const DocumentParts& parts)
{
    QWidget* window = anchor->window();
    auto* sheet = new HistorySheet(window, parts);
    sheet->show();
    sheet->raise();
    sheet->setFocus();
    return sheet;
}

HistorySheet::HistorySheet(QWidget* window, const DocumentParts& parts) : QWidget(window), _parts(parts)
{
    setObjectName(QStringLiteral("historySheet"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFocusPolicy(Qt::StrongFocus);
    // Covers the window's whole rect. eventFilter keeps this in step on later resizes, which it
    // can only see because of the filter installed next.
    setGeometry(window->rect());
    window->installEventFilter(this);

    _panel = new QWidget(this);
    _panel->setObjectName(QStringLiteral("historySheetPanel"));
    _panel->setAttribute(Qt::WA_StyledBackground);
    _panel->setStyleSheet(QStringLiteral(
        "#historySheetPanel { background: #212121; border-top-left-radius: 16px; border-top-right-radius: 16px; }"));
    auto* layout = new QVBoxLayout(_panel);
    layout->setContentsMargins(16, 16, 16, 8);

    auto* header = new QLabel(QStringLiteral("RECENT PROJECTS"), _panel);
    QFont f = header->font();
    f.setBold(true);
    // The header is 1.2 times the default size, e.g. 10 pt becomes 12 pt.
    f.setPointSizeF(f.pointSizeF() * 1.2);
    header->setFont(f);
    header->setStyleSheet(QStringLiteral("color: #448AFF;"));
    layout->addWidget(header);

    _list = new QListWidget(_panel);
    _list->setObjectName(QStringLiteral("historyList"));
    _list->setFrameShape(QFrame::NoFrame);
    // With NoSelection a click only fires itemClicked to open the entry, and no highlighted row is
    // left behind.
    _list->setSelectionMode(QAbstractItemView::NoSelection);
    _list->setStyleSheet(QStringLiteral("QListWidget { background: transparent; }"));
    layout->addWidget(_list, 1);
    // The row is looked up when the click happens rather than captured, because deleteEntry shifts
    // every later row up by one.
    connect(_list, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { openEntry(_list->row(item)); });

    // The first fill goes through the same rebuildRows that the store's later entriesChanged
    // signal triggers.
    rebuildRows();
    placePanel();
    // The store reports a finished write or removal (or the moved history).
    connect(parts.history, &DocumentHistory::entriesChanged, this, &HistorySheet::rebuildRows);
    // Edits still waiting for a pause show in the list once written.
    parts.history->recordPending();
}

// Rebuilds from scratch, clearing both the list and _keys so that index i means the same entry in
// each. If the parts are no longer alive the sheet is left empty.
void HistorySheet::rebuildRows()
{
    _list->clear();
    _keys.clear();
    if (!_parts.alive())
        return;
    for (const RecentDocument& entry : _parts.history->entries()) {
        auto* item = new QListWidgetItem(_list);
        QWidget* row = rowFor(entry, item);
        // The size hint comes from the embedded row, so rows with a folder line are taller than
        // name-only rows.
        item->setSizeHint(row->sizeHint());
        _list->setItemWidget(item, row);
        _keys.append(entry.key);
    }
}

// Builds a row holding the icon, the name with an optional folder line, and a delete button. The
// labels let mouse events through so a press on them reaches the list item and fires itemClicked,
// while the delete button keeps its own clicks.
QWidget* HistorySheet::rowFor(const RecentDocument& entry, QListWidgetItem* item)
{
    auto* row = new QWidget;
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(8, 6, 4, 6);
    auto* iconLabel = new QLabel(row);
    iconLabel->setPixmap(historyIcon().pixmap(22, 22));
    auto* nameLabel = new QLabel(entry.name, row);
    nameLabel->setObjectName(QStringLiteral("historyEntryName"));
    nameLabel->setTextFormat(Qt::PlainText);
    nameLabel->setStyleSheet(QStringLiteral("color: #EEEEEE;"));
    auto* text = new QVBoxLayout;
    text->setSpacing(0);
    text->addWidget(nameLabel);
    // Files of the same name from two folders: the folder tells them apart.
    if (!entry.path.isEmpty()) {
        // Only the folder is shown, e.g. /a/b/film.srt gives /a/b (with native separators on
        // Windows); the full path goes to the row's tooltip.
        const QString folder = QDir::toNativeSeparators(QFileInfo(entry.path).absolutePath());
        auto* folderLabel = new QLabel(folder, row);
        folderLabel->setObjectName(QStringLiteral("historyEntryFolder"));
        folderLabel->setTextFormat(Qt::PlainText);
        folderLabel->setStyleSheet(QStringLiteral("color: #9E9E9E; font-size: 11px;"));
        folderLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->setToolTip(QDir::toNativeSeparators(entry.path));
        text->addWidget(folderLabel);
    }
    nameLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    iconLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* del = new QToolButton(row);
    del->setObjectName(QStringLiteral("deleteHistoryEntry"));
    del->setIcon(deleteIcon());
    del->setIconSize(QSize(22, 22));
    del->setToolTip(QStringLiteral("Delete"));
    del->setAutoRaise(true);
    // Captures the item, not an index, and resolves its current row at click time, since earlier
    // deletions move it up.
    connect(del, &QToolButton::clicked, this, [this, item] { deleteEntry(_list->row(item)); });
    h->addWidget(iconLabel);
    h->addLayout(text, 1);
    h->addWidget(del);
    return row;
}

void HistorySheet::openEntry(int i)
{
    // Out-of-range indices and dead parts make this a no-op, so the sheet stays open in those
    // cases.
    if (!_parts.alive() || i < 0 || i >= _keys.size())
        return;
    // The entry is fetched fresh by key from recentDocuments. If the lookup yields nothing,
    // nothing is opened, but the sheet still closes.
    if (const std::optional<RecentDocument> entry = _parts.recentDocuments->entry(_keys.at(i)))
        startGuarded(reopen(_parts, *entry));
    // The sheet closes right away, before the read finishes. reopen takes its own copies of parts
    // and entry, so it does not touch the sheet afterwards.
    close();
}

QCoro::Task<void> HistorySheet::reopen(DocumentParts parts, RecentDocument entry)
{
    const std::optional<QString> content = co_await parts.history->content(entry.key);
    // The document may be gone by the time the read resumes, so liveness is checked again before
    // anything is touched.
    if (!parts.alive())
        co_return;
    if (!content) {
        parts.messages->error(unreadableMessage(entry.name));
        co_return;
    }
    // An empty stored path is passed on as nullopt rather than as an empty string.
    const std::optional<QString> path = entry.path.isEmpty() ? std::nullopt : std::optional<QString>(entry.path);
    parts.ops().loadContent(*content, entry.name, path);
    parts.history->followRecord(entry.key);
}

void HistorySheet::deleteEntry(int i)
{
    if (!_parts.alive() || i < 0 || i >= _keys.size())
        return;
    // takeItem hands the item back without freeing it, hence the delete. The row and its key are
    // removed at the same index so both lists stay aligned before the store is told.
    delete _list->takeItem(i);
    _parts.history->removeEntry(_keys.takeAt(i));
}

void HistorySheet::placePanel()
{
    // The panel takes heightFactor of the sheet's height and sits against its bottom edge. For a
    // 1000-px window, h = 720 and the panel spans y 280 to 1000.
    const int h = int(height() * heightFactor);
    _panel->setGeometry(0, height() - h, width(), h);
}

bool HistorySheet::eventFilter(QObject* watched, QEvent* event)
{
    // Only resizes of the parent window are acted on. Every event is still passed on unchanged.
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        placePanel();
    }
    return QWidget::eventFilter(watched, event);
}

void HistorySheet::mousePressEvent(QMouseEvent* event)
{
    // A press anywhere outside the panel's rect, on the backdrop, closes the sheet.
    if (!_panel->geometry().contains(event->position().toPoint()))
        close();
}

void HistorySheet::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void HistorySheet::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    // Alpha 138 of 255 darkens the window beneath at about 54% opacity.
    p.fillRect(rect(), QColor(0, 0, 0, 138));
}
