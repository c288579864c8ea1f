/*
 * Opens video files and drives playback for the preview. openPicked is a coroutine: it shows a
 * modal busy dialog, sets loading messages on the PlayerSession, replaces the player and awaits
 * its initialisation, then starts playback and resets the subtitle selection; a failure becomes
 * one error message, and the dialog closes at the end. A CueTracker keeps the document's current
 * cue at the play head, updated on every player change and after the cues are replaced. The same
 * player signal keeps a wake lock held while a video plays. Taps, keys and the full-screen page
 * use togglePlayPause, seekBy, toggleVideoExpanded and closeFullscreen.
 */
#include "preview/VideoPlayback.h"

#include "platform/core/MessageWords.h"
#include "preview/core/CueTracker.h"
#include "preview/VideoArea.h"
#include "preview/core/SubtitleOverlayController.h"

#include <QCoro/QCoroSignal>
#include <QCoro/QCoroTimer>

#include <QCloseEvent>
#include <QDebug>
#include <QDialog>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

// A std::exception gives its what() text; any other thrown value gives "unknown error".
QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Modal, and closed only by the open that showed it (no Escape, no close button).
class BusyDialog : public QDialog {
public:
    BusyDialog(const QString& message, QWidget* parent) : QDialog(parent)
    {
        setObjectName(QStringLiteral("videoBusyDialog"));
        setWindowTitle(QStringLiteral("Loading video"));
        setModal(true);
        setWindowFlag(Qt::WindowCloseButtonHint, false);
        auto* layout = new QVBoxLayout(this);
        auto* bar = new QProgressBar(this);
        // A 0–0 range makes the bar an endless busy indicator.
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        auto* label = new QLabel(message, this);
        label->setObjectName(QStringLiteral("busyMessage"));
        label->setWordWrap(true);
        layout->addWidget(bar);
        layout->addWidget(label);
        setMinimumWidth(320);
    }
    void setMessage(const QString& message)
    {
        // The label is found by its object name, so the message can change while the dialog is
        // open.
        if (auto* label = findChild<QLabel*>(QStringLiteral("busyMessage")))
            label->setText(message);
    }
    void finish()
    {
        // Set before accepting so the gated reject and close below let this close through.
        _finishing = true;
        QDialog::accept();
    }
    // Escape calls reject, which does nothing until finish() has started.
    void reject() override
    {
        if (_finishing)
            QDialog::reject();
    }

protected:
    void closeEvent(QCloseEvent* event) override
    {
        // The window's close request is ignored unless finish() asked for it.
        if (_finishing)
            QDialog::closeEvent(event);
        else
            event->ignore();
    }

private:
    bool _finishing = false;
};

} // namespace

VideoPlayback::VideoPlayback(const PreviewParts& parts, QObject* parent) : QObject(parent), _parts(parts)
{
    setObjectName(QStringLiteral("videoPlayback"));
    // Cues loaded under a paused picture: the active cue is the one at the
    // play head, not the first of the file.
    _tracker.emplace(*parts.document, *parts.player);
    // After a replace the tracker forgets the last position and picks the cue at the current play
    // head again.
    connect(parts.document, &SubtitleDocument::cuesReplaced, this, [this] {
        if (_tracker)
            _tracker->forgetPosition();
        followPlayhead();
    });
}

void VideoPlayback::followPlayhead()
{
    VideoPlayer* player = _parts.alive() ? _parts.player->player() : nullptr;
    // Positions from a player that is not yet initialised are not used.
    if (player && player->isInitialized() && _tracker)
        _tracker->updateCurrentSubtitle(Duration(player->positionUs()));
}

void VideoPlayback::setHostWidget(QWidget* widget)
{
    // The top-level window of the given widget becomes the parent of the busy dialog and the
    // full-screen page.
    _host = widget ? widget->window() : nullptr;
}

QString VideoPlayback::openingMessage(const QString& fileName, qint64 sizeBytes)
{
    QString sizeText;
    // Sizes are shown in MiB with one decimal: 5,242,880 bytes gives " (5.0 MB)"; 0 bytes, as for
    // a missing file, adds nothing.
    if (sizeBytes >= 1)
        sizeText = QStringLiteral(" (%1 MB)").arg(double(sizeBytes) / 1048576.0, 0, 'f', 1);
    return QStringLiteral("Opening ") + fileName + sizeText + QStringLiteral(". Large videos may take a while...");
}

QCoro::Task<void> VideoPlayback::openVideoFile(QString path)
{
    co_await openPicked(path, QFileInfo(path).fileName());
}

QCoro::Task<void> VideoPlayback::openPicked(QString path, QString name)
{
    // After each co_await this object may be gone; self becomes null then, and parts is a copy
    // that stays usable.
    QPointer<VideoPlayback> self = this;
    const PreviewParts parts = _parts;
    if (!parts.alive())
        co_return;

    parts.player->setLoading(true, openingMessage(name, QFileInfo(path).size()));
    showBusyDialog(parts.player->loadingMessage());
    // Let the dialog reach the screen before the heavy work starts.
    co_await QCoro::sleepFor(std::chrono::milliseconds(1));
    co_await QCoro::sleepFor(std::chrono::milliseconds(busyDialogSettleMs));

    try {
        if (!self || !parts.alive())
            co_return;
        // The old player is dropped first, and the wake lock updated, before the new file is read.
        parts.player->setPlayer(nullptr);
        updateWakeLock();
        parts.player->setVideo(path, name);
        parts.player->setLoading(true, QStringLiteral("Reading video metadata..."));

        parts.player->setPlayer(Services::videoPlayers().create(path));
        // A QPointer, so a player deleted while initialising is seen after the await.
        QPointer<VideoPlayer> player = parts.player->player();
        co_await player->initialize();
        if (!self || !parts.alive() || !player)
            co_return;

        parts.player->setLoading(true, QStringLiteral("Starting playback..."));

        player->play();
        // Only now is the new player followed for the wake lock and the current cue.
        setupVideoListener();

        parts.document->setFileName(name);
        // The new video starts with no current or nearest cue and no selected subtitle.
        parts.document->setNearestIndex(-1);
        parts.document->setCurrentIndex(-1);
        if (_tracker)
            _tracker->forgetPosition();
        parts.style->setSubtitleSelected(false);
    } catch (...) {
        // Any failure while opening ends here, including one from initialize().
        const QString error = errorText(std::current_exception());
        qDebug().noquote() << QStringLiteral("Video open failed: ") + error;
        // One short message with the reason, so a file that is not a playable video never fails silently.
        if (parts.alive())
            parts.messages->error(QStringLiteral("Could not open the video %1: %2.")
                                      .arg(name, MessageWords::reasonForText(error)));
    }

    // Loading ends and the dialog closes after success or failure alike, but not once this object
    // is gone.
    if (self && parts.alive()) {
        parts.player->setLoading(false);
        closeBusyDialog();
    }
}

void VideoPlayback::showBusyDialog(const QString& message)
{
    // Only one busy dialog exists at a time.
    closeBusyDialog();
    auto* dialog = new BusyDialog(message, _host);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The dialog says how far the opening is ("Reading video metadata...").
    if (_parts.alive())
        connect(_parts.player, &PlayerSession::loadingChanged, dialog, [this, dialog] {
            // The text is updated only while loading with a non-empty message, so the end of
            // loading leaves the last text.
            if (_parts.alive() && _parts.player->isLoading() && !_parts.player->loadingMessage().isEmpty())
                dialog->setMessage(_parts.player->loadingMessage());
        });
    _busyDialog = dialog;
    dialog->show();
}

void VideoPlayback::closeBusyDialog()
{
    // The pointer is cleared before finish(), so a call made during the close finds no dialog.
    if (auto* dialog = static_cast<BusyDialog*>(_busyDialog.data())) {
        _busyDialog.clear();
        dialog->finish();
    }
}

void VideoPlayback::setupVideoListener()
{
    if (!_parts.alive() || !_parts.player->player())
        return;
    VideoPlayer* player = _parts.player->player();
    // The same player is not connected twice.
    if (_listened == player)
        return;
    // Only this object's connections to the previous player are removed.
    if (_listened)
        disconnect(_listened, nullptr, this, nullptr);
    _listened = player;
    connect(player, &VideoPlayer::changed, this, [this] {
        updateWakeLock();
        followPlayhead();
    });
    updateWakeLock();
}

void VideoPlayback::updateWakeLock()
{
    const bool playing = _parts.alive() && _parts.player->player() && _parts.player->player()->isPlaying();
    // The service is called only when playing changes.
    if (playing == _wakeLockHeld)
        return;
    try {
        if (playing)
            Services::wakeLock().acquire(QStringLiteral("Playing a video"));
        else
            Services::wakeLock().release();
        // The held flag follows playing even when the service throws, so a failing service is not
        // retried on every change.
        _wakeLockHeld = playing;
    } catch (...) {
        // Without a wake lock service the screen may simply go dark.
        _wakeLockHeld = playing;
    }
}

void VideoPlayback::handleVideoSurfaceTap()
{
    const PreviewParts& parts = _parts;
    if (!parts.alive())
        return;
    // While the subtitle is selected, a tap only deselects it; play and pause toggle only when
    // nothing is selected.
    if (parts.style->isSubtitleSelected()) {
        parts.style->setSubtitleSelected(false);
        return;
    }
    if (!parts.player->player())
        return;
    if (parts.player->player()->isPlaying())
        parts.player->player()->pause();
    else
        parts.player->player()->play();
}

void VideoPlayback::togglePlayPause()
{
    if (!_parts.alive() || !_parts.player->player())
        return;
    if (_parts.player->player()->isPlaying())
        _parts.player->player()->pause();
    else
        _parts.player->player()->play();
}

void VideoPlayback::seekBy(std::chrono::microseconds delta)
{
    if (!_parts.alive() || !_parts.player->player() || !_parts.player->player()->isInitialized())
        return;
    VideoPlayer& player = *_parts.player->player();
    // The target is clamped to the video: 3 s minus a 5 s step gives 0, and a negative duration
    // clamps the end to 0.
    const qint64 target = std::clamp<qint64>(player.positionUs() + delta.count(), 0,
                                             std::max<qint64>(0, player.durationUs()));
    player.seekTo(target);
}

QCoro::Task<void> VideoPlayback::toggleVideoExpanded()
{
    QPointer<VideoPlayback> self = this;
    // At most one page exists; a second call while one is open returns at once.
    if (!_parts.alive() || _fullscreenPage)
        co_return;
    QWidget* window = _host ? _host.data() : nullptr;
    auto* page = new FullscreenVideoPage(_parts, *this, window);
    _fullscreenPage = page;
    page->open();
    // The coroutine ends when the page's finish() emits fullscreenClosed.
    co_await qCoro(this, &VideoPlayback::fullscreenClosed);
}

void VideoPlayback::closeFullscreen()
{
    // Closing goes through the page, whose finish() restores the window and emits
    // fullscreenClosed.
    if (_fullscreenPage)
        _fullscreenPage->exit();
}
