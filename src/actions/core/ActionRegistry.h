#pragma once
// Every user action in one place: its id, text, icon, shortcut, the rule for
// when it is enabled and what it runs. Menus, the title bar and keyboard
// shortcuts are all built from here, so an action looks and behaves the same
// wherever it is reached. Areas register what an action runs when they are
// built; an action without a handler stays hidden.

#include <QAction>
#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

enum class ActionId {
    OpenVideo,
    OpenSubtitles,
    Save,
    SaveAs,
    Export,
    History,
    Quit,
    Undo,
    Redo,
    DeleteCue,
    SplitCue,
    MergeCue,
    SetStartToPlayhead,
    SetEndToPlayhead,
    NudgeStartEarlier,
    NudgeStartLater,
    NudgeEndEarlier,
    NudgeEndLater,
    NudgeSelectedEdgeEarlier,
    NudgeSelectedEdgeLater,
    FixOverlaps,
    FixBurmeseCue,
    FixAllBurmese,
    ShiftTimes,
    StretchTimes,
    Settings,
    PlayPause,
    SeekBackward,
    SeekForward,
    PlaySelectedCue,
    PreviousCue,
    NextCue,
    BatchTranslate,
    Whisper,
    VideoToSrt,
    KeyboardShortcuts,
    ShowLog,
    About,
};

enum class MenuId { File, Edit, Video, Subtitles, Tools, Help };

struct ActionInfo {
    ActionId id;
    MenuId menu;
    QString text;
    QString iconName;          // theme icon name, empty for none
    QKeySequence shortcut;     // bound in the window (see bindShortcuts)
    QKeySequence keyHint;      // only shown: the key is handled where it applies
    QKeySequence otherShortcut;  // a second key bound to the same action
};

class ActionRegistry : public QObject {
    Q_OBJECT
public:
    explicit ActionRegistry(QObject* parent = nullptr);

    // Every action once, in menu order.
    static const QList<ActionInfo>& catalogue();
    static const ActionInfo& entry(ActionId id);
    static QString menuTitle(MenuId menu);

    QAction* action(ActionId id) const { return _actions.value(id); }
    // The action's words (the menus keep its key beside them).
    void setText(ActionId id, const QString& text);
    QList<QAction*> actions(MenuId menu) const;
    QList<QAction*> allActions() const;

    // What the action runs, and when it may run (always, without a rule).
    void setHandler(ActionId id, std::function<void()> run, std::function<bool()> enabled = {});
    // The same, for a handler that works on `owner`: it is removed when
    // `owner` is destroyed.
    void setHandler(ActionId id, QObject* owner, std::function<void()> run, std::function<bool()> enabled = {});
    void clearHandler(ActionId id) { setHandler(id, std::function<void()>()); }
    bool hasHandler(ActionId id) const { return _handlers.contains(id); }
    // Runs the action when it has a handler and its rule allows it.
    void trigger(ActionId id);
    // Re-reads every enabled rule (after the state they look at changed).
    void updateEnabled();

    // Makes the shortcuts work anywhere in `window`'s window. The menus show
    // each key beside its action.
    void bindShortcuts(QObject* window);

    // "Ctrl+O  Open Subtitles…" lines for the keyboard help, in menu order.
    QStringList shortcutSummary() const;

signals:
    void handlersChanged();

private:
    struct Handler {
        std::function<void()> run;
        std::function<bool()> enabled;
        quint64 generation = 0;
    };
    quint64 _generation = 0;
    QHash<ActionId, QAction*> _actions;
    QHash<ActionId, Handler> _handlers;
};
