#include "shell/lifecycle.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "agent/agent_launcher.h"
#include "agent/agent_paths.h"
#include "agent/agent_settings.h"
#include "agent/error_page.h"
#include "agent/script_check.h"
#include "base/trace_events.h"
#include "cockpit/agent_restart.h"
#include "cockpit/main_window.h"
#include "cockpit/navigation_policy.h"
#include "pill/pill_loop.h"
#include "shell/agent_notices.h"
#include "shell/app_config.h"
#include "shell/autostart.h"
#include "shell/autostart_item.h"
#include "shell/health_wait_setting.h"
#include "shell/page_release_setting.h"
#include "shell/tray_menu.h"
#include "update/relaunch.h"
#include "update/updater_settings.h"

#if defined(__SANITIZE_ADDRESS__)
#define BRISEL_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRISEL_LEAK_CHECK 1
#endif
#endif
#ifdef BRISEL_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

namespace brisel::shell {
namespace {

// The process ends without the C library's exit handlers, where the leak checker would run: in
// a sanitizer build it runs here instead, so leaks in our code still fail the run.
void check_for_leaks() {
#ifdef BRISEL_LEAK_CHECK
  __lsan_do_leak_check();
#endif
}

// The splash page, which the window shows while the agent starts.
std::string splash_url(const platform::App& app) {
  const WindowEntry* entry = app_config().window(cockpit::kMainWindowLabel);
  return entry != nullptr ? app.asset_url(entry->start_asset) : std::string();
}

// The agent's files, checked and kept, then either the agent's start or the error page (and the
// settings alone): the second set-up step's start (docs/threads.md, "Start-up").
void check_and_start_agent(platform::App& app, ShellState& state) {
  state.agent_files = agent::KeptAgentFiles::keep(agent::locate_agent(app.resource_dir()));
  state.supervisor = std::make_unique<agent::AgentSupervisor>(state.agent_files->paths());
  trace_event("agent script checked");
  if (state.agent_files->verified()) {
    state.supervisor->start();
    trace_event("agent started or found");
    return;
  }
  if (auto window = app.find_window(cockpit::kMainWindowLabel)) {
    window->navigate(agent::agent_error_page());
    window->show();
  }
  state.supervisor->read_settings();
}

}  // namespace

// The first set-up step: the window "main", built from its entry with the navigation handlers
// attached (docs/threads.md, "Start-up").
Status setup_window(const std::shared_ptr<platform::App>& app) {
  const WindowEntry* entry = app_config().window(cockpit::kMainWindowLabel);
  if (entry == nullptr) return Ok{};
  platform::WindowConfig config = window_config(*entry, app->asset_url(entry->start_asset));
  config.release_page_after = page_release_setting(config.release_page_after);
  if (started_in_tray()) config.visible = false;  // shown from the tray, or without a host later
  auto window = app->create_window(config, cockpit::navigation_handlers(app));
  trace_event("window created");
  if (!window.ok()) return Error{"cannot create the window \"main\": " + window.error()};
  return Ok{};
}

Status setup_app(const std::shared_ptr<platform::App>& app, ShellState& state) {
  check_and_start_agent(*app, state);
  agent::AgentSupervisor* supervisor = state.supervisor.get();  // lives until the process ends

  // Shared by the tray menu, the pill thread and the notices' actions.
  const AgentRecovery recovery{app, supervisor, state.workers};
  // The end of our daemon is told at once: the pill thread looks and reports it.
  const std::weak_ptr<Workers> workers = state.workers;
  const auto watch_daemon = [app, workers, supervisor] {
    (void)cockpit::watch_daemon_exit(*app, *supervisor, [workers] {
      if (const std::shared_ptr<Workers> held = workers.lock()) held->poll_pill_now();
    });
  };
  watch_daemon();

  // The tray icon and its menu.
  auto tray = build_tray(app, recovery);
  if (!tray.ok()) return Error{tray.error()};
  state.tray = *tray;
  show_window_unless_hosted(app, tray->tray);

  // The update check task, with the "update" item; not waited for.
  state.workers->start_update_checks(tray->update);

  trace_event("tray built");

  // The pill thread, which opens the cockpit and then keeps the tray current.
  const agent::KeptAgentFiles* files = &*state.agent_files;  // lives until the process ends
  return state.workers->start_pill_loop(pill::PillLoopState{
      app, tray->tray, supervisor, tray->health, health_wait_setting(),
      [recovery](const std::vector<pill::PillEvent>& events) {
        notify_pill_events(recovery, events);
      },
      splash_url(*app), watch_daemon, [files] { return files->installed_state(); }});
}

bool put_away_instead_of_closing(platform::Window& window, const platform::Tray* tray) {
  if (tray != nullptr && tray->has_host()) {
    window.hide();
  } else {
    window.minimize();
  }
  return false;
}

void end_daemon_with_program(agent::Daemon& daemon, std::chrono::milliseconds gone_bound) {
  agent::stop_agent(daemon, gone_bound);
}

void end_process(ShellState& state, platform::App& app, int code,
                 const std::vector<std::string>& args) {
  if (state.supervisor) end_daemon_with_program(state.supervisor->daemon(), kDaemonGoneBound);
  // A notice that outlived the program would offer actions nothing answers; the toolkit's files in
  // the runtime folder would outlive it too (the process ends without their exit handlers).
  app.leave_session();
  std::optional<std::filesystem::path> restart = state.workers->stop(kWorkerJoinBound);
  // The process ends without destructors: the kept copy of the agent's files goes here.
  if (state.agent_files) state.agent_files->remove_copy();
  if (restart) {
    std::fflush(nullptr);
    Status started = update::relaunch_executable(*restart, args);
    std::fprintf(stderr, "Brisel: %s\n", started.error().c_str());
  }
  check_for_leaks();
  std::fflush(nullptr);
  std::_Exit(code);
}

int run(int argc, char** argv) {
  return run(argc, argv, update::obtain_updater);
}

int run(int argc, char** argv, update::ObtainStoppableUpdater obtain_updater) {
  const AppConfig& config = app_config();
  platform::AppInfo info;
  info.name = std::string(config.product_name);
  info.identifier = std::string(config.identifier);
  info.assets = [&config](std::string_view path) { return config.asset(path); };
  // Window icons up to 128 pixels: larger sizes cost every window list a megabyte and come from
  // the installed theme icon instead.
  for (const auto& icon : config.icon_sizes()) {
    if (icon.width <= 128) info.icons.push_back(icon);
  }
  const std::vector<std::string> args(argv, argv + argc);  // before the toolkit edits argv
  note_start_in_tray(starts_in_tray(argc, argv));
  auto built = platform::create_app(std::move(info), argc, argv);
  if (!built.ok()) {
    std::fprintf(stderr, "error while building Brisel: %s\n", built.error().c_str());
    return 1;
  }
  std::shared_ptr<platform::App> app = std::move(built).value();
  // One copy per session: a second one hands over to the first and starts nothing.
  if (app->claim_instance() == platform::InstanceClaim::handed_over) return 0;

  ShellState state;
  state.workers = std::make_shared<Workers>(app, std::move(obtain_updater));
  platform::AppHooks hooks;
  // Set-up in two steps: the window first, so that its web engine starts while the agent is
  // checked and started (the engine's start needs a turn of the loop before it can go on in
  // its own processes).
  hooks.setup = [](platform::App& running) { return setup_window(running.shared_from_this()); };
  hooks.setup_continued = [&state](platform::App& running) {
    return setup_app(running.shared_from_this(), state);
  };
  // A close hides the window only while a tray host can bring it back.
  hooks.close_requested = [&state](platform::Window& window) {
    return put_away_instead_of_closing(window, state.tray ? state.tray->tray.get() : nullptr);
  };
  hooks.activate_requested = [](platform::App& running) { show_main_window(running); };
  // The session's end by the display's loss: the same end as a quit, but now, from inside the
  // toolkit, since its loop cannot go on.
  hooks.session_lost = [&state, app = app.get(), &args] { end_process(state, *app, 1, args); };
  const int code = app->run(std::move(hooks));
  end_process(state, *app, code, args);
}

}  // namespace brisel::shell
