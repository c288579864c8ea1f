#include "platform/core/Services.h"

#include <stdexcept>

namespace {
struct Registry {
    std::shared_ptr<FilePicker> filePicker;
    std::shared_ptr<Preferences> preferences;
    std::shared_ptr<CredentialStore> credentials;
    std::shared_ptr<UrlOpener> urlOpener;
    std::shared_ptr<VideoPlayerFactory> videoPlayers;
    std::shared_ptr<HttpClient> http;
    std::shared_ptr<ProcessRunner> processes;
    std::shared_ptr<FfmpegRunner> ffmpeg;
    std::shared_ptr<Folders> folders;
    std::shared_ptr<AssetStore> assets;
    std::shared_ptr<WakeLock> wakeLock;
};

Registry& registry()
{
    static Registry r;
    return r;
}

template <typename T>
T& need(const std::shared_ptr<T>& p, const char* what)
{
    if (!p)
        throw std::logic_error(std::string("platform service not registered: ") + what);
    return *p;
}
} // namespace

FilePicker& Services::filePicker() { return need(registry().filePicker, "file picker"); }
Preferences& Services::preferences() { return need(registry().preferences, "preferences"); }
CredentialStore& Services::credentials() { return need(registry().credentials, "credential store"); }
UrlOpener& Services::urlOpener() { return need(registry().urlOpener, "URL opener"); }
VideoPlayerFactory& Services::videoPlayers() { return need(registry().videoPlayers, "video player"); }
HttpClient& Services::http() { return need(registry().http, "HTTP client"); }
ProcessRunner& Services::processes() { return need(registry().processes, "process runner"); }
FfmpegRunner& Services::ffmpeg() { return need(registry().ffmpeg, "FFmpeg runner"); }
Folders& Services::folders() { return need(registry().folders, "folders"); }
AssetStore& Services::assets() { return need(registry().assets, "asset store"); }
WakeLock& Services::wakeLock() { return need(registry().wakeLock, "wake lock"); }

bool Services::hasFilePicker() { return bool(registry().filePicker); }
bool Services::hasVideoPlayers() { return bool(registry().videoPlayers); }
bool Services::hasPreferences() { return bool(registry().preferences); }
bool Services::hasAssets() { return bool(registry().assets); }

void Services::setFilePicker(std::shared_ptr<FilePicker> s) { registry().filePicker = std::move(s); }
void Services::setPreferences(std::shared_ptr<Preferences> s) { registry().preferences = std::move(s); }
void Services::setCredentials(std::shared_ptr<CredentialStore> s) { registry().credentials = std::move(s); }
void Services::setUrlOpener(std::shared_ptr<UrlOpener> s) { registry().urlOpener = std::move(s); }
void Services::setVideoPlayers(std::shared_ptr<VideoPlayerFactory> s) { registry().videoPlayers = std::move(s); }
void Services::setHttp(std::shared_ptr<HttpClient> s) { registry().http = std::move(s); }
void Services::setProcesses(std::shared_ptr<ProcessRunner> s) { registry().processes = std::move(s); }
void Services::setFfmpeg(std::shared_ptr<FfmpegRunner> s) { registry().ffmpeg = std::move(s); }
void Services::setFolders(std::shared_ptr<Folders> s) { registry().folders = std::move(s); }
void Services::setAssets(std::shared_ptr<AssetStore> s) { registry().assets = std::move(s); }
void Services::setWakeLock(std::shared_ptr<WakeLock> s) { registry().wakeLock = std::move(s); }
