#pragma once
// The timeline as it sits under the picture: the view over the document's
// cue list, a thin line that tells how reading the sound goes, and the
// wiring to the parts it works on. A drag or a nudge in the view becomes one
// undoable retime of the document; a click seeks the player; the play head
// follows the player; the selected cue is the document's current cue, so the
// list and the timeline always point at the same one. The waveform of a
// video is read (cache first) whenever another video opens.

#include "timeline/core/CueChecks.h"
#include "timeline/core/SyncJob.h"

#include <QCoro/QCoroTask>
#include <QWidget>

#include <optional>

class QAbstractItemModel;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QToolButton;
class PlayerSession;
class SubtitleDocument;
class TimelineView;
class WaveformExtractor;
class WaveformPeaks;

// Sync to speech or to a reference subtitle runs here too: the fit is found
// off the UI thread, drawn over the waveform with a line saying what it is
// and how well it fits, its split points can be dragged, and Apply makes it
// one undo step. Any change to the document drops a proposal not applied.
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

    // Fits the cues onto the speech of the open video.
    void syncToSpeech();
    // Fits the cues onto the cues of a reference subtitle file.
    void syncToReference(const QString& path);
    // Asks for the reference file, then syncs to it.
    QCoro::Task<void> pickReferenceAndSync();
    SyncJob& syncJob() const { return *m_syncJob; }
    // The proposal shown, if any.
    const SyncProposal* syncProposal() const { return m_sync ? &m_sync->proposal : nullptr; }
    // Applies the shown proposal as one undo step; false when there is none.
    bool applySync();
    void discardSync();
    // Moves split `index` (0-based among the splits) to ms, of the cues' current times.
    void moveSplit(int index, qint64 ms);
    QWidget* syncRow() const { return m_syncRow; }
    QLabel* syncSummary() const { return m_syncSummary; }
    QPushButton* applyButton() const { return m_apply; }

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
    void showSyncProgress(double fraction);
    void buildSyncRow();
    void startSync(const std::function<void()>& start);
    void syncFinished(const SyncResult& result);
    void showSyncProposal();
    void showStatus(const QString& text);

    SubtitleDocument& m_document;
    PlayerSession& m_player;
    TimelineView* m_view = nullptr;
    QWidget* m_statusRow = nullptr;
    QLabel* m_status = nullptr;
    QProgressBar* m_progress = nullptr;
    QToolButton* m_stop = nullptr;
    WaveformExtractor* m_extractor = nullptr;
    SyncJob* m_syncJob = nullptr;
    QWidget* m_syncRow = nullptr;
    QLabel* m_syncSummary = nullptr;
    QPushButton* m_apply = nullptr;
    // The shown proposal, the speech it was fitted to, and the times it was
    // fitted from (a proposal for other times is never applied).
    std::optional<SyncResult> m_sync;
    QList<CueTiming> m_syncTimes;
    bool m_applyingSync = false;
    // Reads the play head while the video plays (the player tells only now and then).
    QTimer* m_ticker = nullptr;
    QObject* m_playerLink = nullptr;
    // While a cue is played on its own: where playback stops.
    qint64 m_stopAtMs = -1;
};
