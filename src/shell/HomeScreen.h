#pragma once
// The application's only working screen. Owns the AppContext for the life
// of the application and builds its frame from it: the title bar with its
// actions, the body (video area and cue editor side by side or stacked), the
// floating "EXPORT" button, the export progress bar, the side drawer and the
// transient message bar.
//
// Other areas attach here: setVideoArea, setEditorArea and setDrawer fill the
// slots, setActionHandler wires a title-bar action or the export button. An
// action is shown once its handler is set (see installAreas()).

#include "actions/core/ActionRegistry.h"
#include "document/core/DocumentSaving.h"
#include "shell/core/AppContext.h"
#include "timeline/TimelinePanel.h"

#include <QCoro/QCoroTask>

#include <QHash>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QLabel;
class QMenu;
class QMenuBar;
class QProgressBar;
class OpeningBar;
class QPushButton;
class QSplitter;
class QTimer;
class QToolButton;
class QVBoxLayout;
class RainbowLiveText;


class HomeScreen : public QWidget {
    Q_OBJECT
public:
    explicit HomeScreen(QWidget* parent = nullptr);
    ~HomeScreen() override;

    AppContext& state() { return *_state; }

    // Window narrower than this: compact title bar.
    static constexpr int compactWidth = 720;
    // Body at least this wide: video and editor side by side.
    static constexpr int sideBySideWidth = 900;
    // How long a message stays on screen: at least this long, longer for long
    // texts; errors at least errorDurationMs (or until clicked away).
    static constexpr int messageDurationMs = 4000;
    static constexpr int errorDurationMs = 8000;
    static int messageDuration(const QString& text, MessageKind kind);

    // ---- slots for the other areas (the screen takes ownership)
    void setVideoArea(QWidget* area);
    void setEditorArea(QWidget* area);
    void setDrawer(QWidget* drawer);
    QWidget* videoArea() const { return _videoArea; }
    QWidget* editorArea() const { return _editorArea; }
    QWidget* drawer() const { return _drawer; }
    // The timeline under the picture (nullptr until installed).
    TimelinePanel* timeline() const { return _timeline; }
    // The split between the picture and the timeline.
    QSplitter* videoSplit() const { return _videoSplit; }

    // ---- actions (one registry: title bar, menus and shortcuts)
    ActionRegistry& actions() { return *_actions; }
    QMenuBar* menuBar() const { return _menuBar; }
    void setActionHandler(ActionId action, std::function<void()> handler);
    bool hasActionHandler(ActionId action) const;
    // What pressing the action does ("Batch Translate" first checks for cues).
    void triggerAction(ActionId action);
    static QString noSubtitlesMessage();

    // ---- layout
    bool isCompact() const;
    bool isSideBySide() const;
    void openDrawer();
    void closeDrawer();
    bool isDrawerOpen() const;
    // Open beside the body rather than over it (wide windows).
    bool isDrawerDocked() const;
    static constexpr int drawerWidth = 304;
    // The body keeps at least this width beside a docked drawer.
    static constexpr int dockedBodyMinWidth = 560;
    // The strip at the bottom of the editor kept free for the EXPORT button.
    static constexpr int exportButtonClearance = 72;

    // ---- parts of the frame (for the areas that attach and for tests)
    QWidget* titleBar() const { return _titleBar; }
    RainbowLiveText* title() const;
    QWidget* body() const { return _body; }
    QWidget* mergeBar() const { return _mergeBar; }
    QLabel* messageBar() const { return _messageBar; }
    QPushButton* exportButton() const { return _exportButton; }
    QToolButton* drawerButton() const { return _drawerButton; }
    // The wide title bar's button of an action (the compact bar's for
    // BatchTranslate when compact is true); nullptr for Export.
    QToolButton* actionButton(ActionId action, bool compact = false) const;
    QToolButton* moreButton() const { return _moreButton; }
    QToolButton* moreToolsButton() const { return _moreToolsButton; }
    QMenu* moreToolsMenu() const { return _moreToolsMenu; }
    QAction* moreToolsAction(ActionId action) const { return _actions->action(action); }

    // ---- start-up, incoming files, messages
    // Reads the stored settings into the state and arranges the after-first-
    // frame step; then reads the API key.
    QCoro::Task<void> startUp();
    // Runs once after the first frame: the history older versions kept in the
    // preferences moved out of them (off the UI thread), custom font, logo,
    // the check of the stored Whisper model path, the files that came in,
    // then the offer of unsaved work an earlier run left behind.
    QCoro::Task<void> finishStartupAfterFirstFrame();
    // Listens to the open-file channel ("openFile" with a file path).
    void handleIncomingFile();
    // Shows the text in the transient message bar at the bottom.
    void showMsg(const QString& text, MessageKind kind = MessageKind::Info);

    bool startupFinished() const { return _startupFinished; }

    // ---- unsaved work
    // Who is asked before unsaved changes would be dropped (closing the
    // window, opening another document); a dialog unless replaced.
    void setUnsavedChangesQuestion(std::unique_ptr<UnsavedChangesQuestion> question);
    // The window's title: the document's name, marked while it has unsaved changes.
    void updateWindowTitle();
    // Who is asked at start-up about documents an earlier run left unsaved; a
    // dialog unless replaced.
    void setRecoveryQuestion(std::shared_ptr<RecoveryQuestion> question) { _recoveryQuestion = std::move(question); }

signals:
    // After finishStartupAfterFirstFrame has run its steps.
    void startupFinishedChanged();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildFrame();
    void buildTitleBar(QVBoxLayout* root);
    void buildBody(QVBoxLayout* root);
    void buildExportBar(QVBoxLayout* root);
    void buildOverlays();
    void installAreas();
    // The timeline under the picture and its actions (HomeTimeline.cpp).
    void installTimeline(class EditorArea* editor);
    void installTimelineActions(TimelinePanel* panel);
    void refresh();
    void applyMode();
    void placeFloating();
    void placeDrawer();
    void openIncomingFile(const QString& method, const QVariant& argument);
    void buildMenuBar();
    void showKeyboardShortcuts();
    // The export dialog, with the video export behind "MERGE VIDEO".
    void showExportDialog();
    // The window's close: unsaved changes are settled first, then the
    // settings are written.
    bool closeRequested(QEvent* event);
    // True when the unsaved document keeps the window open (for now).
    bool keptOpenForUnsavedWork(QEvent* event);
    // The last settings write, waiting for the disk; a failure is told
    // before the window goes, which it still does.
    void writeSettingsBeforeClosing();
    QCoro::Task<void> saveThenClose();
    // SIGTERM or SIGINT: running work stops, the unsaved work stays in the
    // autosave for recovery, and the window closes without asking (the host
    // then ends the application).
    void endForTermination();
    void closeAfterWorkStopped(int waitedMs);

    AppContext* _state;
    class FileOpener* _fileOpener;

    QWidget* _titleBar = nullptr;
    QToolButton* _drawerButton = nullptr;
    RainbowLiveText* _titleWide = nullptr;
    RainbowLiveText* _titleCompact = nullptr;
    QWidget* _wideActions = nullptr;
    QWidget* _compactActions = nullptr;
    QHash<ActionId, QToolButton*> _wideButtons;
    QToolButton* _compactBatchButton = nullptr;
    QToolButton* _moreButton = nullptr;
    QMenu* _moreMenu = nullptr;
    QToolButton* _moreToolsButton = nullptr;
    QMenu* _moreToolsMenu = nullptr;
    ActionRegistry* _actions = nullptr;
    std::unique_ptr<class DialogQualityChooser> _qualityChooser;
    QMenuBar* _menuBar = nullptr;

    QWidget* _body = nullptr;
    QWidget* _videoColumn = nullptr;
    QSplitter* _videoSplit = nullptr;
    QPointer<TimelinePanel> _timeline;
    QWidget* _editorColumn = nullptr;
    QPointer<QWidget> _videoArea;
    QPointer<QWidget> _editorArea;

    QWidget* _mergeBar = nullptr;
    QLabel* _mergeStatus = nullptr;
    QLabel* _mergePercent = nullptr;
    QLabel* _mergeEta = nullptr;
    QProgressBar* _mergeProgress = nullptr;
    OpeningBar* _openingBar = nullptr;

    QPushButton* _exportButton = nullptr;
    QLabel* _messageBar = nullptr;
    QTimer* _messageTimer = nullptr;

    QWidget* _drawerOverlay = nullptr;
    QWidget* _drawerPanel = nullptr;
    QPointer<QWidget> _drawer;
    bool _drawerOpen = false;


    std::unique_ptr<UnsavedChangesQuestion> _unsavedQuestion;
    std::shared_ptr<RecoveryQuestion> _recoveryQuestion;
    QPointer<QWidget> _watchedWindow;
    bool _closeApproved = false;
    bool _terminating = false;

    bool _startupAfterFirstFrame = false;
    bool _startupFinished = false;

};
