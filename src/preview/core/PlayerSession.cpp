#include "preview/core/PlayerSession.h"

#include <utility>

PlayerSession::PlayerSession(QObject* parent) : QObject(parent) {}

PlayerSession::~PlayerSession()
{
    close();
}

void PlayerSession::setPlayer(std::unique_ptr<VideoPlayer> player)
{
    // The old player is let go before it is disposed: what it says while
    // closing must not be taken for the session's player.
    std::unique_ptr<VideoPlayer> old = std::exchange(m_player, std::move(player));
    if (old)
        old->dispose();
    emit playerChanged();
}

void PlayerSession::close()
{
    if (std::unique_ptr<VideoPlayer> old = std::move(m_player))
        old->dispose();
}

void PlayerSession::setVideo(const std::optional<QString>& path, const std::optional<QString>& name)
{
    if (path == m_videoPath && name == m_videoName)
        return;
    m_videoPath = path;
    m_videoName = name;
    emit videoChanged();
}

void PlayerSession::setLoading(bool loading, const QString& message)
{
    if (loading == m_loading && message == m_loadingMessage)
        return;
    m_loading = loading;
    m_loadingMessage = message;
    emit loadingChanged();
}

void PlayerSession::setMinimized(bool minimized)
{
    if (minimized == m_minimized)
        return;
    m_minimized = minimized;
    emit minimizedChanged(minimized);
}
