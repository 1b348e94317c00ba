#include <condition_variable>
#include <mutex>

#include "platform/platform.h"

namespace brisel::platform {
namespace {

// Shared between a waiting caller and the work it posted. The work object signals when it has
// run, and also when it is destroyed without running (the loop ended), so the caller never hangs.
struct Rendezvous {
  std::mutex mutex;
  std::condition_variable done_cv;
  bool done = false;
  bool ran = false;

  void finish(bool did_run) {
    {
      std::lock_guard lock(mutex);
      if (done) return;
      done = true;
      ran = did_run;
    }
    done_cv.notify_all();
  }
};

struct SignalOnDestroy {
  std::shared_ptr<Rendezvous> rendezvous;
  ~SignalOnDestroy() {
    if (rendezvous) rendezvous->finish(false);
  }
};

}  // namespace

bool UiThread::run_and_wait(std::function<void()> work) {
  if (is_ui_thread()) {
    work();
    return true;
  }
  auto rendezvous = std::make_shared<Rendezvous>();
  // Built in place: a temporary SignalOnDestroy would signal "did not run" as it dies.
  auto guard = std::make_shared<SignalOnDestroy>();
  guard->rendezvous = rendezvous;
  bool posted = post([work = std::move(work), guard, rendezvous]() mutable {
    work();
    rendezvous->finish(true);
  });
  guard.reset();  // from here only the posted work keeps the guard alive
  if (!posted) return false;
  std::unique_lock lock(rendezvous->mutex);
  rendezvous->done_cv.wait(lock, [&] { return rendezvous->done; });
  return rendezvous->ran;
}

bool Window::dispatch(std::function<bool()> request) {
  if (ui_->is_ui_thread()) return request();
  // The posted request holds the window it acts on; a window that nothing owns takes no requests.
  std::shared_ptr<Window> self = weak_from_this().lock();
  if (!self) return false;
  return ui_->post([self = std::move(self), request = std::move(request)] { request(); });
}

}  // namespace brisel::platform
