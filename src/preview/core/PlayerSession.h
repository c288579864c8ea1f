#pragma once
// The opened video: its player, path and name, whether it is still loading
// (and what to tell meanwhile), and whether the picture is minimised.

#include "platform/core/Services.h"

#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class PlayerSession : public QObject {
    Q_OBJECT
public:
    explicit PlayerSession(QObject* parent = nullptr);
    ~PlayerSession() override;

    // The player of the opened video; nullptr when none is open.
    VideoPlayer* player() const { return m_player.get(); }
    // Takes the player of a newly opened video (nullptr closes it); the
    // previous one is disposed.
    void setPlayer(std::unique_ptr<VideoPlayer> player);
    // Disposes of the player (the window is closing).
    void close();

    const std::optional<QString>& videoPath() const { return m_videoPath; }
    const std::optional<QString>& videoName() const { return m_videoName; }
    void setVideo(const std::optional<QString>& path, const std::optional<QString>& name);
    static QString noVideoText() { return QStringLiteral("NO VIDEO SELECTED"); }
    QString shownVideoName() const { return m_videoName.value_or(noVideoText()); }

    bool isLoading() const { return m_loading; }
    const QString& loadingMessage() const { return m_loadingMessage; }
    void setLoading(bool loading, const QString& message = {});

    bool isMinimized() const { return m_minimized; }
    void setMinimized(bool minimized);

signals:
    void playerChanged();
    void videoChanged();
    void loadingChanged();
    void minimizedChanged(bool minimized);

private:
    std::unique_ptr<VideoPlayer> m_player;
    std::optional<QString> m_videoPath;
    std::optional<QString> m_videoName;
    bool m_loading = false;
    QString m_loadingMessage;
    bool m_minimized = false;
};
