/*
 * Writes one pill report to the tray icon and the health menu item, and drops the result of each
 * call.
 */
#include "pill/pill_apply.h"

namespace brisel::pill {

void apply_pill_report(platform::Tray& tray, platform::MenuItem& health_item,
                       const PillReport& report) {
  (void)tray.set_tooltip(report.text);
  (void)tray.set_title(report.problem ? std::optional<std::string>("⚠") : std::nullopt);
  std::string health = "Health: all good";
  // One label, one message: a report with both a problem and restart_needed shows only the
  // problem.
  if (report.problem) {
    health = "⚠ " + *report.problem;
  } else if (report.removed) {
    health = "Brisel has been removed from this computer";
  } else if (report.restart_needed) {
    health = "Restart Brisel to use the new version";
  }
  (void)health_item.set_text(std::move(health));
}

}  // namespace brisel::pill
