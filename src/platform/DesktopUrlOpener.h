#pragma once
// Opens web addresses in the user's browser through QDesktopServices. Only
// http and https addresses are opened; anything else is refused.

#include "platform/core/Services.h"

class DesktopUrlOpener final : public UrlOpener {
public:
    QCoro::Task<bool> open(QUrl url) override;
};
