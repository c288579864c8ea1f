#pragma once
// The platform services the application reaches the operating system through.
// Each kind is a small interface; its Qt implementation is registered at
// start-up (see registerPlatformServices / _PluginRegistrant). Tests replace a
// service only where a person or the outside world would be (a file dialog, a
// remote host); everything else runs for real.

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QImage;
class QPainter;
class QRectF;
class QWidget;

// ---------------------------------------------------------------- file picker
struct PickedFile {
    QString path;
    QString name;           // file name without folder
    QByteArray bytes;       // filled only when the request asked for the bytes
};

struct FilePickRequest {
    enum class Kind { Any, Video, Subtitle, Image, Font, Custom };
    Kind kind = Kind::Any;
    QStringList extensions;  // without dots, for Kind::Custom (and to narrow the others)
    QString title;
    bool withBytes = false;
};

class FilePicker {
public:
    virtual ~FilePicker() = default;
    // One file; nullopt when the user cancels.
    virtual QCoro::Task<std::optional<PickedFile>> pickFile(FilePickRequest request) = 0;
    // One folder; nullopt when the user cancels.
    virtual QCoro::Task<std::optional<QString>> pickFolder(QString title) = 0;
    // Where to save a file; nullopt when the user cancels.
    virtual QCoro::Task<std::optional<QString>> pickSaveFile(QString title, QString suggestedName) {
        Q_UNUSED(title); Q_UNUSED(suggestedName); co_return std::nullopt;
    }
};

// ----------------------------------------------------------- preference store
// Whether the preferences reached the disk. On failure `message` names the
// file and the reason in the user's words, and `repeated` is set when the
// write before failed the same way (the user has heard of it already).
struct [[nodiscard]] PreferencesWrite {
    bool ok = true;
    QString message;
    bool repeated = false;

    explicit operator bool() const { return ok; }
};

class Preferences {
public:
    virtual ~Preferences() = default;
    virtual bool contains(const QString& key) const = 0;
    virtual std::optional<QString> getString(const QString& key) const = 0;
    virtual std::optional<qint64> getInt(const QString& key) const = 0;
    virtual std::optional<double> getDouble(const QString& key) const = 0;
    virtual std::optional<bool> getBool(const QString& key) const = 0;
    virtual void setString(const QString& key, const QString& value) = 0;
    virtual void setInt(const QString& key, qint64 value) = 0;
    virtual void setDouble(const QString& key, double value) = 0;
    virtual void setBool(const QString& key, bool value) = 0;
    virtual void remove(const QString& key) = 0;
    // Writes the changes; a failed write leaves the previous file as it was
    // and keeps the changes for the next write. Waits for the disk: for the
    // command line, tests and the last write before the window goes.
    virtual PreferencesWrite sync() = 0;
    // Asks for the changes to be written and returns without waiting for the
    // disk; the outcome goes to the write listener. A store that writes
    // quickly may write before it returns.
    virtual void syncInBackground() { heard(sync()); }
    // Hears the outcome of every write nobody waits for: the background
    // writes and the changes the store writes on its own. None by default.
    using WriteListener = std::function<void(const PreferencesWrite&)>;
    virtual void setWriteListener(WriteListener listener) { m_writeListener = std::move(listener); }
    // The file behind the store (for tests and the README).
    virtual QString location() const = 0;

protected:
    // Hands an outcome nobody waited for to the listener, in the store's thread.
    void heard(const PreferencesWrite& write) const
    {
        if (m_writeListener)
            m_writeListener(write);
    }

private:
    WriteListener m_writeListener;
};

// ----------------------------------------------------------- credential store
struct CredentialResult {
    bool ok = false;             // the store answered
    std::optional<QString> value;  // present when a value is stored
    QString error;               // why the store did not answer (never holds the secret)
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    virtual QCoro::Task<CredentialResult> read(QString key) = 0;
    virtual QCoro::Task<CredentialResult> write(QString key, QString value) = 0;
    virtual QCoro::Task<CredentialResult> remove(QString key) = 0;
};

// ---------------------------------------------------------------- URL opener
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    virtual QCoro::Task<bool> open(QUrl url) = 0;
};

// --------------------------------------------------------------- video player
// One player per opened file. Notifies through changed() on every change of
// position, duration, size, playing state, buffering or initialisation.
class VideoPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~VideoPlayer() override = default;
    virtual QString path() const = 0;
    // Resolves when the player knows its duration and size; throws std::runtime_error on failure.
    virtual QCoro::Task<void> initialize() = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seekTo(qint64 positionUs) = 0;
    virtual qint64 positionUs() const = 0;
    virtual qint64 durationUs() const = 0;
    virtual QSize pixelSize() const = 0;      // may be empty before initialisation
    virtual double aspectRatio() const = 0;   // width / height, 1.0 when unknown
    virtual bool isPlaying() const = 0;
    virtual bool isInitialized() const = 0;
    // Buffered ranges in microseconds (start, end).
    virtual QList<QPair<qint64, qint64>> bufferedRanges() const = 0;
    // The most recent frame (null image when none yet), at the size asked
    // for with setFrameSize().
    virtual QImage currentFrame() const = 0;
    // The size (device pixels) the picture is drawn at: frames are scaled to
    // it once, off the GUI thread. Empty: the video's own size.
    virtual void setFrameSize(QSize size) { Q_UNUSED(size) }
    virtual QSize frameSize() const { return {}; }
    virtual void dispose() = 0;
signals:
    // Position, state, duration or size changed; not sent for every frame.
    void changed();
    // A new currentFrame() is ready.
    void frameChanged();
};

class VideoPlayerFactory {
public:
    virtual ~VideoPlayerFactory() = default;
    virtual std::unique_ptr<VideoPlayer> create(const QString& path) = 0;
};

// ------------------------------------------------------------------ HTTP client
struct HttpResponse {
    int status = 0;              // 0 when no response arrived
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers;
    bool timedOut = false;
    QString error;               // network error text, empty when the exchange completed
};

struct MultipartField {
    QByteArray name;
    QByteArray value;
};

struct MultipartFile {
    QByteArray fieldName;        // e.g. "file"
    QString path;                // streamed from disk, never read whole
    QString fileName;
    QByteArray contentType = "application/octet-stream";
};

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;  // sent in this order

class HttpClient {
public:
    virtual ~HttpClient() = default;
    virtual QCoro::Task<HttpResponse> postJson(QUrl url, HttpHeaders headers, QByteArray body, int timeoutMs) = 0;
    virtual QCoro::Task<HttpResponse> postMultipart(QUrl url, HttpHeaders headers, QList<MultipartField> fields,
                                                    MultipartFile file, int timeoutMs) = 0;
    // Streams the body: onHeaders(status, announced length or -1) once, then
    // onChunk for every piece. Returns the final response (body left empty).
    virtual QCoro::Task<HttpResponse> getStream(QUrl url, std::function<void(int, qint64)> onHeaders,
                                                std::function<void(const QByteArray&)> onChunk, int timeoutMs) = 0;
};

// ------------------------------------------------------------- process runner
struct ProcessResult {
    bool started = false;
    int exitCode = -1;
    bool timedOut = false;
    bool crashed = false;
    bool cancelled = false;      // ended because cancelled() answered true
    QByteArray standardOutput;
    QByteArray standardError;
    QString error;
};

class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;
    // Full path of a program on PATH, or empty.
    virtual QString findExecutable(const QString& name) const = 0;
    // Runs a program without a shell. onStderrLine/onStdoutLine may be empty.
    // cancel: when set and it returns true (checked regularly), the process is ended.
    virtual QCoro::Task<ProcessResult> run(QString program, QStringList arguments, int timeoutMs,
                                           std::function<void(const QString&)> onOutputLine = {},
                                           std::function<bool()> cancelled = {}) = 0;
};

// --------------------------------------------------------------- FFmpeg runner
struct FfmpegUnavailable : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct FfmpegStatistics {
    double timeMs = 0;           // encoded media time
    double speed = 0;
    qint64 frame = 0;
};

struct FfmpegSessionResult {
    int returnCode = -1;
    QString allLogs;
};

class FfmpegRunner {
public:
    virtual ~FfmpegRunner() = default;
    // Runs ffmpeg with the argument list; throws FfmpegUnavailable when ffmpeg is not on PATH.
    virtual QCoro::Task<FfmpegSessionResult> executeAsync(QStringList arguments,
                                                          std::function<void(const QString&)> onLog,
                                                          std::function<void(const FfmpegStatistics&)> onStatistics,
                                                          std::function<void(const FfmpegSessionResult&)> onComplete) = 0;
    // Runs ffprobe on the file and returns its JSON; throws FfmpegUnavailable when ffprobe is missing.
    virtual QCoro::Task<QJsonObject> probeMedia(QString path) = 0;
};

// ---------------------------------------------------------- well-known folders
class Folders {
public:
    virtual ~Folders() = default;
    virtual QString temporary() const = 0;
    virtual std::optional<QString> downloads() const = 0;
    virtual QString documents() const = 0;
    virtual QString applicationSupport() const = 0;   // per-user, created on demand
    virtual QString applicationDocuments() const = 0; // per-user, created on demand
};

// ---------------------------------------------------------------- asset store
class AssetStore {
public:
    virtual ~AssetStore() = default;
    // name like "assets/fonts/Pyidaungsu.ttf"; throws std::runtime_error when missing.
    virtual QByteArray load(const QString& name) const = 0;
    // Absolute path of the asset on disk, or empty.
    virtual QString path(const QString& name) const = 0;
};

// ------------------------------------------------------------ screen wake lock
class WakeLock {
public:
    virtual ~WakeLock() = default;
    virtual void acquire(const QString& reason) = 0;  // nested calls are counted
    virtual void release() = 0;
    virtual bool held() const = 0;
};

// ------------------------------------------------------------------- registry
// Process-wide registry. Set once at start-up; tests may swap single services.
class Services {
public:
    static FilePicker& filePicker();
    static Preferences& preferences();
    static CredentialStore& credentials();
    static UrlOpener& urlOpener();
    static VideoPlayerFactory& videoPlayers();
    static HttpClient& http();
    static ProcessRunner& processes();
    static FfmpegRunner& ffmpeg();
    static Folders& folders();
    static AssetStore& assets();
    static WakeLock& wakeLock();

    static bool hasFilePicker();
    static bool hasVideoPlayers();
    static bool hasPreferences();
    static bool hasAssets();

    static void setFilePicker(std::shared_ptr<FilePicker> s);
    static void setPreferences(std::shared_ptr<Preferences> s);
    static void setCredentials(std::shared_ptr<CredentialStore> s);
    static void setUrlOpener(std::shared_ptr<UrlOpener> s);
    static void setVideoPlayers(std::shared_ptr<VideoPlayerFactory> s);
    static void setHttp(std::shared_ptr<HttpClient> s);
    static void setProcesses(std::shared_ptr<ProcessRunner> s);
    static void setFfmpeg(std::shared_ptr<FfmpegRunner> s);
    static void setFolders(std::shared_ptr<Folders> s);
    static void setAssets(std::shared_ptr<AssetStore> s);
    static void setWakeLock(std::shared_ptr<WakeLock> s);
};

// Registers the widget-free services (preferences, folders, assets, HTTP,
// processes, FFmpeg) with their Qt implementations. Widget-side services are
// registered by _PluginRegistrant (src/platform) and the host.
void registerCoreServices();
