#pragma once
// The parts the picture and everything drawn over it show or change, handed
// to the video band's widgets when they are made. Opening a video outlives
// waits, so each part is held by a guarded pointer.

#include "document/core/SubtitleDocument.h"
#include "platform/core/FileIntake.h"
#include "platform/core/UserMessages.h"
#include "preview/core/PlayerSession.h"
#include "preview/core/StyleSettings.h"
#include "preview/core/WatermarkLogoSettings.h"

#include <QPointer>

// Told when a drag or pinch of the subtitle box, watermark or logo ends, so
// the placement is stored once per gesture rather than on every move.
class PlacementCommits {
public:
    virtual ~PlacementCommits() = default;
    virtual void placementCommitted() = 0;
};

struct PreviewParts {
    QPointer<SubtitleDocument> document;
    QPointer<PlayerSession> player;
    QPointer<StyleSettings> style;
    QPointer<WatermarkLogoSettings> overlays;
    QPointer<UserMessages> messages;
    // Both may be null: then nothing is stored on release, and the empty
    // picture's button picks no file.
    PlacementCommits* placementCommits = nullptr;
    FileIntake* fileIntake = nullptr;

    bool alive() const { return document && player && style && overlays && messages; }

    void commitPlacement() const
    {
        if (alive() && placementCommits)
            placementCommits->placementCommitted();
    }

    // Connects `slot` to every change of what the picture shows: the cues and
    // the active one, the style, the watermark and logo, the video.
    template <typename Slot>
    void onPictureChanged(QObject* receiver, Slot slot) const
    {
        QObject::connect(document, &SubtitleDocument::cuesReplaced, receiver, slot);
        QObject::connect(document, &SubtitleDocument::cueChanged, receiver, slot);
        QObject::connect(document, &SubtitleDocument::cuesChanged, receiver, slot);
        QObject::connect(document, &SubtitleDocument::cuesInserted, receiver, slot);
        QObject::connect(document, &SubtitleDocument::cuesRemoved, receiver, slot);
        QObject::connect(document, &SubtitleDocument::currentIndexChanged, receiver, slot);
        QObject::connect(style, &StyleSettings::styleChanged, receiver, slot);
        QObject::connect(style, &StyleSettings::customFontChanged, receiver, slot);
        QObject::connect(style, &StyleSettings::subtitleSelectionChanged, receiver, slot);
        QObject::connect(overlays, &WatermarkLogoSettings::watermarkChanged, receiver, slot);
        QObject::connect(overlays, &WatermarkLogoSettings::logoChanged, receiver, slot);
        QObject::connect(overlays, &WatermarkLogoSettings::editTargetChanged, receiver, slot);
        QObject::connect(player, &PlayerSession::playerChanged, receiver, slot);
        QObject::connect(player, &PlayerSession::videoChanged, receiver, slot);
        QObject::connect(player, &PlayerSession::loadingChanged, receiver, slot);
        QObject::connect(player, &PlayerSession::minimizedChanged, receiver, slot);
    }
};
