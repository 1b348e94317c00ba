#pragma once
// The update helper's request as the updater's settings, and back (tests describe the world they
// update in as settings and hand them to the helper).

#include "base/result.h"
#include "update/helper_protocol.h"
#include "update/updater.h"

namespace brisel::update {

// The settings of a request: its fields, with the updater's defaults for bounds left at 0.
UpdaterSettings updater_settings_of(const UpdateRequest& request);

// The request that carries these settings (an operation of `operation`, without an offer).
UpdateRequest request_of(const UpdaterSettings& settings,
                         HelperOperation operation = HelperOperation::check);

}  // namespace brisel::update
