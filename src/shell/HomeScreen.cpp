/*
 * Builds the home screen: a menu bar, a title bar with wide and compact sets of actions, the body
 * splitter with the video and editor columns, and the export and opening bars. The export button,
 * message bar and drawer float above it. The constructor creates the shared AppContext, the file
 * opener and the action registry, builds the frame and installs the areas. It then connects job,
 * player and document signals to refresh, which rebuilds button visibility, labels and the export
 * bar from that state and re-places the floating widgets. Actions run through the registry, with
 * some handlers wrapped in preconditions. A close with unsaved changes goes through
 * keptOpenForUnsavedWork, which can save first and close afterwards.
 */
#include "shell/HomeScreen.h"
#include "shell/OpeningBar.h"
#include "shell/HomeScreenParts.h"
#include "platform/core/TerminationSignals.h"

using namespace homescreen;

// The file opener is built from *_state, so it depends on _state being initialised before it.
HomeScreen::HomeScreen(QWidget* parent)
    : QWidget(parent),
      _state(new AppContext(this)),
      _fileOpener(new FileOpener(*_state, this)),
      _actions(new ActionRegistry(this)),
      _qualityChooser(std::make_unique<DialogQualityChooser>(this)),
      _unsavedQuestion(std::make_unique<UnsavedChangesDialog>(this)),
      _recoveryQuestion(std::make_shared<RecoveryDialog>(this))
{
    setObjectName(QStringLiteral("HomeScreen"));
    // FileOpener derives from FileIntake, so the context can hand incoming files to this opener.
    _state->fileIntake = _fileOpener;
    // The frame must exist first: installAreas fills _videoSplit, _editorColumn and the drawer
    // panel that buildFrame creates.
    buildFrame();
    installAreas();

    // The title bar and the export bar show the jobs and the video.
    for (JobProgress* job : {&_state->transcription, &_state->whisperModel.download()}) {
        connect(job, &JobProgress::runningChanged, this, &HomeScreen::refresh);
        connect(job, &JobProgress::progressChanged, this, &HomeScreen::refresh);
    }
    connect(&_state->exportJob, &ExportJob::runningChanged, this, &HomeScreen::refresh);
    connect(&_state->exportJob, &ExportJob::progressChanged, this, &HomeScreen::refresh);
    connect(&_state->whisperModel, &WhisperModelState::changed, this, &HomeScreen::refresh);
    connect(&_state->player, &PlayerSession::videoChanged, this, &HomeScreen::refresh);
    connect(&_state->player, &PlayerSession::loadingChanged, this, &HomeScreen::refresh);
    connect(&_state->document, &SubtitleDocument::cuesReplaced, this, &HomeScreen::refresh);
    connect(&_state->messages, &UserMessages::message, this, &HomeScreen::showMsg);
    connect(&_state->document, &SubtitleDocument::identityChanged, this, &HomeScreen::updateWindowTitle);
    connect(&_state->document.undoStack(), &QUndoStack::cleanChanged, this, &HomeScreen::updateWindowTitle);
    // Going through the setter is what gives the file opener its question; the editor already got
    // the same dialog in installAreas.
    setUnsavedChangesQuestion(std::move(_unsavedQuestion));
    connect(&TerminationSignals::instance(), &TerminationSignals::terminationRequested, this,
            &HomeScreen::endForTermination);

    // Not waited for; files given on the command line or by a second launch
    // open once it is done (see finishStartupAfterFirstFrame).
    startGuarded(startUp());
    // One refresh after all connections, so the frame matches the state before any signal fires.
    refresh();
}

HomeScreen::~HomeScreen()
{
    // The areas go first: they may still talk to the player while closing.
    delete _drawer.data();
    delete _timeline.data();
    delete _editorArea.data();
    delete _videoArea.data();
    _state->shutDown();
}

void HomeScreen::buildFrame()
{
    // Without auto-fill the black palette would not be painted behind the children.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    buildMenuBar();
    // setMenuBar puts the bar above all items of the layout rather than among them.
    root->setMenuBar(_menuBar);
    _actions->bindShortcuts(this);

    // The layout stacks the bars in call order: title bar, body, export bar, then opening bar. The
    // overlays come last because they sit outside the layout, and applyMode, called at their end,
    // needs the title bar's widgets.
    buildTitleBar(root);
    buildBody(root);
    buildExportBar(root);
    buildOverlays();
}

void HomeScreen::buildTitleBar(QVBoxLayout* root)
{
    // The title, the area actions and the "More" menus.
    // ---- title bar
    _titleBar = new QWidget(this);
    _titleBar->setObjectName(QStringLiteral("titleBar"));
    _titleBar->setAttribute(Qt::WA_StyledBackground, true);
    _titleBar->setStyleSheet(QStringLiteral("#titleBar { background: #121212; }"
                                            "#titleBar QToolButton { color: white; padding: 4px 6px; }"));
    _titleBar->setFixedHeight(56);
    _titleBar->installEventFilter(this);
    auto* bar = new QHBoxLayout(_titleBar);
    bar->setContentsMargins(4, 0, 8, 0);
    bar->setSpacing(0);

    _drawerButton = iconButton(QStringLiteral("menu"), QStringLiteral("Open settings"), _titleBar);
    _drawerButton->setObjectName(QStringLiteral("drawerButton"));
    _drawerButton->setFixedSize(48, 48);
    // The same button toggles the drawer either way.
    connect(_drawerButton, &QToolButton::clicked, this, [this] { _drawerOpen ? closeDrawer() : openDrawer(); });
    bar->addWidget(_drawerButton);

    // Two copies of the title at different sizes; applyMode shows one of them according to
    // isCompact.
    _titleWide = new RainbowLiveText(QStringLiteral("Tessaly"), 24, _titleBar);
    _titleCompact = new RainbowLiveText(QStringLiteral("Tessaly"), 18, _titleBar);
    bar->addWidget(_titleWide, 0, Qt::AlignVCenter);
    bar->addWidget(_titleCompact, 0, Qt::AlignVCenter);
    bar->addStretch(1);

    // Wide: Batch Translate, Video to SRT, Whisper, History, More > About.
    _wideActions = new QWidget(_titleBar);
    _wideActions->setObjectName(QStringLiteral("wideActions"));
    auto* wide = new QHBoxLayout(_wideActions);
    wide->setContentsMargins(0, 0, 0, 0);
    wide->setSpacing(2);
    // Each wide button fires its action through the registry and is recorded in _wideButtons,
    // where refresh and actionButton look it up by action.
    auto addWide = [&](ActionId action, QToolButton* b, const char* name) {
        b->setObjectName(QString::fromLatin1(name));
        connect(b, &QToolButton::clicked, this, [this, action] { triggerAction(action); });
        wide->addWidget(b);
        _wideButtons.insert(action, b);
    };
    addWide(ActionId::BatchTranslate, iconButton(QStringLiteral("translate"), QStringLiteral("Batch Translate"), _wideActions),
            "batchTranslateButton");
    addWide(ActionId::VideoToSrt, textButton(QStringLiteral("download"), QStringLiteral("Video to SRT"), _wideActions),
            "videoToSrtButton");
    addWide(ActionId::Whisper, textButton(QStringLiteral("waveform"), QStringLiteral("Whisper"), _wideActions),
            "whisperButton");
    addWide(ActionId::History, iconButton(QStringLiteral("history"), QStringLiteral("History"), _wideActions),
            "historyButton");
    _moreButton = iconButton(QStringLiteral("more"), QStringLiteral("More"), _wideActions);
    _moreButton->setObjectName(QStringLiteral("moreButton"));
    _moreButton->setPopupMode(QToolButton::InstantPopup);
    // In the wide set the More menu holds only About; the other tools have their own buttons.
    _moreMenu = new QMenu(_moreButton);
    _moreMenu->addAction(_actions->action(ActionId::About));
    _moreButton->setMenu(_moreMenu);
    _moreButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    wide->addWidget(_moreButton);
    bar->addWidget(_wideActions);

    // Compact: Batch Translate, then everything else under "More tools".
    _compactActions = new QWidget(_titleBar);
    _compactActions->setObjectName(QStringLiteral("compactActions"));
    auto* compact = new QHBoxLayout(_compactActions);
    compact->setContentsMargins(0, 0, 0, 0);
    compact->setSpacing(2);
    _compactBatchButton = iconButton(QStringLiteral("translate"), QStringLiteral("Batch Translate"), _compactActions);
    _compactBatchButton->setObjectName(QStringLiteral("compactBatchTranslateButton"));
    connect(_compactBatchButton, &QToolButton::clicked, this, [this] { triggerAction(ActionId::BatchTranslate); });
    compact->addWidget(_compactBatchButton);
    _moreToolsButton = iconButton(QStringLiteral("more"), QStringLiteral("More tools"), _compactActions);
    _moreToolsButton->setObjectName(QStringLiteral("moreToolsButton"));
    _moreToolsButton->setPopupMode(QToolButton::InstantPopup);
    _moreToolsButton->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
    _moreToolsMenu = new QMenu(_moreToolsButton);
    // The menu holds the registry's own actions, so their visibility decides whether refresh shows
    // the More tools button.
    for (ActionId a : {ActionId::VideoToSrt, ActionId::Whisper, ActionId::History, ActionId::About})
        _moreToolsMenu->addAction(_actions->action(a));
    _moreToolsButton->setMenu(_moreToolsMenu);
    compact->addWidget(_moreToolsButton);
    bar->addWidget(_compactActions);

    root->addWidget(_titleBar);

}

void HomeScreen::buildBody(QVBoxLayout* root)
{
    // The video column and the cue editor, side by side or stacked.
    // ---- body
    auto* body = new HomeBody(this);
    _body = body;
    _videoColumn = new QWidget(body->splitter());
    _videoColumn->setObjectName(QStringLiteral("videoSlot"));
    _videoColumn->setAutoFillBackground(true);
    QPalette black = _videoColumn->palette();
    black.setColor(QPalette::Window, Qt::black);
    _videoColumn->setPalette(black);
    // The picture first; panels that belong to it (the timeline) go below,
    // with a split the user can drag.
    auto* videoStack = new QVBoxLayout(_videoColumn);
    videoStack->setContentsMargins(0, 0, 0, 0);
    videoStack->setSpacing(0);
    // Vertical split inside the video column; setVideoArea inserts the picture at its first
    // position.
    _videoSplit = new QSplitter(Qt::Vertical, _videoColumn);
    _videoSplit->setObjectName(QStringLiteral("videoSplit"));
    _videoSplit->setChildrenCollapsible(false);
    _videoSplit->setHandleWidth(5);
    _videoSplit->setStyleSheet(QStringLiteral("#videoSplit::handle { background: #1E1E1E; }"
                                              "#videoSplit::handle:hover { background: #448AFF; }"));
    videoStack->addWidget(_videoSplit);
    _editorColumn = new QWidget(body->splitter());
    _editorColumn->setObjectName(QStringLiteral("editorSlot"));
    auto* editorStack = new QVBoxLayout(_editorColumn);
    editorStack->setContentsMargins(0, 0, 0, 0);
    // Stretch factors of 3 and 2 share extra splitter space between the columns; the initial split
    // itself comes from HomeBody's restoreShare.
    body->splitter()->addWidget(_videoColumn);
    body->splitter()->addWidget(_editorColumn);
    body->splitter()->setStretchFactor(0, 3);
    body->splitter()->setStretchFactor(1, 2);
    // With collapsing disabled on the splitter, these minimums keep both columns on screen at any
    // split.
    _videoColumn->setMinimumSize(160, 120);
    _editorColumn->setMinimumSize(200, 120);
    // Stretch 1 gives the body all vertical space left between the bars.
    root->addWidget(_body, 1);

}

void HomeScreen::buildExportBar(QVBoxLayout* root)
{
    // The video export's progress, time left and Cancel.
    // ---- export progress bar
    _mergeBar = new QWidget(this);
    _mergeBar->setObjectName(QStringLiteral("mergeBar"));
    _mergeBar->setAttribute(Qt::WA_StyledBackground, true);
    _mergeBar->setStyleSheet(QStringLiteral("#mergeBar { background: rgba(0, 0, 0, 222); }"
                                            "#mergeBar QLabel { color: white; }"
                                            "#mergeBar QLabel#mergeEta { color: rgba(255, 255, 255, 179); font-size: 11px; }"
                                            "#mergeBar QProgressBar { border: none; background: #333; max-height: 4px; }"
                                            "#mergeBar QProgressBar::chunk { background: #448AFF; }"
                                            "#mergeBar QPushButton#mergeCancel { color: #448AFF; background: transparent;"
                                            " border: 1px solid #448AFF; border-radius: 4px; padding: 3px 12px; }"));
    auto* merge = new QVBoxLayout(_mergeBar);
    merge->setContentsMargins(16, 10, 16, 12);
    merge->setSpacing(6);
    auto* mergeRow = new QHBoxLayout;
    mergeRow->setSpacing(10);
    auto* film = new QLabel(_mergeBar);
    film->setPixmap(glyph(QStringLiteral("movie"), AppTheme::blueAccent).pixmap(20, 20));
    mergeRow->addWidget(film);
    auto* status = new ElidedLabel(_mergeBar);
    status->setObjectName(QStringLiteral("mergeStatus"));
    _mergeStatus = status;
    mergeRow->addWidget(_mergeStatus, 1);
    _mergePercent = new QLabel(_mergeBar);
    _mergePercent->setObjectName(QStringLiteral("mergePercent"));
    QFont bold = _mergePercent->font();
    bold.setBold(true);
    _mergePercent->setFont(bold);
    mergeRow->addWidget(_mergePercent);
    auto* cancelMerge = new QPushButton(QStringLiteral("Cancel"), _mergeBar);
    cancelMerge->setObjectName(QStringLiteral("mergeCancel"));
    cancelMerge->setCursor(Qt::PointingHandCursor);
    // Cancel only asks the export job to stop; the bar hides when refresh sees the job no longer
    // running.
    connect(cancelMerge, &QPushButton::clicked, this, [this] { state().exportJob.cancel(); });
    mergeRow->addWidget(cancelMerge);
    merge->addLayout(mergeRow);
    _mergeEta = new QLabel(_mergeBar);
    _mergeEta->setObjectName(QStringLiteral("mergeEta"));
    merge->addWidget(_mergeEta);
    _mergeProgress = new QProgressBar(_mergeBar);
    _mergeProgress->setObjectName(QStringLiteral("mergeProgress"));
    _mergeProgress->setTextVisible(false);
    _mergeProgress->setFixedHeight(4);
    merge->addWidget(_mergeProgress);
    // Hidden until refresh finds the export job running.
    _mergeBar->hide();
    root->addWidget(_mergeBar);
    // Shows progress of the subtitle reading job held in the context's opening slot.
    _openingBar = new OpeningBar(state().opening, this);
    // What floats above the bottom edge moves with it (see eventFilter).
    _openingBar->installEventFilter(this);
    root->addWidget(_openingBar);

}

void HomeScreen::buildOverlays()
{
    // What floats above the body: the EXPORT button, the messages, the drawer.
    // ---- floating export button
    _exportButton = new QPushButton(glyph(QStringLiteral("save")), QStringLiteral("EXPORT"), this);
    _exportButton->setObjectName(QStringLiteral("exportButton"));
    _exportButton->setIconSize(QSize(20, 20));
    _exportButton->setCursor(Qt::PointingHandCursor);
    _exportButton->setFixedHeight(48);
    _exportButton->setStyleSheet(QStringLiteral(
        "#exportButton { background: #448AFF; color: white; border: none; border-radius: 24px;"
        " padding: 0 20px 0 16px; font-weight: bold; letter-spacing: 1px; }"
        "#exportButton:hover { background: #5C9BFF; } #exportButton:pressed { background: #2979FF; }"));
    connect(_exportButton, &QPushButton::clicked, this, [this] { triggerAction(ActionId::Export); });

    // ---- message bar
    _messageBar = new QLabel(this);
    _messageBar->setObjectName(QStringLiteral("messageBar"));
    _messageBar->setWordWrap(true);
    _messageBar->setStyleSheet(QStringLiteral(
        "#messageBar { background: #323232; color: white; padding: 14px 16px; }"
        "#messageBar[error=\"true\"] { background: #5C1F1F; }"));
    _messageBar->setToolTip(QStringLiteral("Click to dismiss"));
    _messageBar->installEventFilter(this);
    _messageBar->hide();
    // When the single-shot timer fires, the message hides and placeFloating moves the export
    // button back down.
    _messageTimer = new QTimer(this);
    _messageTimer->setSingleShot(true);
    connect(_messageTimer, &QTimer::timeout, this, [this] {
        _messageBar->hide();
        placeFloating();
    });

    // ---- side drawer (above everything, hidden until opened)
    _drawerOverlay = new DrawerOverlay(this, this);
    // The panel starts inside the overlay; placeDrawer moves it into the body when the window is
    // wide enough to dock it.
    _drawerPanel = new QWidget(_drawerOverlay);
    _drawerPanel->setObjectName(QStringLiteral("drawerPanel"));
    _drawerPanel->setAutoFillBackground(true);
    QPalette panel = _drawerPanel->palette();
    panel.setColor(QPalette::Window, Qt::black);
    _drawerPanel->setPalette(panel);
    // Strong focus lets openDrawer's setFocus land on the panel.
    _drawerPanel->setFocusPolicy(Qt::StrongFocus);
    _drawerPanel->installEventFilter(this);
    auto* panelLayout = new QVBoxLayout(_drawerPanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    _drawerOverlay->hide();

    // Shows either the wide or the compact title set for the current width.
    applyMode();
}


// Where the other areas attach. Each area adds its line here once its part
// is built: a slot filler or an action handler.
void HomeScreen::installAreas()
{
    // setVideoArea inserts the area into the video split.
    setVideoArea(new VideoArea(_state->previewParts(), videoPlaybackOf(*_state)));
    auto* editor = buildEditorArea(_state->documentParts(), _state->player, _state->style, _editorColumn, _actions);
    editor->setUnsavedChangesQuestion(_unsavedQuestion.get());
    connect(editor, &EditorArea::exportRequested, this, &HomeScreen::showExportDialog);
    // The edit dialog's "USE <provider>" button.
    editor->setEditDialogExtension([this](EditSubtitleDialog& dialog) { addAiTranslateButton(dialog, _state->aiParts()); });
    setEditorArea(editor);
    installTimeline(editor);
    // setDrawer adds the drawer to the panel's layout and refreshes, which shows the drawer
    // button.
    setDrawer(buildDrawer(*_state));

    // Each setActionHandler call also refreshes, so the title buttons follow the handlers set
    // here.
    setActionHandler(ActionId::BatchTranslate, [this] { showBatchTranslateDialog(_state->aiParts(), this); });
    setActionHandler(ActionId::VideoToSrt, [this] { showModelDownloader(_state->transcriptionParts(), this); });
    setActionHandler(ActionId::Whisper, [this] { startGuarded(runWhisperFromButton(_state->transcriptionParts(), this)); });
    setActionHandler(ActionId::History, [this] { HistorySheet::showHistorySheet(this, _state->documentParts()); });
    setActionHandler(ActionId::About, [this] { startGuarded(openAboutPage(*_state)); });
    setActionHandler(ActionId::Export, [this] { showExportDialog(); });

    VideoPlayback& playback = videoPlaybackOf(*_state);
    // Play, pause and seek stay disabled until the player exists and is initialised.
    auto hasVideo = [this] { return _state->player.player() && _state->player.player()->isInitialized(); };
    // The second lambda is the enable predicate: Open Video is disabled while a video loads.
    _actions->setHandler(ActionId::OpenVideo, [this] { startGuarded(_fileOpener->pickAndOpen(FileKind::Video)); },
                         [this] { return !_state->player.isLoading(); });
    _actions->setHandler(ActionId::PlayPause, [&playback] { playback.togglePlayPause(); }, hasVideo);
    // seekStep is converted to microseconds; the backward seek negates the same step.
    constexpr auto step = std::chrono::duration_cast<std::chrono::microseconds>(VideoPlayback::seekStep);
    _actions->setHandler(ActionId::SeekBackward, [&playback, step] { playback.seekBy(-step); }, hasVideo);
    _actions->setHandler(ActionId::SeekForward, [&playback, step] { playback.seekBy(step); }, hasVideo);
    _actions->setHandler(ActionId::Settings, [this] { openDrawer(); }, [this] { return bool(_drawer); });
    _actions->setHandler(ActionId::Quit, [this] { window()->close(); });
    _actions->setHandler(ActionId::KeyboardShortcuts, [this] { showKeyboardShortcuts(); });
    _actions->setHandler(ActionId::ShowLog, [this] {
        // An empty log path and a path that could not be opened give different error messages.
        const QString log = logFilePath();
        if (log.isEmpty() || !QDesktopServices::openUrl(QUrl::fromLocalFile(log)))
            _state->messages.error(log.isEmpty() ? QStringLiteral("No log file is being written.")
                                           : QStringLiteral("Could not open the log file %1.").arg(log));
    });
}

// ---------------------------------------------------------- unsaved work

void HomeScreen::setUnsavedChangesQuestion(std::unique_ptr<UnsavedChangesQuestion> question)
{
    // The screen owns the question; the opener and the editor get only raw pointers to it.
    _unsavedQuestion = std::move(question);
    _fileOpener->setUnsavedChangesQuestion(_unsavedQuestion.get());
    // qobject_cast yields null when no area is set or it is not an EditorArea, and then only the
    // opener gets the question.
    if (auto* editor = qobject_cast<EditorArea*>(_editorArea.data()))
        editor->setUnsavedChangesQuestion(_unsavedQuestion.get());
}

void HomeScreen::updateWindowTitle()
{
    QWidget* w = window();
    SubtitleDocument& document = _state->document;
    // "[*]" is where Qt puts the unsaved mark; before any document, the app's name alone.
    w->setWindowTitle(document.name() ? *document.name() + QStringLiteral("[*] \u2014 Tessaly") : QStringLiteral("Tessaly"));
    // Marked modified only when there is a named document whose undo stack is not clean.
    w->setWindowModified(document.name() && !document.undoStack().isClean());
}

void HomeScreen::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The window this screen ends up in: its close is watched and its title kept.
    if (_watchedWindow != window()) {
        if (_watchedWindow)
            _watchedWindow->removeEventFilter(this);
        _watchedWindow = window();
        _watchedWindow->installEventFilter(this);
    }
    updateWindowTitle();
}

// Returns true when the close must be stopped. An approved close, an unmodified document or no
// question lets it through without asking.
bool HomeScreen::keptOpenForUnsavedWork(QEvent* event)
{
    DocumentSaving saving(_state->document, _state->messages);
    if (_closeApproved || !saving.isModified() || !_unsavedQuestion)
        return false;
    switch (_unsavedQuestion->ask(_state->document.shownName())) {
    case UnsavedChoice::Discard:
        return false;
    case UnsavedChoice::Save:
        // The window closes once the file is written (Save As may ask where).
        startGuarded(saveThenClose());
        break;
    case UnsavedChoice::Cancel:
        break;
    }
    // Save and Cancel both keep the window open for now; Discard returned earlier, so the close
    // goes ahead.
    event->ignore();
    return true;
}

QCoro::Task<void> HomeScreen::saveThenClose()
{
    // The save can wait on dialogs, so the screen may be gone when it returns.
    QPointer<HomeScreen> self(this);
    const bool saved = co_await DocumentSaving(_state->document, _state->messages).save();
    if (!self || !saved)
        co_return;
    // Lets the next close pass keptOpenForUnsavedWork without asking again.
    _closeApproved = true;
    // The close is posted to the event loop, and the window is guarded in case it is destroyed
    // first.
    QTimer::singleShot(0, window(), [w = QPointer<QWidget>(window())] {
        if (w)
            w->close();
    });
}

// ---------------------------------------------------------------- slots

void HomeScreen::setVideoArea(QWidget* area)
{
    // Replacing an area hides the old one and deletes it later; passing the same area again only
    // reinserts it.
    if (_videoArea && _videoArea != area) {
        _videoArea->hide();
        _videoArea->deleteLater();
    }
    _videoArea = area;
    if (area) {
        // Inserting at the first position keeps the picture above whatever else the split holds.
        _videoSplit->insertWidget(0, area);
        _videoSplit->setStretchFactor(0, 1);
        area->show();
    }
}

void HomeScreen::setEditorArea(QWidget* area)
{
    if (_editorArea && _editorArea != area) {
        _editorArea->hide();
        _editorArea->deleteLater();
    }
    _editorArea = area;
    if (area) {
        area->setParent(_editorColumn);
        // Room under the list for the floating EXPORT button, so the last
        // row's edit and insert buttons can be reached.
        area->setContentsMargins(0, 0, 0, exportButtonClearance);
        _editorColumn->layout()->addWidget(area);
        area->show();
    }
}

// -------------------------------------------------------------- actions

void HomeScreen::setActionHandler(ActionId action, std::function<void()> handler)
{
    // An empty handler removes the action's handler.
    if (!handler) {
        _actions->clearHandler(action);
    } else if (action == ActionId::BatchTranslate) {
        // With no cues, Batch Translate shows a message instead of running the handler.
        _actions->setHandler(action, [this, handler] {
            if (_state->document.cues().isEmpty())
                _state->messages.info(noSubtitlesMessage());
            else
                handler();
        });
    } else if (action == ActionId::Whisper) {
        // The predicate disables Whisper while a transcription runs.
        _actions->setHandler(action, std::move(handler), [this] { return !_state->transcription.isRunning(); });
    } else {
        _actions->setHandler(action, std::move(handler));
    }
    refresh();
}

bool HomeScreen::hasActionHandler(ActionId action) const
{
    return _actions->hasHandler(action);
}

QString HomeScreen::noSubtitlesMessage()
{
    return QStringLiteral("Load subtitles first to translate them.");
}

void HomeScreen::triggerAction(ActionId action)
{
    _actions->trigger(action);
}

void HomeScreen::buildMenuBar()
{
    _menuBar = new QMenuBar(this);
    _menuBar->setObjectName(QStringLiteral("menuBar"));
    // Menus come in this fixed order, each filled with the registry's actions for it.
    for (MenuId menu : {MenuId::File, MenuId::Edit, MenuId::Video, MenuId::Subtitles, MenuId::Tools, MenuId::Help}) {
        QMenu* m = _menuBar->addMenu(ActionRegistry::menuTitle(menu));
        m->addActions(_actions->actions(menu));
    }
    // A menu whose actions are all unwired stays out of the bar.
    auto hideEmptyMenus = [this] {
        for (QAction* menuAction : _menuBar->actions()) {
            const QList<QAction*> items = menuAction->menu()->actions();
            menuAction->setVisible(std::any_of(items.begin(), items.end(), [](QAction* a) { return a->isVisible(); }));
        }
    };
    // Re-run whenever handlers change, since wiring an action can make its menu visible.
    connect(_actions, &ActionRegistry::handlersChanged, _menuBar, hideEmptyMenus);
    hideEmptyMenus();
}

void HomeScreen::showKeyboardShortcuts()
{
    // The summary lines joined by newlines, shown in a modal box.
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Keyboard Shortcuts"),
                    _actions->shortcutSummary().join(QLatin1Char('\n')), QMessageBox::Close, this);
    box.exec();
}

// --------------------------------------------------------------- layout

bool HomeScreen::isCompact() const
{
    return width() < compactWidth;
}

bool HomeScreen::isSideBySide() const
{
    return static_cast<const HomeBody*>(_body)->sideBySide();
}

RainbowLiveText* HomeScreen::title() const
{
    return isCompact() ? _titleCompact : _titleWide;
}

QToolButton* HomeScreen::actionButton(ActionId action, bool compact) const
{
    // The compact set has only a Batch Translate button, so any other action gives null.
    if (compact)
        return action == ActionId::BatchTranslate ? _compactBatchButton : nullptr;
    return _wideButtons.value(action);
}

void HomeScreen::applyMode()
{
    const bool compact = isCompact();
    _titleWide->setVisible(!compact);
    _titleCompact->setVisible(compact);
    _wideActions->setVisible(!compact);
    _compactActions->setVisible(compact);
}

void HomeScreen::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    applyMode();
    // The drawer is re-placed only while open, since closing it already hid the overlay.
    if (_drawerOpen)
        placeDrawer();
    placeFloating();
}

// The message bar sits at the bottom of the body, the export button above it
// at the bottom right.
void HomeScreen::placeFloating()
{
    // The bottom edge starts at the full height and moves up to the top of a visible export or
    // opening bar.
    int bottom = height();
    for (const QWidget* bar : {_mergeBar, static_cast<QWidget*>(_openingBar)}) {
        if (bar->isVisible())
            bottom = std::min(bottom, bar->geometry().top());
    }
    // With height 800, a visible export bar whose top is at 720 and no message, the button's
    // bottom lands at 704 and its top at 656. A 60-pixel message then fills 660 to 720 and pushes
    // the button's bottom up to 644.
    int fabBottom = bottom - 16;
    if (_messageBar->isVisible()) {
        const int h = _messageBar->heightForWidth(width());
        _messageBar->setGeometry(0, bottom - h, width(), h);
        _messageBar->raise();
        fabBottom = bottom - h - 16;
    }
    // At least 112 pixels wide even when the size hint is narrower, and always 48 high.
    const QSize fab(std::max(_exportButton->sizeHint().width(), 112), 48);
    _exportButton->setGeometry(width() - 16 - fab.width(), fabBottom - fab.height(), fab.width(), fab.height());
    _exportButton->raise();
    // The open drawer is raised again so the export button never covers it.
    if (_drawerOverlay->isVisible())
        _drawerOverlay->raise();
}

// Brings the frame up to date with the parts (on every refresh).
void HomeScreen::refresh()
{
    const AppContext& s = *_state;

    _drawerButton->setVisible(bool(_drawer));
    for (ActionId a : {ActionId::VideoToSrt, ActionId::Whisper, ActionId::History})
        _wideButtons.value(a)->setVisible(hasActionHandler(a));
    _moreButton->setVisible(hasActionHandler(ActionId::About));
    const QList<QAction*> tools = _moreToolsMenu->actions();
    _moreToolsButton->setVisible(std::any_of(tools.begin(), tools.end(), [](QAction* a) { return a->isVisible(); }));
    // Re-evaluates every enable predicate, such as the player and loading checks.
    _actions->updateEnabled();

    QToolButton* whisper = _wideButtons.value(ActionId::Whisper);
    // The button and the menu action get the same label, so both views agree.
    whisper->setText(whisperLabel(s));
    whisper->setEnabled(!s.transcription.isRunning());
    _actions->action(ActionId::Whisper)->setText(whisperLabel(s));
    // While a model download runs, the action shows its status.
    _wideButtons.value(ActionId::VideoToSrt)->setText(videoToSrtActionLabel(s.whisperModel, s.transcription));
    _actions->action(ActionId::VideoToSrt)->setText(videoToSrtActionLabel(s.whisperModel, s.transcription));

    _exportButton->setVisible(hasActionHandler(ActionId::Export));

    // Remembered so the layout is re-activated only when the bar's visibility flips.
    const bool wasMerging = _mergeBar->isVisible();
    if (s.exportJob.isRunning()) {
        static_cast<ElidedLabel*>(_mergeStatus)
            ->setFullText(s.exportJob.status().isEmpty() ? QStringLiteral("Merging...") : s.exportJob.status());
        // A progress of 0.427 shows "43%".
        _mergePercent->setText(QString::number(std::lround(s.exportJob.progress() * 100)) + QStringLiteral("%"));
        _mergeEta->setText(QStringLiteral("ETA: ") + s.exportJob.etaText());
        // Progress is shown in thousandths: 0.4275 gives 428. At exactly 0 or 1 the bar has no
        // known fraction, so a range of 0 to 0 makes Qt show a busy bar.
        if (s.exportJob.progress() > 0 && s.exportJob.progress() < 1) {
            _mergeProgress->setRange(0, 1000);
            _mergeProgress->setValue(int(std::lround(s.exportJob.progress() * 1000)));
        } else {
            _mergeProgress->setRange(0, 0);  // runs indeterminately
        }
    }
    _mergeBar->setVisible(s.exportJob.isRunning());
    // Activating the layout updates the bars' geometry before placeFloating reads their top edges.
    if (wasMerging != s.exportJob.isRunning() && layout())
        layout()->activate();
    placeFloating();
}

// ------------------------------------------------------ start-up and files
