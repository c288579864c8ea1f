#include "actions/core/ActionRegistry.h"

#include <QIcon>
#include <QShortcut>

ActionRegistry::ActionRegistry(QObject* parent) : QObject(parent)
{
    for (const ActionInfo& s : catalogue()) {
        auto* a = new QAction(this);
        a->setIconText(s.text);
        a->setToolTip(s.text);
        if (!s.iconName.isEmpty())
            a->setIcon(QIcon::fromTheme(s.iconName));
        a->setVisible(false);
        const ActionId id = s.id;
        connect(a, &QAction::triggered, this, [this, id] { trigger(id); });
        _actions.insert(id, a);
        setText(id, s.text);
    }
}

void ActionRegistry::setText(ActionId id, const QString& text)
{
    const ActionInfo& s = entry(id);
    const QKeySequence key = s.shortcut.isEmpty() ? s.keyHint : s.shortcut;
    const QString hint = key.toString(QKeySequence::NativeText);
    // A tab puts the key in the menu's shortcut column; the key itself is
    // bound once, by bindShortcuts, so menus never compete for it.
    _actions.value(id)->setText(hint.isEmpty() ? text : text + QLatin1Char('\t') + hint);
}

const QList<ActionInfo>& ActionRegistry::catalogue()
{
    using K = QKeySequence;
    static const QList<ActionInfo> all = {
        {ActionId::OpenVideo, MenuId::File, QStringLiteral("Select Video"), QStringLiteral("video-x-generic"),
         K(Qt::CTRL | Qt::SHIFT | Qt::Key_O), {}, {}},
        {ActionId::OpenSubtitles, MenuId::File, QStringLiteral("Open Subtitles"), QStringLiteral("document-open"),
         K(K::Open), {}, {}},
        {ActionId::Save, MenuId::File, QStringLiteral("Save"), QStringLiteral("document-save"), K(K::Save), {}, {}},
        {ActionId::SaveAs, MenuId::File, QStringLiteral("Save As"), QStringLiteral("document-save-as"),
         K(Qt::CTRL | Qt::SHIFT | Qt::Key_S), {}, {}},
        {ActionId::Export, MenuId::File, QStringLiteral("Export"), QStringLiteral("document-save"),
         K(Qt::CTRL | Qt::Key_E), {}, {}},
        {ActionId::History, MenuId::File, QStringLiteral("History"), QStringLiteral("document-open-recent"),
         K(Qt::CTRL | Qt::Key_H), {}, {}},
        {ActionId::Quit, MenuId::File, QStringLiteral("Quit"), QStringLiteral("application-exit"), K(K::Quit), {}, {}},
        {ActionId::Undo, MenuId::Edit, QStringLiteral("Undo"), QStringLiteral("edit-undo"), K(Qt::CTRL | Qt::Key_Z), {}, {}},
        {ActionId::Redo, MenuId::Edit, QStringLiteral("Redo"), QStringLiteral("edit-redo"),
         K(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), {}, K(Qt::CTRL | Qt::Key_Y)},
        {ActionId::DeleteCue, MenuId::Edit, QStringLiteral("Delete Cue"), QStringLiteral("edit-delete"),
         K(Qt::Key_Delete), {}, {}},
        {ActionId::SplitCue, MenuId::Edit, QStringLiteral("Split Cue at Play Head"), {}, K(Qt::CTRL | Qt::Key_B), {}, {}},
        {ActionId::MergeCue, MenuId::Edit, QStringLiteral("Merge with Next Cue"), {}, K(Qt::CTRL | Qt::Key_M), {}, {}},
        {ActionId::SetStartToPlayhead, MenuId::Edit, QStringLiteral("Set Start to Play Head"), {},
         K(Qt::CTRL | Qt::Key_BracketLeft), {}, {}},
        {ActionId::SetEndToPlayhead, MenuId::Edit, QStringLiteral("Set End to Play Head"), {},
         K(Qt::CTRL | Qt::Key_BracketRight), {}, {}},
        {ActionId::NudgeStartEarlier, MenuId::Edit, QStringLiteral("Start 100 ms Earlier"), {},
         K(Qt::ALT | Qt::Key_Left), {}, {}},
        {ActionId::NudgeStartLater, MenuId::Edit, QStringLiteral("Start 100 ms Later"), {}, K(Qt::ALT | Qt::Key_Right), {}, {}},
        {ActionId::NudgeEndEarlier, MenuId::Edit, QStringLiteral("End 100 ms Earlier"), {},
         K(Qt::ALT | Qt::SHIFT | Qt::Key_Left), {}, {}},
        {ActionId::NudgeEndLater, MenuId::Edit, QStringLiteral("End 100 ms Later"), {},
         K(Qt::ALT | Qt::SHIFT | Qt::Key_Right), {}, {}},
        // The edge picked on the timeline (or the whole cue, when its body was).
        {ActionId::NudgeSelectedEdgeEarlier, MenuId::Edit, QStringLiteral("Selected Edge 100 ms Earlier"), {},
         K(Qt::CTRL | Qt::SHIFT | Qt::Key_Left), {}, {}},
        {ActionId::NudgeSelectedEdgeLater, MenuId::Edit, QStringLiteral("Selected Edge 100 ms Later"), {},
         K(Qt::CTRL | Qt::SHIFT | Qt::Key_Right), {}, {}},
        {ActionId::Settings, MenuId::Edit, QStringLiteral("Settings"), QStringLiteral("preferences-system"),
         K(Qt::CTRL | Qt::Key_Comma), {}, {}},
        {ActionId::PlayPause, MenuId::Video, QStringLiteral("Play/Pause"), {}, {}, K(Qt::Key_Space), {}},
        {ActionId::SeekBackward, MenuId::Video, QStringLiteral("Back 5 Seconds"), {}, {}, K(Qt::Key_Left), {}},
        {ActionId::SeekForward, MenuId::Video, QStringLiteral("Forward 5 Seconds"), {}, {}, K(Qt::Key_Right), {}},
        {ActionId::PlaySelectedCue, MenuId::Video, QStringLiteral("Play Selected Cue"), {}, K(Qt::CTRL | Qt::Key_P), {}, {}},
        {ActionId::PreviousCue, MenuId::Video, QStringLiteral("Previous Cue"), {}, K(Qt::ALT | Qt::Key_Up), {}, {}},
        {ActionId::NextCue, MenuId::Video, QStringLiteral("Next Cue"), {}, K(Qt::ALT | Qt::Key_Down), {}, {}},
        {ActionId::FixOverlaps, MenuId::Subtitles, QStringLiteral("Fix Overlaps"), {}, {}, {}, {}},
        {ActionId::FixBurmeseCue, MenuId::Subtitles, QStringLiteral("Fix Burmese Text"), {}, {}, {}, {}},
        {ActionId::FixAllBurmese, MenuId::Subtitles, QStringLiteral("Fix All Burmese Text"), {}, {}, {}, {}},
        {ActionId::ShiftTimes, MenuId::Subtitles, QStringLiteral("Shift Times…"), {}, {}, {}, {}},
        {ActionId::StretchTimes, MenuId::Subtitles, QStringLiteral("Stretch Times…"), {}, {}, {}, {}},
        {ActionId::BatchTranslate, MenuId::Subtitles, QStringLiteral("Batch Translate"), {},
         K(Qt::CTRL | Qt::Key_T), {}, {}},
        {ActionId::Whisper, MenuId::Subtitles, QStringLiteral("Whisper"), {}, {}, {}, {}},
        {ActionId::VideoToSrt, MenuId::Tools, QStringLiteral("Video to SRT"), {}, {}, {}, {}},
        {ActionId::KeyboardShortcuts, MenuId::Help, QStringLiteral("Keyboard Shortcuts"), {}, K(K::HelpContents), {}, {}},
        {ActionId::ShowLog, MenuId::Help, QStringLiteral("Show Log"), QStringLiteral("text-x-generic"), {}, {}, {}},
        {ActionId::About, MenuId::Help, QStringLiteral("About"), QStringLiteral("help-about"), {}, {}, {}},
    };
    return all;
}

const ActionInfo& ActionRegistry::entry(ActionId id)
{
    for (const ActionInfo& s : catalogue())
        if (s.id == id)
            return s;
    Q_UNREACHABLE();
}

QString ActionRegistry::menuTitle(MenuId menu)
{
    switch (menu) {
    case MenuId::File: return QStringLiteral("&File");
    case MenuId::Edit: return QStringLiteral("&Edit");
    case MenuId::Video: return QStringLiteral("&Video");
    case MenuId::Subtitles: return QStringLiteral("&Subtitles");
    case MenuId::Tools: return QStringLiteral("&Tools");
    case MenuId::Help: return QStringLiteral("&Help");
    }
    return {};
}

QList<QAction*> ActionRegistry::actions(MenuId menu) const
{
    QList<QAction*> list;
    for (const ActionInfo& s : catalogue())
        if (s.menu == menu)
            list << _actions.value(s.id);
    return list;
}

QList<QAction*> ActionRegistry::allActions() const
{
    QList<QAction*> list;
    for (const ActionInfo& s : catalogue())
        list << _actions.value(s.id);
    return list;
}

void ActionRegistry::setHandler(ActionId id, std::function<void()> run, std::function<bool()> enabled)
{
    setHandler(id, nullptr, std::move(run), std::move(enabled));
}

void ActionRegistry::setHandler(ActionId id, QObject* owner, std::function<void()> run, std::function<bool()> enabled)
{
    const bool wired = bool(run);
    const quint64 generation = ++_generation;
    if (wired)
        _handlers.insert(id, Handler{std::move(run), std::move(enabled), generation});
    else
        _handlers.remove(id);
    // A handler that belongs to an object goes when the object goes (unless
    // another one replaced it meanwhile).
    if (wired && owner) {
        connect(owner, &QObject::destroyed, this, [this, id, generation] {
            const auto it = _handlers.constFind(id);
            if (it != _handlers.constEnd() && it->generation == generation)
                clearHandler(id);
        });
    }
    _actions.value(id)->setVisible(wired);
    updateEnabled();
    emit handlersChanged();
}

void ActionRegistry::trigger(ActionId id)
{
    const auto it = _handlers.constFind(id);
    if (it == _handlers.constEnd() || (it->enabled && !it->enabled()))
        return;
    // Copied: the handler may replace itself while it runs.
    const std::function<void()> run = it->run;
    run();
}

void ActionRegistry::updateEnabled()
{
    for (auto it = _handlers.cbegin(); it != _handlers.cend(); ++it)
        _actions.value(it.key())->setEnabled(!it->enabled || it->enabled());
}

void ActionRegistry::bindShortcuts(QObject* window)
{
    for (const ActionInfo& s : catalogue()) {
        for (const QKeySequence& key : {s.shortcut, s.otherShortcut}) {
            if (key.isEmpty())
                continue;
            auto* shortcut = new QShortcut(key, window);
            shortcut->setContext(Qt::WindowShortcut);
            const ActionId id = s.id;
            connect(shortcut, &QShortcut::activated, this, [this, id] { trigger(id); });
        }
    }
}

QStringList ActionRegistry::shortcutSummary() const
{
    QStringList lines;
    for (const ActionInfo& s : catalogue()) {
        const QKeySequence key = s.shortcut.isEmpty() ? s.keyHint : s.shortcut;
        if (!key.isEmpty() && hasHandler(s.id))
            lines << key.toString(QKeySequence::NativeText) + QStringLiteral("  ") + s.text;
    }
    return lines;
}
