// The home screen's start-up and close, the files that come in and the
// messages it shows.
#include "shell/HomeScreen.h"
#include "shell/HomeScreenParts.h"
#include "shell/OpeningBar.h"

#include "platform/core/SettingsWrites.h"

#include <QMessageBox>

using namespace homescreen;

void HomeScreen::showExportDialog()
{
    // "MERGE VIDEO" runs the video export with the quality dialog over this window.
    QPointer<HomeScreen> self(this);
    TextExportOps exporter(_state->textExportParts(), [self]() -> QCoro::Task<void> {
        if (!self)
            co_return;
        co_await MergeExportOps(self->_state->exportParts(), self->_qualityChooser.get()).mergeVideoAndSubtitles();
    });
    ExportDialog::showExportDialog(this, std::move(exporter));
}

void HomeScreen::endForTermination()
{
    if (_terminating)
        return;
    _terminating = true;
    _closeApproved = true;
    _state->stopForTermination();
    closeAfterWorkStopped(0);
}

void HomeScreen::closeAfterWorkStopped(int waitedMs)
{
    // The jobs end their children and remove their files at their next step;
    // one that does not within the grace time is left to the process's end.
    constexpr int pollMs = 50;
    constexpr int graceMs = 5000;
    if (_state->workRunning() && waitedMs < graceMs) {
        QTimer::singleShot(pollMs, this, [this, waitedMs] { closeAfterWorkStopped(waitedMs + pollMs); });
        return;
    }
    if (QWidget* w = window())
        w->close();
}

QCoro::Task<void> HomeScreen::startUp()
{
    SettingsStore settings(*_state);
    settings.loadStoredSettings();
    settings.watchOverlaySettings();

    // After the next frame (see eventFilter).
    _startupAfterFirstFrame = true;
    _titleBar->update();

    co_await settings.loadApiKey();
}

bool HomeScreen::closeRequested(QEvent* event)
{
    if (keptOpenForUnsavedWork(event))
        return true;
    writeSettingsBeforeClosing();
    return false;
}

void HomeScreen::writeSettingsBeforeClosing()
{
    const PreferencesWrite last = SettingsStore(*_state).writeBeforeClosing();
    // Told even when the message bar said it already: these changes are now
    // lost. Not when the process was told to end: nobody may be there to answer.
    if (!last && !_terminating)
        QMessageBox::warning(window(), QStringLiteral("Settings not saved"), SettingsWrites::failedMessage(last.message));
}

bool HomeScreen::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == _watchedWindow && event->type() == QEvent::Close)
        return closeRequested(event);
    if (watched == _titleBar && event->type() == QEvent::Paint && std::exchange(_startupAfterFirstFrame, false)) {
        QPointer<HomeScreen> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self)
                startGuarded(self->finishStartupAfterFirstFrame());
        });
    }
    if (watched == _openingBar
        && (event->type() == QEvent::Show || event->type() == QEvent::Hide || event->type() == QEvent::Move))
        placeFloating();
    if (watched == _drawerPanel && event->type() == QEvent::KeyPress
        && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        closeDrawer();
        return true;
    }
    if (watched == _messageBar && event->type() == QEvent::MouseButtonPress) {
        _messageTimer->stop();
        _messageBar->hide();
        placeFloating();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<void> HomeScreen::finishStartupAfterFirstFrame()
{
    AppContext& s = *_state;

    // Older versions kept every document inside the preferences file: moved
    // to the recent documents once; the sheet shows them when it is done.
    startGuarded(s.history.migrateLegacy(Services::preferences().location()));

    if (s.style.style().fontFamily == fontCustom)
        startGuarded(loadCustomFontFromPath(s.style.customFontPath()));

    startGuarded(LogoImport(s.overlays, s.messages).loadLogoBytes());

    // A model file deleted since the last run: forget the path until the next
    // start (the stored preference stays).
    if (s.whisperModel.path() && !QFileInfo(*s.whisperModel.path()).isFile())
        s.whisperModel.setPath(std::nullopt);

    _startupFinished = true;
    emit startupFinishedChanged();
    // Only now: a file opened earlier could be overtaken by the steps above.
    handleIncomingFile();

    // Last, over a window that is already there.
    QPointer<HomeScreen> self(this);
    if (std::shared_ptr<RecoveryQuestion> question = _recoveryQuestion)
        co_await s.documentAutosave.offerRecovery(*question);
    if (self)
        updateWindowTitle();
}

void HomeScreen::handleIncomingFile()
{
    OpenFileChannel& channel = OpenFileChannel::instance();
    connect(&channel, &OpenFileChannel::methodCall, this, &HomeScreen::openIncomingFile);
    for (const auto& [method, argument] : channel.takePending())
        openIncomingFile(method, argument);
}

void HomeScreen::openIncomingFile(const QString& method, const QVariant& argument)
{
    if (method != QLatin1String("openFile"))
        return;
    startGuarded(_fileOpener->open(argument.toString()));
}

int HomeScreen::messageDuration(const QString& text, MessageKind kind)
{
    // About 15 characters a second of reading time on top of a glance.
    const int reading = 1500 + int(text.size()) * 65;
    const int least = kind == MessageKind::Error ? errorDurationMs : messageDurationMs;
    return std::clamp(reading, least, 20000);
}

void HomeScreen::showMsg(const QString& text, MessageKind kind)
{
    _messageBar->setText(text);
    _messageBar->setProperty("error", kind == MessageKind::Error);
    _messageBar->setStyleSheet(_messageBar->styleSheet());  // re-evaluate the property selector
    _messageBar->show();
    _messageTimer->start(messageDuration(text, kind));
    placeFloating();
}
