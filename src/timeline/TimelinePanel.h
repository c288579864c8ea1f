#pragma once
// The timeline as it sits under the picture: the view over the document's
// cue list, a thin line that tells how reading the sound goes, and the
// wiring to the parts it works on. A drag or a nudge in the view becomes one
// undoable retime of the document; a click seeks the player; the play head
// follows the player; the selected cue is the document's current cue, so the
// list and the timeline always point at the same one. The waveform of a
// video is read (cache first) whenever another video opens.

#include "timeline/core/CueChecks.h"

#include <QWidget>

class QAbstractItemModel;
class QLabel;
class QProgressBar;
class QTimer;
class QToolButton;
class PlayerSession;
class SubtitleDocument;
class TimelineView;
class WaveformExtractor;
class WaveformPeaks;

class TimelinePanel : public QWidget {
    Q_OBJECT
public:
    // `cueModel`: the document's cue list model (CueRoles), shared with the list.
    TimelinePanel(SubtitleDocument& document, QAbstractItemModel* cueModel, PlayerSession& player,
                  QWidget* parent = nullptr);
    ~TimelinePanel() override;

    TimelineView* view() const { return m_view; }
    WaveformExtractor& extractor() const { return *m_extractor; }
    QLabel* statusLabel() const { return m_status; }

    void setLimits(const CueLimits& limits);

    // Moves the play head to the selected cue's start and plays it to its end.
    void playSelectedCue();
    // Selects the cue before or after the selected one and moves the play head there.
    void goToNeighbourCue(int delta);

signals:
    // A cue was double-clicked (or just inserted): the owner opens its editor.
    void editRequested(int row);

private:
    void attachPlayer();
    void followPlayer();
    void seek(qint64 ms);
    void insertCue(qint64 startMs, qint64 endMs);
    void videoChanged();
    void showProgress(double fraction);
    void showStatus(const QString& text);

    SubtitleDocument& m_document;
    PlayerSession& m_player;
    TimelineView* m_view = nullptr;
    QWidget* m_statusRow = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QToolButton* m_stop = nullptr;
    WaveformExtractor* m_extractor = nullptr;
    // Reads the play head while the video plays (the player tells only now and then).
    QTimer* m_ticker = nullptr;
    QObject* m_playerLink = nullptr;
    // While a cue is played on its own: where playback stops.
    qint64 m_stopAtMs = -1;
};
