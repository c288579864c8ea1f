#include "preview/core/PlayerSession.h"

PlayerSession::PlayerSession(QObject* parent) : QObject(parent) {}

PlayerSession::~PlayerSession()
{
    close();
}

void PlayerSession::setPlayer(std::unique_ptr<VideoPlayer> player)
{
    if (m_player)
        m_player->dispose();
    m_player = std::move(player);
    emit playerChanged();
}

void PlayerSession::close()
{
    if (!m_player)
        return;
    m_player->dispose();
    m_player.reset();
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
