#pragma once
// The long AI runs in progress: a transcription, the download of the local
// Whisper model, and a batch translation. Each says when it starts or ends
// and when its progress or status changes; Cancel is asked here and read by
// the run at its next step.

#include "platform/core/JobProgress.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <optional>
#include <utility>

// The one model file a download may install: anything else (another size,
// other bytes) is refused and never replaces the model.
struct WhisperModelFile {
    QString name;
    qint64 size = 0;
    QByteArray sha256;  // lower-case hex

    // whisper.cpp's multilingual tiny model, as published with the model
    // repository (Hugging Face ggerganov/whisper.cpp, ggml-tiny.bin).
    static WhisperModelFile tiny()
    {
        return {QStringLiteral("ggml-tiny.bin"), 77691713,
                QByteArrayLiteral("be07e048e1e599ad46341c8d2a135645097a538221678b7acdd1b1919c6e1b21")};
    }
};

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
    // The file the download expects; the tiny model unless set.
    const WhisperModelFile& expectedFile() const { return m_expectedFile; }
    void setExpectedFile(WhisperModelFile file) { m_expectedFile = std::move(file); }
    JobProgress& download() { return m_download; }
    const JobProgress& download() const { return m_download; }

signals:
    void changed();

private:
    std::optional<QString> m_path;
    bool m_ready = false;
    WhisperModelFile m_expectedFile = WhisperModelFile::tiny();
    JobProgress m_download;
};
