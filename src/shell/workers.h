#pragma once
// The owner of the program's background work: the pill thread, the update check and each install
// run on threads it starts and holds, with one stop signal that ends their waits and transfers.
// Created by run(); the end of the process stops it (see docs/threads.md).

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "base/result.h"
#include "base/stop_wait.h"
#include "base/thread_group.h"
#include "pill/pill_loop.h"
#include "platform/platform.h"
#include "update/install_task.h"

namespace brisel::shell {

class Workers {
 public:
  // `obtain` gives the updaters of the check and of each install; the program passes the built-in
  // update settings, tests their own download site.
  Workers(std::shared_ptr<platform::App> app, update::ObtainStoppableUpdater obtain)
      : app_(std::move(app)), obtain_(std::move(obtain)) {}
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // The pill thread (the cockpit switch, then the status polls). An error when no thread starts.
  Status start_pill_loop(pill::PillLoopState state);

  // The update check thread; nothing on a packaged install.
  void start_update_checks(std::shared_ptr<platform::MenuItem> update_item);

  // One install on its own thread; a click while one runs is ignored. The install asks for the
  // restart through request_restart below.
  void start_install();

  // Poll now: the pill thread polls "/pill" once at once, off the calling thread, and keeps its
  // 30-second cadence. Any thread; returns at once. Before the first poll it changes nothing.
  void poll_pill_now() { pill_requests_.poll_now(); }

  // The pill thread runs the cockpit switch again, then polls. Any thread; returns at once.
  void switch_to_cockpit_again() { pill_requests_.switch_to_cockpit_again(); }

  // The way back (PillRequests::open_cockpit) on the pill thread. Any thread; returns at once.
  void open_cockpit(bool then_switch) { pill_requests_.open_cockpit(then_switch); }

  // A menu command has told the user of this kill-switch state: the next poll does not again.
  void announce_kill_switch(bool engaged) { pill_requests_.announce_kill_switch(engaged); }

  // A menu command asked for this kill-switch state and was not confirmed: the poll that shows
  // the outcome tells the user, once.
  void expect_kill_switch(bool engaged) { pill_requests_.pending_kill_switch.expect(engaged); }

  // Runs `command` (an agent command asked for from the menu) on a thread of its own, so that the
  // menu answers at once. False when no thread could start (the end of the process has begun).
  bool run_menu_command(std::function<void()> command);

  // From the install thread: asks the event loop to end and records `executable` to start in
  // place of this process on the exit path. Refused (false) when the end of the loop was asked
  // for already, by a quit, a signal or a failed start-up: the new version then starts next time.
  bool request_restart(const std::filesystem::path& executable);

  // The end of the process: signals the stop, waits at most `bound` for the threads, and returns
  // the executable of a restart that was asked for and accepted, if any.
  std::optional<std::filesystem::path> stop(std::chrono::steady_clock::duration bound);

 private:
  std::shared_ptr<platform::App> app_;
  update::ObtainStoppableUpdater obtain_;
  ThreadGroup threads_;
  pill::PillRequests pill_requests_;
  std::atomic<bool> install_running_{false};
  std::mutex restart_mutex_;
  std::optional<std::filesystem::path> restart_;
};

}  // namespace brisel::shell
