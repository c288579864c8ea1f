#pragma once
// Well-known folders through QStandardPaths (XDG folders on Linux). The
// application's own folders live under <XDG data>/tessaly and are created when
// first asked for.

#include "platform/core/Services.h"

class StandardFolders final : public Folders {
public:
    QString temporary() const override;
    std::optional<QString> downloads() const override;
    QString documents() const override;
    QString applicationSupport() const override;
    QString applicationDocuments() const override;
};
