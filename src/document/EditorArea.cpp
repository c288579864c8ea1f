/*
 * Builds and wires the editor area widget: a header button, an "Add SRT Line" button, a selection
 * label, and a list view whose model and row delegate both read the shared SubtitleDocument.
 * Document signals refresh the label and header, keep rows scrolled into view and clear the
 * delegate's measurements. List view signals turn taps, long presses and key requests into seeks,
 * dialogs and edits. Handlers for open, export, undo, redo, save and the cue-editing keys go on
 * the window's registry, or on one the area makes for itself. Each edit builds a fresh CueEditOps
 * that reads the player's playhead, and each save builds a DocumentSaving that carries the current
 * ASS style.
 */
#include "document/EditorArea.h"

#include "actions/core/ActionRegistry.h"

#include "document/HistorySheet.h"
#include "document/SubtitleDialogs.h"
#include "document/SubtitleListView.h"
#include "preview/core/AssStyle.h"
#include "preview/core/CueTracker.h"
#include "document/core/SubtitleFileOpener.h"
#include "platform/core/Services.h"
#include "platform/core/ErrorGuard.h"
#include "preview/core/PlayerSession.h"
#include "preview/core/StyleSettings.h"

#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// Draws a plus sign in the given colour on a transparent 32×32 pixmap. It has two round-capped
// strokes of width 3 that run from 8 to 24, so they cross at the centre (16,16).
QIcon plusIcon(const QColor& color)
{
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(8, 16), QPointF(24, 16));
    p.drawLine(QPointF(16, 8), QPointF(16, 24));
    return QIcon(pm);
}
} // namespace

// The argument order differs from the constructor's: here the parent comes before `actions`, so
// that `actions` can default to nullptr.
EditorArea* buildEditorArea(const DocumentParts& parts, PlayerSession& player, StyleSettings& style, QWidget* parent,
                            ActionRegistry* actions)
{
    return new EditorArea(parts, player, style, actions, parent);
}

// `_document` is a reference made from `*parts.document`, so `parts` must carry a non-null
// document that outlives the area.
EditorArea::EditorArea(const DocumentParts& parts, PlayerSession& player, StyleSettings& style, ActionRegistry* actions,
                       QWidget* parent)
    : QWidget(parent), _parts(parts), _document(*parts.document), _player(player), _style(style)
{
    setObjectName(QStringLiteral("editorArea"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 0);
    layout->setSpacing(8);

    _header = new QPushButton(this);
    _header->setObjectName(QStringLiteral("documentHeader"));
    _header->setCursor(Qt::PointingHandCursor);
    _header->setToolTip(QStringLiteral("Open subtitle file (Ctrl+O)"));
    _header->setStyleSheet(QStringLiteral(
        "#documentHeader { border: 1px solid rgba(68,138,255,160); border-radius: 10px; padding: 10px;"
        " font-weight: bold; background: transparent; }"
        "#documentHeader:hover { background: rgba(68,138,255,40); }"));
    connect(_header, &QPushButton::clicked, this, &EditorArea::openSubtitleFile);
    layout->addWidget(_header);

    // The icon is drawn in #448AFF, the same colour as the button text in the style sheet below.
    _addLine = new QPushButton(plusIcon(QColor(0x44, 0x8A, 0xFF)), QStringLiteral("Add SRT Line"), this);
    _addLine->setObjectName(QStringLiteral("addSrtLine"));
    _addLine->setStyleSheet(QStringLiteral(
        "#addSrtLine { border: 1px solid rgba(68,138,255,200); border-radius: 4px; padding: 8px; color: #448AFF;"
        " background: transparent; }"
        "#addSrtLine:hover { background: rgba(68,138,255,40); }"));
    connect(_addLine, &QPushButton::clicked, this, [this] {
        // Inserts after the selected cue, or at the end when nothing is selected. With 10 cues and
        // index 3 selected, p is 4; with no selection, p is 10.
        showInsertSubtitleDialog(_document.currentIndex() >= 0 ? _document.currentIndex() + 1 : int(_document.cues().size()));
    });
    layout->addWidget(_addLine);

    // The one selection, named: the keys act on this cue.
    _selectedCue = new QLabel(this);
    _selectedCue->setObjectName(QStringLiteral("selectedCueLabel"));
    _selectedCue->setStyleSheet(QStringLiteral("color: rgba(255,255,255,170); font-size: 12px;"));
    layout->addWidget(_selectedCue);

    _list = new SubtitleListView(this);
    _list->setObjectName(QStringLiteral("subtitleList"));
    _model = new SubtitleListModel(_document, this);
    // One delegate object serves both as the list's row delegate and as its item delegate. It is
    // parented to the list and reads the style for its font.
    _delegate = new SubtitleRowDelegate(_document, _style, _list);
    _list->setRowDelegate(_delegate);
    _list->setItemDelegate(_delegate);
    _list->setModel(_model);
    _list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    layout->addWidget(_list, 1);

    // The delegate keeps row measurements, and each model change clears the stale ones. A reset
    // drops them all, changed texts drop only those rows, and inserts and removals pass the
    // delegate the range that moved.
    connect(_model, &SubtitleListModel::modelReset, _delegate, &SubtitleRowDelegate::forgetMeasurements);
    connect(_model, &SubtitleListModel::rowTextsChanged, _delegate, &SubtitleRowDelegate::forgetRows);
    connect(_model, &SubtitleListModel::rowsInserted, _delegate,
            [this](const QModelIndex&, int first, int last) { _delegate->rowsInserted(first, last); });
    connect(_model, &SubtitleListModel::rowsRemoved, _delegate,
            [this](const QModelIndex&, int first, int last) { _delegate->rowsRemoved(first, last); });
    connect(_model, &SubtitleListModel::rowsNeedRepaint, _list, &SubtitleListView::repaintRows);
    // A tap seeks the video to that cue, through a CueTracker built just for the call.
    connect(_list, &SubtitleListView::rowTapped, this, [this](int row) { CueTracker(_document, _player).seekVideoToSubtitle(row); });
    connect(_list, &SubtitleListView::rowLongPressed, this, &EditorArea::openEditor);
    connect(_list, &SubtitleListView::editRequested, this, &EditorArea::openEditor);
    connect(_list, &SubtitleListView::insertRequested, this, &EditorArea::showInsertSubtitleDialog);
    connect(_list, &SubtitleListView::deleteRequested, this, [this](int row) { _document.deleteCue(row); });
    connect(_list, &SubtitleListView::moveRequested, this, &EditorArea::moveActiveRow);
    // Activation edits the selected cue and does nothing when no cue is selected.
    connect(_list, &SubtitleListView::activateRequested, this, [this] {
        if (_document.currentIndex() >= 0)
            openEditor(_document.currentIndex());
    });

    // The window's registry binds the keys; on its own the area keeps a registry
    // of its own so its keys still work.
    if (!actions) {
        // The fallback registry is parented to the area, so it is deleted with it, and its
        // shortcuts are bound on the area itself.
        actions = new ActionRegistry(this);
        actions->bindShortcuts(this);
    }
    actions->setHandler(ActionId::OpenSubtitles, this, [this] { openSubtitleFile(); });
    actions->setHandler(ActionId::Export, this, [this] { showExportDialog(); });
    registerEditActions(*actions);

    // The row nearest to the play head stays in view, and so does the
    // selected row however it was picked (timeline, keys), once the list has
    // laid out the change that moved it.
    const auto keepInView = [this](int row) {
        // The scroll waits one event-loop turn so the list has laid out the change first. By then
        // the row may be gone, which is why `contains` is checked.
        QTimer::singleShot(0, _list, [this, row] {
            if (_document.contains(row))
                _list->scrollRowIntoView(row);
        });
    };
    connect(&_document, &SubtitleDocument::nearestIndexChanged, this, keepInView);
    connect(&_document, &SubtitleDocument::currentIndexChanged, this, keepInView);
    // The label depends on the count as well as the selection, so inserts, removals and
    // replacements refresh it too.
    connect(&_document, &SubtitleDocument::currentIndexChanged, this, &EditorArea::showSelectedCue);
    connect(&_document, &SubtitleDocument::cuesInserted, this, &EditorArea::showSelectedCue);
    connect(&_document, &SubtitleDocument::cuesRemoved, this, &EditorArea::showSelectedCue);
    connect(&_document, &SubtitleDocument::cuesReplaced, this, &EditorArea::showSelectedCue);
    connect(&_document, &SubtitleDocument::identityChanged, this, &EditorArea::syncFromState);
    connect(&_style, &StyleSettings::styleChanged, this, &EditorArea::syncFromState);
    // The family is recorded before the first syncFromState. That call then only sets the header
    // and does not clear the measurements the delegate has just started with.
    _shownFontFamily = _style.style().fontFamily;
    syncFromState();
    showSelectedCue();
}

// An out-of-range `current` gives "No cue selected". With a count of 0, every index is out of
// range. Otherwise the label shows the cue's number from cueNumber and the total count.
QString EditorArea::selectedCueText(int current, int count)
{
    if (current < 0 || current >= count)
        return QStringLiteral("No cue selected");
    return QStringLiteral("Selected: cue %1 of %2 (the keys act on it)")
        .arg(SubtitleDocument::cueNumber(current))
        .arg(count);
}

void EditorArea::showSelectedCue()
{
    _selectedCue->setText(selectedCueText(_document.currentIndex(), _document.count()));
}

EditorArea::~EditorArea() = default;

// A new CueEditOps is built for each use. Its playhead reader returns nullopt while there is no
// player or the player is not initialized; otherwise it wraps positionUs() in a Duration.
CueEditOps EditorArea::cueEdits()
{
    return CueEditOps(_document, [this]() -> std::optional<Duration> {
        VideoPlayer* player = _player.player();
        if (!player || !player->isInitialized())
            return std::nullopt;
        return Duration(player->positionUs());
    });
}

void EditorArea::registerEditActions(ActionRegistry& actions)
{
    QUndoStack& stack = _document.undoStack();
    // The guard lets `name`, which stays connected to the undo stack, do nothing once the registry
    // has been deleted.
    QPointer<ActionRegistry> registry(&actions);
    // The stack is captured by reference, so the document's undo stack must outlive these
    // handlers.
    actions.setHandler(ActionId::Undo, this, [&stack] { stack.undo(); }, [&stack] { return stack.canUndo(); });
    actions.setHandler(ActionId::Redo, this, [&stack] { stack.redo(); }, [&stack] { return stack.canRedo(); });
    // The Edit menu names the step ("Undo Edit cue 5").
    auto name = [registry, &stack] {
        if (!registry)
            return;
        // When there is nothing to undo or redo, the label falls back to the bare word.
        // updateEnabled then re-checks every handler's enabled test.
        registry->setText(ActionId::Undo, stack.canUndo() ? QStringLiteral("Undo ") + stack.undoText() : QStringLiteral("Undo"));
        registry->setText(ActionId::Redo, stack.canRedo() ? QStringLiteral("Redo ") + stack.redoText() : QStringLiteral("Redo"));
        registry->updateEnabled();
    };
    connect(&stack, &QUndoStack::indexChanged, this, name);
    connect(&stack, &QUndoStack::cleanChanged, this, name);
    // Run once so the labels are right before the stack changes for the first time.
    name();

    actions.setHandler(ActionId::Save, this, [this] { startGuarded(saving().save()); });
    actions.setHandler(ActionId::SaveAs, this, [this] { startGuarded(saving().saveAs()); });

    // After the selected cue, or at the end when none is selected (as "Add SRT Line").
    actions.setHandler(ActionId::InsertCue, this, [this] { _addLine->click(); });

    // The cue-editing keys are enabled only while the document has at least one cue.
    auto hasCues = [this] { return !_document.isEmpty(); };
    using namespace std::chrono_literals;
    // Each entry maps an action to an edit. The handler calls cueEdits() only when it fires, so
    // the playhead is read at the moment the key is pressed.
    const std::pair<ActionId, std::function<void(CueEditOps)>> edits[] = {
        {ActionId::DeleteCue, [](CueEditOps ops) { ops.deleteCue(); }},
        {ActionId::SplitCue, [](CueEditOps ops) { ops.splitAtPlayhead(); }},
        {ActionId::MergeCue, [](CueEditOps ops) { ops.mergeWithNext(); }},
        {ActionId::SetStartToPlayhead, [](CueEditOps ops) { ops.setStartToPlayhead(); }},
        {ActionId::SetEndToPlayhead, [](CueEditOps ops) { ops.setEndToPlayhead(); }},
        {ActionId::NudgeStartEarlier, [](CueEditOps ops) { ops.nudgeStart(-CueEditOps::nudgeStep); }},
        {ActionId::NudgeStartLater, [](CueEditOps ops) { ops.nudgeStart(CueEditOps::nudgeStep); }},
        {ActionId::NudgeEndEarlier, [](CueEditOps ops) { ops.nudgeEnd(-CueEditOps::nudgeStep); }},
        {ActionId::NudgeEndLater, [](CueEditOps ops) { ops.nudgeEnd(CueEditOps::nudgeStep); }},
    };
    // `run = run` copies the std::function into each handler, so the handler does not depend on
    // the local table, which ends with this call.
    for (const auto& [id, run] : edits)
        actions.setHandler(id, this, [this, run = run] { run(cueEdits()); }, hasCues);
}

DocumentSaving EditorArea::saving()
{
    // The ASS style is derived from the current style at each save, so style changes made after
    // the area was built are included.
    return DocumentSaving(_document, *_parts.messages).withAssStyle(styleForAss(_style));
}

void EditorArea::syncFromState()
{
    // The header is rewritten only when the shown name differs.
    if (_header->text() != _document.shownName())
        _header->setText(_document.shownName());
    // Only a change of font family clears the measured row sizes and re-lays out the list; other
    // style changes leave them in place.
    if (_shownFontFamily != _style.style().fontFamily) {
        _shownFontFamily = _style.style().fontFamily;
        _delegate->forgetMeasurements();
        _list->doItemsLayout();
    }
}

void EditorArea::moveActiveRow(int delta)
{
    const int n = int(_document.cues().size());
    if (n == 0)
        return;
    // The move starts from the selected cue, else from the nearest cue, else from nowhere (-1).
    const int from = _document.currentIndex() >= 0 ? _document.currentIndex() : (_document.nearestIndex() >= 0 ? _document.nearestIndex() : -1);
    // With no starting cue, a positive delta picks the first cue and any other delta picks the
    // last. Otherwise the target is clamped: with 10 cues, index 8 plus 5 gives 9.
    const int to = from < 0 ? (delta > 0 ? 0 : n - 1) : std::clamp(from + delta, 0, n - 1);
    // The selection moves by seeking the video. No seek happens when the target is already
    // selected.
    if (to != _document.currentIndex())
        CueTracker(_document, _player).seekVideoToSubtitle(to);
}

void EditorArea::setRowWarning(std::function<QString(int row)> warning)
{
    _delegate->setRowWarning(std::move(warning));
    // The viewport is repainted so the new warnings show at once, without waiting for a row to
    // change.
    _list->viewport()->update();
}

void EditorArea::openEditor(int i)
{
    // Indexes outside 0..count-1 are ignored. The dialog gets a copy of the current extension and
    // font family.
    if (i < 0 || i >= _document.cues().size())
        return;
    auto* dialog = new EditSubtitleDialog(_parts, _style.style().fontFamily, i, this, _editExtension);
    dialog->open();
}

void EditorArea::showInsertSubtitleDialog(int p)
{
    auto* dialog = new InsertSubtitleDialog(_parts, _style.style().fontFamily, p, this);
    // No range check is done here; `p` is passed to the dialog as it is.
    dialog->open();
}

void EditorArea::openSubtitleFile()
{
    // startGuarded runs the coroutine, which is also reached from the header button and the
    // OpenSubtitles action.
    startGuarded(pickAndOpen());
}

QCoro::Task<void> EditorArea::pickAndOpen()
{
    // The guard detects whether the area was destroyed while the unsaved-changes question was
    // awaited.
    QPointer<EditorArea> self(this);
    // Unsaved work is settled before anything else is picked.
    if (_unsavedQuestion && !co_await saving().settleUnsavedChanges(*_unsavedQuestion))
        co_return;
    // Nothing is picked if the area is gone or the parts have no file intake.
    if (self && _parts.fileIntake)
        co_await _parts.fileIntake->pickAndOpen(FileKind::Subtitle);
}

void EditorArea::showHistorySheet()
{
    HistorySheet::showHistorySheet(this, _parts);
}

void EditorArea::showExportDialog()
{
    // Bound to the Export action in the constructor; the area itself shows no dialog.
    emit exportRequested();
}
