#pragma once
// The long AI runs in progress: a transcription, the download of the local
// Whisper model, and a batch translation. Each says when it starts or ends
// and when its progress or status changes; Cancel is asked here and read by
// the run at its next step.

#include "platform/core/JobProgress.h"

#include <QObject>
#include <QString>

#include <optional>

// The local Whisper model: where it is and whether it is ready to use; its
// download is a JobProgress of its own.
class WhisperModelState : public QObject {
    Q_OBJECT
public:
    explicit WhisperModelState(QObject* parent = nullptr) : QObject(parent), m_download(this) {}

    const std::optional<QString>& path() const { return m_path; }
    bool isReady() const { return m_ready; }
    void setPath(const std::optional<QString>& path)
    {
        if (path == m_path)
            return;
        m_path = path;
        emit changed();
    }
    void setReady(bool ready)
    {
        if (ready == m_ready)
            return;
        m_ready = ready;
        emit changed();
    }
    JobProgress& download() { return m_download; }
    const JobProgress& download() const { return m_download; }

signals:
    void changed();

private:
    std::optional<QString> m_path;
    bool m_ready = false;
    JobProgress m_download;
};
