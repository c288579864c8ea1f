#include "timeline/TimelinePanel.h"

#include "document/core/SubtitleDocument.h"
#include "preview/core/PlayerSession.h"
#include "timeline/TimelineView.h"
#include "timeline/core/WaveformExtractor.h"

#include <QAbstractItemModel>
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
    connect(m_stop, &QToolButton::clicked, m_extractor, &WaveformExtractor::cancel);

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
