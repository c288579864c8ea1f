// The timeline under the picture: built over the editor's cue list model,
// its height remembered, double-click opening the editor's dialog; its keys
// and the whole-file timing tools in the action registry; the timing checks'
// limits from the settings, with the list warning of the same cues.
#include "shell/HomeScreenParts.h"

#include "document/SubtitleListView.h"
#include "document/core/BurmeseChecks.h"
#include "platform/core/PreferenceSchema.h"
#include "timeline/TimelinePanel.h"
#include "timeline/TimelineView.h"
#include "timeline/TimingDialogs.h"
#include "timeline/core/TimingEdits.h"

namespace {

std::optional<PreferenceValues> preferenceValuesOrNull()
{
    try {
        return PreferenceValues(Services::preferences());
    } catch (const std::exception&) {
        return std::nullopt;  // a window built before the services (a test of its frame)
    }
}

// Gives the timeline its stored height once the split first has a size; the
// picture keeps at least 60 % of the column however tall the timeline was.
class TimelineHeightKeeper : public QObject {
public:
    TimelineHeightKeeper(QSplitter* split) : QObject(split), m_split(split)
    {
        split->installEventFilter(this);
        connect(split, &QSplitter::splitterMoved, this, [this] {
            if (std::optional<PreferenceValues> prefs = preferenceValuesOrNull(); prefs && m_split->count() == 2)
                prefs->setInteger(PreferenceKey::TimelineHeight, m_split->sizes().value(1));
        });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_split && event->type() == QEvent::Resize && !m_placed && m_split->count() == 2
            && m_split->height() > 0) {
            m_placed = true;
            const std::optional<PreferenceValues> prefs = preferenceValuesOrNull();
            const qint64 stored = prefs ? prefs->integer(PreferenceKey::TimelineHeight)
                                        : PreferenceSchema::entry(PreferenceKey::TimelineHeight).fallback.toLongLong();
            const int total = m_split->height() - m_split->handleWidth();
            const int timeline = std::min(int(stored), int(total * 0.4));
            m_split->setSizes({total - timeline, timeline});
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QSplitter* m_split;
    bool m_placed = false;
};

// The words a list row's title warns with.
QString warningFor(CueFlags flags, BurmeseIssues burmese)
{
    QStringList words;
    if (flags & CueFlag::Overlap)
        words << QStringLiteral("overlaps");
    if (flags & CueFlag::TooShort)
        words << QStringLiteral("too short");
    if (flags & CueFlag::TooLong)
        words << QStringLiteral("too long");
    if (flags & CueFlag::TooFast)
        words << QStringLiteral("too fast to read");
    if (flags & CueFlag::Burmese)
        words << BurmeseChecks::describe(burmese);
    return words.join(QStringLiteral(", "));
}

// A 100 ms step, as the other nudge keys take.
constexpr qint64 kNudgeMs = 100;

} // namespace

void HomeScreen::installTimeline(EditorArea* editor)
{
    auto* panel = new TimelinePanel(_state->document, editor->listModel(), _state->player, _videoSplit);
    _timeline = panel;
    _videoSplit->addWidget(panel);
    _videoSplit->setStretchFactor(_videoSplit->indexOf(panel), 0);
    panel->setMinimumHeight(panel->view()->minimumSizeHint().height());
    new TimelineHeightKeeper(_videoSplit);
    connect(panel, &TimelinePanel::editRequested, editor, &EditorArea::openEditor);

    // The checks: the limits set in the drawer, marked on both views.
    panel->setLimits(_state->cueLimits.limits());
    auto warning = [panel = QPointer<TimelinePanel>(panel)](int row) {
        return panel ? warningFor(panel->view()->flagsOf(row), panel->view()->burmeseIssuesOf(row)) : QString();
    };
    editor->setRowWarning(warning);
    connect(&_state->cueLimits, &CueLimitsSetting::limitsChanged, panel, [panel, editor, warning](const CueLimits& limits) {
        panel->setLimits(limits);
        editor->setRowWarning(warning);  // and the list is drawn again
    });
    installTimelineActions(panel);
}

void HomeScreen::installTimelineActions(TimelinePanel* panel)
{
    SubtitleDocument& document = _state->document;
    auto hasCues = [&document] { return !document.isEmpty(); };
    auto hasVideo = [this, &document] {
        return !document.isEmpty() && _state->player.player() && _state->player.player()->isInitialized();
    };
    auto hasSelection = [panel] { return panel->view()->selectedRow() >= 0; };
    _actions->setHandler(ActionId::PlaySelectedCue, panel, [panel] { panel->playSelectedCue(); }, hasVideo);
    _actions->setHandler(ActionId::PreviousCue, panel, [panel] { panel->goToNeighbourCue(-1); }, hasCues);
    _actions->setHandler(ActionId::NextCue, panel, [panel] { panel->goToNeighbourCue(1); }, hasCues);
    _actions->setHandler(ActionId::NudgeSelectedEdgeEarlier, panel, [panel] { panel->view()->nudgeSelectedEdge(-kNudgeMs); },
                         hasSelection);
    _actions->setHandler(ActionId::NudgeSelectedEdgeLater, panel, [panel] { panel->view()->nudgeSelectedEdge(kNudgeMs); },
                         hasSelection);
    _actions->setHandler(ActionId::FixOverlaps, panel, [this, &document] {
        const int fixed = TimingEdits::fixOverlaps(document);
        _state->messages.info(fixed == 0 ? QStringLiteral("No cues overlap.")
                              : fixed == 1 ? QStringLiteral("1 cue now ends where the next one starts.")
                                           : QStringLiteral("%1 cues now end where the next ones start.").arg(fixed));
    }, hasCues);
    // The Burmese check's fixes, each one undo step.
    const auto toldFixed = [this](int fixed) {
        _state->messages.info(fixed == 0 ? QStringLiteral("No Burmese text to fix.")
                              : fixed == 1 ? QStringLiteral("Fixed the Burmese text of 1 cue.")
                                           : QStringLiteral("Fixed the Burmese text of %1 cues.").arg(fixed));
    };
    _actions->setHandler(ActionId::FixBurmeseCue, panel, [&document, panel, toldFixed] {
        toldFixed(BurmeseChecks::fixCues(document, panel->view()->selectedRow()));
    }, [panel] {
        return panel->view()->flagsOf(panel->view()->selectedRow()).testFlag(CueFlag::Burmese);
    });
    _actions->setHandler(ActionId::FixAllBurmese, panel, [&document, toldFixed] {
        toldFixed(BurmeseChecks::fixCues(document));
    }, hasCues);
    _actions->setHandler(ActionId::ShiftTimes, panel, [this, &document, panel] {
        auto* dialog = new ShiftTimesDialog(document, panel->view()->selectedRow(), this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    }, hasCues);
    _actions->setHandler(ActionId::StretchTimes, panel, [this, &document] {
        auto* dialog = new StretchTimesDialog(document, this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->open();
    }, hasCues);
}
