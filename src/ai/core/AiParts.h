#pragma once
// The parts the AI runs read and change. Runs outlive waits on the network,
// so every part is held by a guarded pointer and checked after each wait.

#include "ai/core/AiJobs.h"
#include "ai/core/AiSettings.h"
#include "document/core/DocumentHistory.h"
#include "document/core/SubtitleDocument.h"
#include "platform/core/OutputFolder.h"
#include "platform/core/UserMessages.h"
#include "preview/core/PlayerSession.h"

#include <QCoro/QCoroTask>

#include <functional>

#include <QPointer>

struct AiParts {
    QPointer<SubtitleDocument> document;
    QPointer<DocumentHistory> history;
    QPointer<UserMessages> messages;
    QPointer<AiSettings> ai;
    QPointer<JobProgress> batch;
    QPointer<JobProgress> transcription;
    QPointer<WhisperModelState> whisperModel;
    QPointer<OutputFolder> outputFolder;
    QPointer<PlayerSession> player;
    // Lets the user pick a video when a transcription starts without one.
    std::function<QCoro::Task<void>()> pickVideo;

    bool alive() const
    {
        return document && history && messages && ai && batch && transcription && whisperModel && outputFolder && player;
    }
};
