// Applying a report from the poller's thread: three changes, in order, each carried out on the
// UI thread and finished before the call returns.
#include "pill/pill_apply.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/headless/headless_app.h"
#include "platform/headless/headless_tray.h"

namespace brisel::pill {
namespace {

using platform::MenuItem;
using platform::Tray;
using platform::UiThread;

// A UI thread of its own: runs posted work in order until closed; refuses work once closed.
class QueueThread final : public UiThread {
 public:
  // The thread may enter loop() before this constructor returns. That works because thread_ is the
  // last member declared: the mutex, the condition variable, the queue and closed_ are already
  // built when it starts.
  QueueThread() : thread_([this] { loop(); }) {}
  // Closing comes first because loop() returns only once closed_ is set, so a join without it
  // would wait forever. Work accepted earlier still runs before the join ends. The last owner must
  // let go on another thread, since a thread cannot join itself.
  ~QueueThread() override {
    close();
    thread_.join();
  }
  bool is_ui_thread() const override { return std::this_thread::get_id() == thread_.get_id(); }
  // The check and the push share one lock, so work is either refused with false or queued ahead of
  // the close and then run by loop(). It never lands in a queue that nobody reads.
  bool post(std::function<void()> work) override {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return false;
      queue_.push_back(std::move(work));
    }
    // Notified after the lock is released, so the woken thread does not run straight into a held
    // mutex.
    cv_.notify_one();
    return true;
  }
  // Stops new work but leaves the queue as it is, for loop() to drain. A second call changes
  // nothing, which matters because a test may close the thread before the destructor does so
  // again.
  void close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    cv_.notify_one();
  }
  std::thread::id id() const { return thread_.get_id(); }

 private:
  // Takes one piece of work per round, oldest first, and ends when the thread is closed and the
  // queue is empty.
  void loop() {
    for (;;) {
      std::function<void()> work;
      {
        std::unique_lock lock(mutex_);
        // The predicate covers a notify that came before the wait began, as well as a spurious
        // wake-up.
        cv_.wait(lock, [this] { return closed_ || !queue_.empty(); });
        // An empty queue here means closed_ woke the thread. Testing the queue and not closed_ is
        // what lets work posted before the close still run.
        if (queue_.empty()) return;
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      // Slow on purpose: a caller that does not wait would see its change missing.
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      // Runs with the mutex released, so the work may itself call post() or close() without
      // deadlock.
      work();
    }
  }

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_;
  // Guarded by mutex_; goes from false to true and never back.
  bool closed_ = false;
  // Must stay the last member: it uses all those above from the moment it is built.
  std::thread thread_;
};

// One setter call as it arrived: which property, its value as text, and the thread that carried it
// out.
struct Change {
  std::string what;
  std::string value;
  std::thread::id thread;
};

// Writes each change to a log that it shares with RecordingItem, so the order of changes across
// tray and item can be checked. The log is held by reference and must outlive both.
class RecordingTray final : public Tray {
 public:
  RecordingTray(std::shared_ptr<UiThread> ui, std::vector<Change>& log)
      : Tray(std::move(ui)), log_(log) {}
  // No lookup is needed: the tests hand the health item to apply_pill_report() themselves.
  std::shared_ptr<MenuItem> item(std::string_view) const override { return nullptr; }
  bool has_host() const override { return true; }

 protected:
  void set_tooltip_impl(std::string text) override {
    log_.push_back({"tooltip", text, std::this_thread::get_id()});
  }
  void set_title_impl(std::optional<std::string> title) override {
    log_.push_back({"title", title.value_or("<none>"), std::this_thread::get_id()});
  }

 private:
  std::vector<Change>& log_;
};

class RecordingItem final : public MenuItem {
 public:
  RecordingItem(std::shared_ptr<UiThread> ui, std::vector<Change>& log)
      : MenuItem(std::move(ui)), log_(log) {}
  const std::string& id() const override { return id_; }

 protected:
  void set_text_impl(std::string text) override {
    log_.push_back({"label", text, std::this_thread::get_id()});
  }
  // No case expects a change to enabled or checked. They are logged all the same, so that an
  // unwanted call makes the log too long and fails the size check.
  void set_enabled_impl(bool enabled) override {
    log_.push_back({"enabled", enabled ? "yes" : "no", std::this_thread::get_id()});
  }
  void set_checked_impl(bool checked) override {
    log_.push_back({"checked", checked ? "yes" : "no", std::this_thread::get_id()});
  }

 private:
  // A member because id() returns a reference, which needs a string that lives as long as the
  // item.
  std::string id_ = "health";
  std::vector<Change>& log_;
};

// One report and the full list of changes it must cause, as pairs of property and value in the
// order they are applied.
struct ApplyCase {
  const char* name;
  PillReport report;
  std::vector<std::pair<std::string, std::string>> changes;
};

// A report that answered, with the given tooltip and problem.
PillReport answered(std::string text, std::optional<std::string> problem = std::nullopt) {
  PillReport report;
  report.text = std::move(text);
  report.problem = std::move(problem);
  report.answered = true;
  return report;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ApplyCase. Failures then show the case's name in place of its raw bytes.
void PrintTo(const ApplyCase& c, std::ostream* out) {
  *out << c.name;
}

class ApplyPillReport : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyPillReport, ChangesTooltipTitleAndHealthInOrderOnTheUiThread) {
  auto ui = std::make_shared<QueueThread>();
  std::vector<Change> log;  // written on the UI thread only; read here after each wait
  RecordingTray tray(ui, log);
  RecordingItem health(ui, log);

  // Called from the test's thread, which is not the UI thread, so the changes have to travel
  // through post().
  apply_pill_report(tray, health, GetParam().report);

  // An assertion that ends the test, because the loop below indexes both lists by the log's size.
  ASSERT_EQ(log.size(), GetParam().changes.size());
  for (std::size_t i = 0; i < log.size(); ++i) {
    EXPECT_EQ(log[i].what, GetParam().changes[i].first);
    EXPECT_EQ(log[i].value, GetParam().changes[i].second);
    EXPECT_EQ(log[i].thread, ui->id());
  }
}

// A problem sets the title to "⚠" and the label to "⚠ " plus its text: "late" gives "⚠ late". A
// problem that is present but empty still counts, and gives "⚠ " alone; only an absent one gives
// "Health: all good".
INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyPillReport,
    ::testing::Values(ApplyCase{"all_good",
                                answered("Brisel ● · $1.00 · 0 position(s) · pulse 1s"),
                                {{"tooltip", "Brisel ● · $1.00 · 0 position(s) · pulse 1s"},
                                 {"title", "<none>"},
                                 {"label", "Health: all good"}}},
                      ApplyCase{"problem",
                                answered("line\n⚠ late", "late"),
                                {{"tooltip", "line\n⚠ late"}, {"title", "⚠"}, {"label", "⚠ late"}}},
                      ApplyCase{"empty_problem",
                                answered("line\n⚠ ", ""),
                                {{"tooltip", "line\n⚠ "}, {"title", "⚠"}, {"label", "⚠ "}}},
                      ApplyCase{"offline",
                                build_pill_report(std::nullopt),
                                {{"tooltip", "Brisel · offline"},
                                 {"title", "⚠"},
                                 {"label", "⚠ The brain isn't answering"}}},
                      ApplyCase{"our_agent_ended",
                                [] {
                                  PillReport report = build_pill_report(std::nullopt);
                                  // Marks a report already built as offline: the tooltip stays
                                  // "Brisel · offline", and the reason is set into the label's
                                  // sentence after "The agent".
                                  mark_agent_exited(report, "was ended by signal 9 (Killed)");
                                  return report;
                                }(),
                                {{"tooltip", "Brisel · offline"},
                                 {"title", "⚠"},
                                 {"label",
                                  "⚠ The agent was ended by signal 9 (Killed): Open cockpit "
                                  "starts it again"}}},
                      ApplyCase{"restart_needed",
                                [] {
                                  PillReport report = answered("line");
                                  // With no problem the label would be "Health: all good"; the
                                  // flag replaces it and leaves the title unset.
                                  report.restart_needed = true;
                                  return report;
                                }(),
                                {{"tooltip", "line"},
                                 {"title", "<none>"},
                                 {"label", "Restart Brisel to use the new version"}}},
                      // Removed is not updated: nothing new is there to restart into.
                      ApplyCase{"removed",
                                [] {
                                  PillReport report = answered("line");
                                  report.removed = true;
                                  return report;
                                }(),
                                {{"tooltip", "line"},
                                 {"title", "<none>"},
                                 {"label", "Brisel has been removed from this computer"}}},
                      ApplyCase{
                          "our_agent_not_answering",
                          [] {
                            PillReport report = build_pill_report(std::nullopt);
                            // Differs from the ended agent in the label alone: the process still
                            // runs, so the advice is a restart of it.
                            mark_agent_hung(report);
                            return report;
                          }(),
                          {{"tooltip", "Brisel · offline"},
                           {"title", "⚠"},
                           {"label",
                            "⚠ The agent is not answering (its process still runs): Open cockpit "
                            "restarts it"}}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

// The thread is closed before anything is applied, so each post() returns false. A call that
// ignored this and waited for its work would never return.
TEST(ApplyPillReportAfterTheLoopEnded, ReturnsWithoutApplyingOrHanging) {
  auto ui = std::make_shared<QueueThread>();
  ui->close();
  std::vector<Change> log;
  RecordingTray tray(ui, log);
  RecordingItem health(ui, log);
  apply_pill_report(tray, health, build_pill_report(std::nullopt));
  EXPECT_TRUE(log.empty());
}

// On the headless backend, its loop on a thread of its own as on a desktop: the report is shown
// when the call returns, and a call once the loop has ended changes nothing and returns.
TEST(ApplyPillReportOnTheHeadlessBackend, IsShownWhenTheCallReturnsAndNotAfterTheLoopEnded) {
  auto app = std::make_shared<platform::headless::HeadlessApp>();
  static const std::uint8_t pixel[4] = {1, 2, 3, 4};
  platform::TrayConfig config;
  config.icons = {platform::Image{1, 1, pixel}};
  config.tooltip = "Brisel · starting";
  // The id "health" is what the lookup by name below relies on, and as the sole entry it is also
  // entries()[0].
  config.menu = {{platform::MenuEntry::Kind::item, "health", "Health: checking…", false}};
  auto created = platform::create_tray(*app, config, nullptr);
  ASSERT_TRUE(created.ok()) << created.error();
  std::shared_ptr<platform::Tray> tray = *created;
  std::shared_ptr<MenuItem> health = tray->item("health");
  ASSERT_TRUE(health);

  // Set from the setup hook on the loop's thread, so the first report is not applied before the
  // loop has started.
  std::promise<void> running;
  platform::AppHooks hooks;
  hooks.setup = [&](platform::App&) -> Status {
    running.set_value();
    return Ok{};
  };
  std::thread loop([&] { app->run(std::move(hooks)); });
  running.get_future().wait();

  apply_pill_report(*tray, *health, answered("line\n⚠ late", "late"));
  EXPECT_EQ(app->tray()->tooltip(), "line\n⚠ late");
  EXPECT_EQ(app->tray()->title(), "⚠");
  app->request_exit(0);
  // The join makes sure the loop has ended, not merely been asked to, before the next report is
  // applied.
  loop.join();

  // Carries a different text and no problem, so finding the old tooltip and label afterwards
  // proves that nothing was applied.
  apply_pill_report(*tray, *health, answered("Brisel ● · all good"));
  EXPECT_EQ(app->tray()->tooltip(), "line\n⚠ late");
  EXPECT_EQ(app->tray()->entries()[0].text, "⚠ late");
}

}  // namespace
}  // namespace brisel::pill
