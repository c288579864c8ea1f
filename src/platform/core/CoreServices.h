#pragma once
// registerCoreServices (Services.h) with the given preferences, for the
// commands that only read settings: the user's settings folder, which the
// default store makes private at once, is then never created.

#include "platform/core/Services.h"

#include <memory>

void registerCoreServices(std::shared_ptr<Preferences> preferences);
