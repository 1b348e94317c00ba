// The tray's menu as data: what its views are told, and what a click acts on.
#include "platform/menu_model.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace brisel::platform {
namespace {

// The separator takes an index of its own, so "health" is entry 2, not 1. Observers and clicks use
// these same positions.
std::vector<MenuEntry> entries() {
  using Kind = MenuEntry::Kind;
  return {{Kind::item, "open", "Open", true},
          {Kind::separator, "", "", true},
          {Kind::item, "health", "Health", false}};
}

TEST(MenuModel, TellsEveryObserverOfRealChangesOnly) {
  MenuModel model(entries());
  std::vector<std::string> seen;
  const int first = model.observe([&](std::size_t index, MenuModel::Change change) {
    seen.push_back("a" + std::to_string(index) +
                   (change == MenuModel::Change::text ? "text" : "enabled"));
  });
  // The returned number is not kept, so this observer stays registered to the end and shows that
  // removing the first leaves it in place.
  model.observe(
      [&](std::size_t index, MenuModel::Change) { seen.push_back("b" + std::to_string(index)); });
  model.set_text(2, "Health: all good");
  model.set_text(2, "Health: all good");  // unchanged: nobody is told
  model.set_enabled(0, true);             // unchanged
  model.set_enabled(0, false);
  model.unobserve(first);
  model.set_text(0, "Open cockpit");
  // Observers are told in the order they registered. The text change gives a2text and b2, the
  // switch to disabled a0enabled and b0, and after unobserve the last change reaches only b.
  EXPECT_EQ(seen, (std::vector<std::string>{"a2text", "b2", "a0enabled", "b0", "b0"}));
  EXPECT_EQ(model.entries()[2].text, "Health: all good");
}

TEST(MenuModel, OnlyEnabledItemsAreClickable) {
  MenuModel model(entries());
  EXPECT_EQ(model.clickable(0), std::optional<std::string>("open"));
  EXPECT_EQ(model.clickable(1), std::nullopt);  // a separator
  EXPECT_EQ(model.clickable(2), std::nullopt);  // disabled
  // With three entries, index 3 is one past the end: it gives no value instead of reading outside
  // the list.
  EXPECT_EQ(model.clickable(3), std::nullopt);  // no such entry
  model.set_enabled(2, true);
  // The result is the entry's id, not its text, and follows the enabled state at the time of the
  // call.
  EXPECT_EQ(model.clickable(2), std::optional<std::string>("health"));
}

}  // namespace
}  // namespace brisel::platform
