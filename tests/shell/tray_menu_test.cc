// The tray menu as set-up builds it: order, ids, texts, separators and enabled states.
#include "shell/tray_menu.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "cockpit/main_window.h"
#include "platform/headless/headless_app.h"
#include "platform/headless/headless_tray.h"
#include "platform/headless/headless_window.h"
#include "shell/menu_ids.h"

namespace brisel::shell {
namespace {

using Kind = platform::MenuEntry::Kind;
using Row = std::tuple<Kind, std::string, std::string, bool>;

// Flattens the entries into tuples that compare as a whole. Separators get fixed values for id,
// text and enabled state, so whatever those fields hold in a separator does not affect the result.
std::vector<Row> rows(const std::vector<platform::MenuEntry>& entries) {
  std::vector<Row> out;
  for (const auto& e : entries) {
    out.emplace_back(e.kind, e.kind == Kind::separator ? "" : e.id,
                     e.kind == Kind::separator ? "" : e.text,
                     e.kind == Kind::separator ? true : e.enabled);
  }
  return out;
}

// Only the update line's text varies. The health and update lines start disabled, as they report a
// state until something enables them. The positions matter beyond this function: the tests below
// read the health line at index 1 and the update line at index 6.
std::vector<Row> expected_rows(const std::string& update_text) {
  return {
      {Kind::item, "open", "Open cockpit", true},
      {Kind::item, "health", "Health: checking\u2026", false},
      {Kind::separator, "", "", true},
      {Kind::item, "kill", "Kill switch: stop new entries", true},
      {Kind::item, "rearm", "Re-arm", true},
      {Kind::separator, "", "", true},
      {Kind::item, "update", update_text, false},
      {Kind::item, "quit", "Quit Brisel", true},
  };
}

TEST(TrayMenuEntries, TheUpdateTextNamesWhatBringsUpdates) {
  using update::PackagedInstall;
  const std::pair<PackagedInstall, std::string> cases[] = {
      {PackagedInstall::none, "Checking for updates…"},
      {PackagedInstall::msix, "Updates: install the next MSIX"},
      {PackagedInstall::manager, "Updates: install the next package"},
  };
  for (const auto& [install, text] : cases) {
    EXPECT_EQ(rows(tray_menu_entries(install)), expected_rows(text)) << text;
  }
}

TEST(TrayConfig, StartsWithTheStartingTooltipAndNoTitle) {
  // Static, because the images refer to these bytes rather than owning them. The pointer
  // comparisons below rely on that: they show that each set of icons reaches its own field and
  // that the two are not swapped.
  static const std::array<std::uint8_t, 4> pixel = {1, 2, 3, 4};
  static const std::array<std::uint8_t, 4> warning = {5, 6, 7, 8};
  platform::TrayConfig config =
      tray_config({platform::Image{1, 1, pixel}}, {platform::Image{1, 1, warning}},
                  update::PackagedInstall::none);
  EXPECT_EQ(config.id, "pill");
  EXPECT_EQ(config.app_title, "Brisel");
  EXPECT_EQ(config.tooltip, "Brisel \u00b7 starting");
  EXPECT_FALSE(config.title.has_value());
  ASSERT_EQ(config.icons.size(), 1u);
  EXPECT_EQ(config.icons[0].rgba.data(), pixel.data());
  ASSERT_EQ(config.attention_icons.size(), 1u);
  EXPECT_EQ(config.attention_icons[0].rgba.data(), warning.data());
  EXPECT_EQ(config.icon_name, "com.brisel.desktop");
  // The menu's entries, and "Start Brisel at login" just above "Quit Brisel": a check item.
  ASSERT_EQ(config.menu.size(), 9u);
  // The eight basic entries put "quit" at index 7. The check item takes that place and moves
  // "quit" to 8, which makes nine.
  const platform::MenuEntry& autostart = config.menu[7];
  EXPECT_EQ(autostart.id, "autostart");
  EXPECT_EQ(autostart.text, "Start Brisel at login");
  EXPECT_TRUE(autostart.checkable && autostart.enabled);
  EXPECT_EQ(config.menu[8].id, "quit");
  EXPECT_FALSE(config.on_menu_opening);  // set by build_tray
}

// The built tray on the headless backend: a click goes from the menu model to the shell's handler
// as on a desktop.
class BuiltTray : public ::testing::Test {
 protected:
  // The window exists before the tray is built, and starts hidden so that the effect of "open" can
  // be seen. The recovery is given a null pointer and an empty last member, so the commands have
  // no agent behind them.
  void SetUp() override {
    platform::WindowConfig config;
    config.label = cockpit::kMainWindowLabel;
    config.visible = false;
    ASSERT_TRUE(app_->create_window(config, {}).ok());
    auto built = build_tray(app_, AgentRecovery{app_, nullptr, {}});
    ASSERT_TRUE(built.ok()) << built.error();
    handles_ = *built;
    tray_ = app_->tray();
    // The tray the application knows must be the one `build_tray` returned; otherwise the clicks
    // in these tests would go to a different tray than the handles change.
    ASSERT_EQ(tray_.get(), handles_.tray.get());
  }
  // Runs before the fixture's members are destroyed, so the windows go while the application and
  // the tray are still held.
  void TearDown() override { app_->drop_windows(); }

  // Declared first and therefore released last, after the tray and the item handles.
  std::shared_ptr<platform::headless::HeadlessApp> app_ =
      std::make_shared<platform::headless::HeadlessApp>();
  TrayHandles handles_;
  std::shared_ptr<platform::headless::HeadlessTray> tray_;
};

TEST_F(BuiltTray, OpenShowsAndFocusesTheWindowAndQuitEndsTheLoop) {
  auto window = app_->window(cockpit::kMainWindowLabel);
  EXPECT_TRUE(tray_->click(kOpenItemId));
  EXPECT_TRUE(window->visible());
  // Exactly one focus: showing the window and focusing it must not count twice.
  EXPECT_EQ(window->focus_count(), 1);
  // Checked before the quit click, so that the exit request seen afterwards can only come from
  // "quit".
  EXPECT_EQ(app_->exit_requested(), std::nullopt);
  EXPECT_TRUE(tray_->click(kQuitItemId));
  EXPECT_EQ(app_->exit_requested(), 0);
}

TEST_F(BuiltTray, TheHealthLineTakesNoClickAndCommandsWithoutAnAgentSayNothing) {
  // A click reports whether it was taken. A disabled item and an unknown id both give false, while
  // an enabled item gives true even when its command has nothing to act on, as with "kill" below.
  EXPECT_FALSE(tray_->click(kHealthItemId));
  EXPECT_FALSE(tray_->click("no-such-item"));
  // No pill thread: "kill" has nothing to run the command on, so the health line is not told
  // that one is under way.
  EXPECT_TRUE(tray_->click(kKillItemId));
  EXPECT_EQ(tray_->entries()[1].text, "Health: checking\u2026");
  EXPECT_TRUE(app_->notifications().empty());
  EXPECT_EQ(app_->exit_requested(), std::nullopt);
}

TEST_F(BuiltTray, TheItemHandlesChangeTheMenuThatHostsRead) {
  // Both handles are checked before they are dereferenced, so a missing one fails the test instead
  // of crashing it.
  ASSERT_TRUE(handles_.health);
  ASSERT_TRUE(handles_.update);
  handles_.health->set_text("Health: all good");
  handles_.update->set_enabled(true);
  // This vector is a copy, so it has to be taken after both changes to show them.
  const std::vector<platform::MenuEntry> entries = tray_->entries();
  EXPECT_EQ(entries[1].text, "Health: all good");
  EXPECT_TRUE(entries[6].enabled);
  EXPECT_TRUE(tray_->click(kUpdateItemId));  // enabled now: it reaches the handler
}

}  // namespace
}  // namespace brisel::shell
