#include "timeline/TimelinePanel.h"

#include "document/core/SubtitleDocument.h"
#include "preview/core/PlayerSession.h"
#include "timeline/TimelineView.h"
#include "timeline/core/TimingEdits.h"
#include "timeline/core/WaveformExtractor.h"
#include "platform/core/Services.h"

#include <QAbstractItemModel>
#include <QPointer>
#include <QPushButton>
#include <QUndoStack>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
Duration fromMs(qint64 ms)
{
    return std::chrono::milliseconds(ms);
}

qint64 toMs(Duration d)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

// The play head is read this often while playing: one frame at 60 Hz.
constexpr int kTickMs = 16;
} // namespace

TimelinePanel::TimelinePanel(SubtitleDocument& document, QAbstractItemModel* cueModel, PlayerSession& player,
                             QWidget* parent)
    : QWidget(parent), m_document(document), m_player(player)
{
    setObjectName(QStringLiteral("timelinePanel"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_statusRow = new QWidget(this);
    m_statusRow->setObjectName(QStringLiteral("waveformStatus"));
    auto* row = new QHBoxLayout(m_statusRow);
    row->setContentsMargins(8, 2, 4, 2);
    row->setSpacing(8);
    m_status = new QLabel(m_statusRow);
    m_status->setObjectName(QStringLiteral("waveformStatusText"));
    m_status->setStyleSheet(QStringLiteral("color: rgba(255,255,255,180); font-size: 11px;"));
    row->addWidget(m_status, 1);
    m_progress = new QProgressBar(m_statusRow);
    m_progress->setObjectName(QStringLiteral("waveformProgress"));
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(120, 4);
    row->addWidget(m_progress);
    m_stop = new QToolButton(m_statusRow);
    m_stop->setObjectName(QStringLiteral("waveformStop"));
    m_stop->setText(tr("Stop"));
    m_stop->setAutoRaise(true);
    row->addWidget(m_stop);
    m_statusRow->hide();
    column->addWidget(m_statusRow);
    buildSyncRow();
    column->addWidget(m_syncRow);

    m_view = new TimelineView(this);
    m_view->setObjectName(QStringLiteral("timelineView"));
    m_view->setModel(cueModel);
    column->addWidget(m_view, 1);

    m_extractor = new WaveformExtractor(this);
    connect(m_extractor, &WaveformExtractor::progressChanged, this, &TimelinePanel::showProgress);
    connect(m_extractor, &WaveformExtractor::finished, this, [this](const WaveformPeaks& peaks) {
        m_view->setPeaks(peaks);
        m_statusRow->hide();
    });
    connect(m_extractor, &WaveformExtractor::failed, this, &TimelinePanel::showStatus);
    connect(m_extractor, &WaveformExtractor::cancelled, this, [this] { m_statusRow->hide(); });
    m_syncJob = new SyncJob(this);
    connect(m_syncJob, &SyncJob::progressChanged, this, &TimelinePanel::showSyncProgress);
    connect(m_syncJob, &SyncJob::finished, this, &TimelinePanel::syncFinished);
    connect(m_syncJob, &SyncJob::failed, this, &TimelinePanel::showStatus);
    connect(m_syncJob, &SyncJob::cancelled, this, [this] { m_statusRow->hide(); });
    connect(m_stop, &QToolButton::clicked, this, [this] {
        m_extractor->cancel();
        m_syncJob->cancel();
    });
    connect(m_view, &TimelineView::splitMoveRequested, this, &TimelinePanel::moveSplit);
    // A proposal is for the times it was fitted from: any other change drops it.
    connect(&m_document.undoStack(), &QUndoStack::indexChanged, this, [this] {
        if (m_sync && !m_applyingSync)
            discardSync();
    });

    // The view asks; the document and the player do.
    connect(m_view, &TimelineView::retimeRequested, this, [this](int row, qint64 startMs, qint64 endMs) {
        const int to = m_document.retimeCue(row, fromMs(startMs), fromMs(endMs));
        if (to >= 0)
            m_document.setCurrentIndex(to);
    });
    connect(m_view, &TimelineView::insertRequested, this, &TimelinePanel::insertCue);
    connect(m_view, &TimelineView::seekRequested, this, &TimelinePanel::seek);
    connect(m_view, &TimelineView::editRequested, this, &TimelinePanel::editRequested);

    // One selected cue for the list and the timeline.
    connect(m_view, &TimelineView::selectedRowChanged, this, [this](int row) {
        if (row >= 0 && m_document.contains(row))
            m_document.setCurrentIndex(row);
    });
    connect(&m_document, &SubtitleDocument::currentIndexChanged, this, [this](int row) {
        if (row < 0 || row == m_view->selectedRow() || !m_document.contains(row))
            return;
        m_view->setSelectedRow(row);
        if (!m_view->isPlaying())
            m_view->ensureVisible(toMs(m_document.cue(row).start), toMs(m_document.cue(row).end));
    });

    m_ticker = new QTimer(this);
    m_ticker->setInterval(kTickMs);
    connect(m_ticker, &QTimer::timeout, this, &TimelinePanel::followPlayer);
    connect(&m_player, &PlayerSession::playerChanged, this, &TimelinePanel::attachPlayer);
    connect(&m_player, &PlayerSession::videoChanged, this, &TimelinePanel::videoChanged);
    attachPlayer();
    videoChanged();
}

TimelinePanel::~TimelinePanel() = default;

void TimelinePanel::setLimits(const CueLimits& limits)
{
    m_view->setLimits(limits);
}

void TimelinePanel::attachPlayer()
{
    m_stopAtMs = -1;
    if (VideoPlayer* p = m_player.player())
        connect(p, &VideoPlayer::changed, this, &TimelinePanel::followPlayer, Qt::UniqueConnection);
    followPlayer();
}

void TimelinePanel::followPlayer()
{
    VideoPlayer* p = m_player.player();
    const bool ready = p && p->isInitialized();
    const bool playing = ready && p->isPlaying();
    if (ready) {
        const qint64 ms = p->positionUs() / 1000;
        m_view->setPlayhead(ms);
        if (m_stopAtMs >= 0 && playing && ms >= m_stopAtMs) {
            m_stopAtMs = -1;
            p->pause();
        }
    }
    if (!playing)
        m_stopAtMs = -1;
    m_view->setPlaying(playing);
    if (playing && !m_ticker->isActive())
        m_ticker->start();
    else if (!playing)
        m_ticker->stop();
}

void TimelinePanel::seek(qint64 ms)
{
    m_view->setPlayhead(ms);
    VideoPlayer* p = m_player.player();
    if (p && p->isInitialized())
        p->seekTo(ms * 1000);
}

void TimelinePanel::insertCue(qint64 startMs, qint64 endMs)
{
    SubtitleItem cue;
    cue.start = fromMs(startMs);
    cue.end = fromMs(endMs);
    const int row = m_document.insertCueByStart(m_document.count(), cue);
    m_document.setCurrentIndex(row);
    // A cue without words is of no use: its editor opens at once.
    emit editRequested(row);
}

void TimelinePanel::playSelectedCue()
{
    const int row = m_view->selectedRow() >= 0 ? m_view->selectedRow() : m_document.currentIndex();
    VideoPlayer* p = m_player.player();
    if (!m_document.contains(row) || !p || !p->isInitialized())
        return;
    const SubtitleItem& cue = m_document.cue(row);
    seek(toMs(cue.start));
    m_stopAtMs = toMs(cue.end);
    p->play();
    followPlayer();
}

void TimelinePanel::goToNeighbourCue(int delta)
{
    if (m_document.isEmpty())
        return;
    if (delta < 0)
        m_view->selectPreviousCue();
    else
        m_view->selectNextCue();
    const int row = m_view->selectedRow();
    if (m_document.contains(row))
        seek(toMs(m_document.cue(row).start));
}

void TimelinePanel::videoChanged()
{
    const QString path = m_player.videoPath().value_or(QString());
    if (path == m_extractor->videoPath() && !path.isEmpty())
        return;
    if (path.isEmpty()) {
        m_extractor->cancel();
        m_view->setPeaks({});
        m_statusRow->hide();
        return;
    }
    discardSync();
    // Another video: its sound replaces the last one's, read off the UI thread.
    m_view->setPeaks({});
    showProgress(0);
    m_extractor->start(path);
}

void TimelinePanel::showProgress(double fraction)
{
    m_status->setText(tr("Reading the sound… %1 %").arg(qRound(fraction * 100)));
    m_progress->setValue(int(fraction * 1000));
    m_progress->show();
    m_stop->show();
    m_statusRow->show();
}

void TimelinePanel::showStatus(const QString& text)
{
    m_status->setText(text);
    m_progress->hide();
    m_stop->hide();
    m_statusRow->show();
}

void TimelinePanel::showSyncProgress(double fraction)
{
    showProgress(fraction);
    m_status->setText(tr("Finding the speech… %1 %").arg(qRound(fraction * 100)));
}

void TimelinePanel::buildSyncRow()
{
    m_syncRow = new QWidget(this);
    m_syncRow->setObjectName(QStringLiteral("syncProposal"));
    m_syncRow->setStyleSheet(QStringLiteral("#syncProposal { background: #1f3a2c; }"));
    auto* row = new QHBoxLayout(m_syncRow);
    row->setContentsMargins(8, 3, 4, 3);
    row->setSpacing(8);
    m_syncSummary = new QLabel(m_syncRow);
    m_syncSummary->setObjectName(QStringLiteral("syncSummary"));
    m_syncSummary->setStyleSheet(QStringLiteral("color: #e6f4ea; font-size: 11px;"));
    m_syncSummary->setWordWrap(true);
    row->addWidget(m_syncSummary, 1);
    m_apply = new QPushButton(tr("Apply"), m_syncRow);
    m_apply->setObjectName(QStringLiteral("syncApply"));
    row->addWidget(m_apply);
    auto* discard = new QPushButton(tr("Discard"), m_syncRow);
    discard->setObjectName(QStringLiteral("syncDiscard"));
    row->addWidget(discard);
    connect(m_apply, &QPushButton::clicked, this, &TimelinePanel::applySync);
    connect(discard, &QPushButton::clicked, this, &TimelinePanel::discardSync);
    m_syncRow->hide();
}

void TimelinePanel::syncToSpeech()
{
    const QString path = m_player.videoPath().value_or(QString());
    if (path.isEmpty()) {
        showStatus(tr("Open the video first: the cues are fitted to its speech."));
        return;
    }
    startSync([this, path] { m_syncJob->startSpeech(path, m_syncTimes); });
}

void TimelinePanel::syncToReference(const QString& path)
{
    startSync([this, path] { m_syncJob->startReferenceFile(path, m_syncTimes); });
}

QCoro::Task<void> TimelinePanel::pickReferenceAndSync()
{
    QPointer<TimelinePanel> self(this);
    FilePickRequest request;
    request.kind = FilePickRequest::Kind::Subtitle;
    request.title = tr("Reference Subtitle");
    std::optional<PickedFile> picked;
    try {
        picked = co_await Services::filePicker().pickFile(request);
    } catch (const std::exception& e) {
        qWarning().noquote() << "File pick failed: " + QString::fromUtf8(e.what());
        co_return;
    }
    if (self && picked && !picked->path.isEmpty())
        syncToReference(picked->path);
}

void TimelinePanel::startSync(const std::function<void()>& start)
{
    discardSync();
    m_syncTimes = TimingEdits::timesOf(m_document);
    start();
    showSyncProgress(0);
}

void TimelinePanel::syncFinished(const SyncResult& result)
{
    m_statusRow->hide();
    if (m_syncTimes != TimingEdits::timesOf(m_document)) {
        showStatus(tr("The cues changed while the fit was found; nothing changed. Sync again."));
        return;
    }
    if (!result.proposal.isFitted()) {
        showStatus(result.proposal.summary());
        return;
    }
    m_sync = result;
    showSyncProposal();
}

void TimelinePanel::showSyncProposal()
{
    TimelineView::SyncOverlay overlay;
    const QList<CueTiming> proposed = SyncAlignment::apply(m_syncTimes, m_sync->proposal);
    overlay.proposed.assign(proposed.begin(), proposed.end());
    for (size_t i = 1; i < m_sync->proposal.parts.size(); ++i)
        overlay.splits.push_back(m_sync->proposal.parts[i].fromMs);
    m_view->setSyncOverlay(std::move(overlay));
    m_syncSummary->setText(m_sync->proposal.summary());
    m_syncRow->show();
}

bool TimelinePanel::applySync()
{
    if (!m_sync)
        return false;
    m_applyingSync = true;
    const bool changed = TimingEdits::applySync(m_document, m_sync->proposal);
    m_applyingSync = false;
    discardSync();
    return changed;
}

void TimelinePanel::discardSync()
{
    m_sync.reset();
    m_view->setSyncOverlay(std::nullopt);
    m_syncRow->hide();
}

void TimelinePanel::moveSplit(int index, qint64 ms)
{
    if (m_sync && SyncAlignment::moveSplit(m_sync->proposal, index + 1, ms, m_syncTimes, m_sync->activity))
        showSyncProposal();
}
