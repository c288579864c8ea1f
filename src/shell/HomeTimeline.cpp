// The timeline under the picture: built over the editor's cue list model,
// its height remembered, double-click opening the editor's dialog.
#include "shell/HomeScreenParts.h"

#include "document/SubtitleListView.h"
#include "platform/core/PreferenceSchema.h"
#include "timeline/TimelinePanel.h"
#include "timeline/TimelineView.h"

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
}
