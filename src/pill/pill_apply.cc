#include "pill/pill_apply.h"

namespace brisel {

void apply_pill_report(platform::Tray& tray, platform::MenuItem& health_item,
                       const PillReport& report) {
  (void)tray.set_tooltip(report.text);
  (void)tray.set_title(report.problem ? std::optional<std::string>("⚠") : std::nullopt);
  (void)health_item.set_text(report.problem ? "⚠ " + *report.problem
                                            : std::string("Health: all good"));
}

}  // namespace brisel
