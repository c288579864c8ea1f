#include "document/core/SubtitleFileOpener.h"

#include "document/core/SubtitleDocumentOps.h"
#include "document/core/TextDecoding.h"
#include "platform/core/BackgroundTask.h"

#include <QCoro/QCoroFuture>
#include <QDebug>
#include <QStringList>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <memory>

namespace {
// How much of an open's progress reading and decoding the bytes is; parsing
// is the rest.
constexpr double kDecodeShare = 0.3;
// Of reading the text, what the bytes and their decoding take; the Burmese
// conversion takes the rest.
constexpr double kDecodedShare = 0.6;
// Progress is handed from the worker in thousandths.
constexpr int kProgressSteps = 1000;
}  // namespace

QCoro::Task<bool> SubtitleFileOpener::open(QString path, QString fileName)
{
    // Copies: this opener may be gone when the read comes back.
    const QPointer<SubtitleDocument> document = m_document;
    const QPointer<DocumentHistory> history = m_history;
    const QPointer<UserMessages> messages = m_messages;
    const QPointer<JobProgress> progress = m_progress;
    if (!document || !history || !messages)
        co_return false;

    // The worker touches only these two atomics: the progress object lives on
    // this thread and is read from it by a timer.
    auto stop = std::make_shared<std::atomic_bool>(false);
    auto done = std::make_shared<std::atomic_int>(0);
    QObject guard;
    QTimer poll;
    if (progress) {
        progress->start(openingStatus(fileName));
        QObject::connect(progress, &JobProgress::cancelRequested, &guard, [stop] { *stop = true; });
        QObject::connect(&poll, &QTimer::timeout, &guard, [progress, done] {
            if (progress)
                progress->setProgress(double(done->load()) / kProgressSteps);
        });
        poll.start(100);
    }
    const ReadProgress report = [stop, done](double fraction) {
        done->store(int(fraction * kProgressSteps));
        return !stop->load();
    };
    // A named future, not a temporary inside co_await (GCC 12 destroys those twice).
    const MyanmarTyping typing = m_typing;
    QFuture<Loaded> reading = runInBackground<Loaded>(QThreadPool::globalInstance(), [path, fileName, report, typing] {
        return load(path, fileName, report, typing);
    });
    Loaded loaded = co_await reading;
    poll.stop();
    if (progress)
        progress->finish();
    if (loaded.cancelled || !document || !history || !messages)
        co_return false;
    if (!loaded.text) {
        qWarning().noquote() << "Subtitle file read failed: " + loaded.error;
        messages->error(unreadableFileMessage(loaded.error));
        co_return false;
    }
    SubtitleDocumentOps(*document, *history, *messages).loadRead(std::move(loaded.read), fileName, path);
    history->recordText(loaded.text->text);
    if (!loaded.text->notice.isEmpty())
        messages->info(loaded.text->notice);
    co_return true;
}

SubtitleFileOpener::Loaded SubtitleFileOpener::load(const QString& path, const QString& fileName,
                                                    const ReadProgress& progress, MyanmarTyping typing)
{
    Loaded loaded;
    if (!progress(0)) {
        loaded.cancelled = true;
        return loaded;
    }
    loaded.text = readText(path, &loaded.error, [&progress](double fraction) {
        return progress(kDecodeShare * fraction);
    }, typing);
    if (!loaded.text)
        return loaded;
    const ReadProgress parsing = [&progress](double fraction) {
        return progress(kDecodeShare + (1 - kDecodeShare) * fraction);
    };
    if (!parsing(0)) {
        loaded.cancelled = true;
        return loaded;
    }
    loaded.read = readSubtitleDocument(loaded.text->text, fileName, parsing);
    loaded.cancelled = loaded.read.cancelled;
    return loaded;
}

std::optional<SubtitleFileOpener::Text> SubtitleFileOpener::readText(const QString& path, QString* error,
                                                                     const ReadProgress& progress, MyanmarTyping typing)
{
    const std::optional<DecodedText> decoded = TextDecoding::readFile(path, error);
    if (!decoded)
        return std::nullopt;
    if (progress)
        progress(kDecodedShare);
    const ZawgyiConversion burmese = ZawgyiDetector::toUnicode(decoded->text);
    QStringList notice;
    if (decoded->detected)
        notice << TextDecoding::detectionMessage(*decoded);
    if (burmese.convertedLines > 0)
        notice << ZawgyiDetector::conversionMessage(burmese.convertedLines);
    QString text = burmese.text;
    if (typing == MyanmarTyping::VisualOrder)
        text = moveAmbiguousMyanmarPreBase(text);
    return Text{text, decoded->encoding, burmese.encoding, notice.join(u' ')};
}
