#pragma once
// Showing one pill report: the tray's tooltip and title and the "health" menu item.

#include "pill/pill_report.h"
#include "platform/platform.h"

namespace brisel::pill {

// Sets, in this order, the tooltip, the title ("⚠" with a problem, none without) and the health
// item's label; each change is applied on the UI thread before the next one starts. Failures are
// ignored: the next report tries again.
void apply_pill_report(platform::Tray& tray, platform::MenuItem& health_item,
                       const PillReport& report);

}  // namespace brisel::pill
