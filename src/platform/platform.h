#pragma once
// The platform layer: everything the program needs from a desktop toolkit, behind one small
// interface. The Linux backend (GTK 3, WebKitGTK 4.1, GIO) lives in platform/linux; a macOS
// backend (Cocoa, WKWebView, NSStatusItem) implements the same classes in one more folder.
// No header of a toolkit is included here, and nothing outside a backend folder includes one.
//
// Threads: the event loop runs on the thread that calls App::run (the UI thread). Window, Tray
// and MenuItem methods may be called from any thread: off the UI thread they are handed to the UI
// thread (tray and menu changes wait until applied; window requests do not wait). The public
// methods carry that rule once, here; backends implement only the *_impl methods, which always
// run on the UI thread.
//
// Ownership: a handle that another thread may hold owns what it points to. Windows, trays and menu
// items hold the application (their way to the UI thread) as a shared_ptr taken with
// shared_from_this, and work handed to the UI thread holds the object it acts on.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "base/unique_fd.h"

namespace brisel::platform {

// ---- The one door into the UI thread -------------------------------------------------------

class UiThread {
 public:
  virtual ~UiThread() = default;

  // True on the thread that runs the event loop.
  virtual bool is_ui_thread() const = 0;

  // Hands `work` to the UI thread and returns at once. Returns false, and drops the work, when
  // the event loop has ended. Work still queued when the loop ends is destroyed without running.
  // Callers must not hold a lock while posting.
  virtual bool post(std::function<void()> work) = 0;

  // Runs `work` on the UI thread and returns once it has run (on the UI thread: runs it at once).
  // Returns false when the work could not run because the event loop has ended or ended first;
  // it never waits past the end of the loop.
  bool run_and_wait(std::function<void()> work);
};

// ---- Windows --------------------------------------------------------------------------------

struct Colour {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Colour&, const Colour&) = default;
};

struct WindowConfig {
  std::string label;
  std::string title;
  std::string start_url;  // absolute address, usually of an embedded asset
  int width = 800;
  int height = 600;
  int min_width = 0;
  int min_height = 0;
  bool visible = true;
  bool focused = true;
  bool resizable = true;
  bool file_drop_enabled = true;
  // Painted from the window's first frame until a page draws, and wherever no page draws: the
  // start page's own background, so the window never flashes the toolkit's white. None: the
  // toolkit's default.
  std::optional<Colour> background;
  // Pictures of the start page as the engine draws it, made with the program: PNG bytes (static
  // data) by screen scale. A start that has no picture of its own kept yet draws the one for its
  // screen from the first frame until the page draws. None: it shows the background meanwhile.
  std::map<int, std::string_view> start_pictures;
  // Once the window has been hidden this long, the engine process that runs its page is ended,
  // so a window nobody sees costs no memory or CPU for its page. The next show puts a picture of
  // the last frame up at once and loads the same address again (the engine's network side, and
  // with it any sign-in, stays). Zero: never.
  std::chrono::milliseconds release_page_after{0};
};

struct NavigationHandlers {
  // Consulted on the UI thread for every navigation the engine reports (the engine does not tell
  // the main frame from a subframe), whoever starts it, with the address as the engine reports it.
  // `user_made` is true only for a navigation the user started with a click or a key. True lets it
  // load; false cancels it.
  std::function<bool(const std::string& url, bool user_made)> allow_navigation;
  // A page asks for a new window (script, target "_blank", modifier clicks); `user_made` is true
  // when a click or a key asked for it. The request is always refused by the backend after this
  // runs; no second window or web view is ever created.
  std::function<void(const std::string& url, bool user_made)> new_window_requested;
};

class Window : public std::enable_shared_from_this<Window> {
 public:
  explicit Window(std::shared_ptr<UiThread> ui) : ui_(std::move(ui)) {}
  virtual ~Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  virtual const std::string& label() const = 0;

  // UI thread only: the address of the page the window shows now (empty before the first load).
  virtual std::string page_url() const = 0;

  // Each returns false when the request could not be handed over or carried out. From another
  // thread the request holds the window until it has run.
  bool navigate(const std::string& url) {
    return dispatch([this, url] { return navigate_impl(url); });
  }
  bool show() {
    return dispatch([this] { return show_impl(); });
  }
  bool hide() {
    return dispatch([this] { return hide_impl(); });
  }
  bool focus() {
    return dispatch([this] { return focus_impl(); });
  }
  // Iconifies the window: it stays in the taskbar or dock, from where the user brings it back.
  bool minimize() {
    return dispatch([this] { return minimize_impl(); });
  }

 protected:
  virtual bool navigate_impl(const std::string& url) = 0;
  virtual bool show_impl() = 0;
  virtual bool hide_impl() = 0;
  virtual bool focus_impl() = 0;
  virtual bool minimize_impl() = 0;

 private:
  bool dispatch(std::function<bool()> request);
  std::shared_ptr<UiThread> ui_;
};

// ---- Tray icon and menu ---------------------------------------------------------------------

struct Image {
  int width = 0;
  int height = 0;
  std::span<const std::uint8_t> rgba;  // width * height * 4 bytes, rows from the top; static data
};

struct MenuEntry {
  enum class Kind { item, separator };
  Kind kind = Kind::item;
  std::string id;
  std::string text;
  bool enabled = true;
  // A check item: shown with a check mark while `checked`; a click leaves the state to the
  // program (MenuItem::set_checked).
  bool checkable = false;
  bool checked = false;
};

struct TrayConfig {
  std::string id;         // the status item's id
  std::string app_title;  // names the application to the desktop
  // One artwork at several sizes, shown in its own colours (not a template image). The desktop
  // picks the size that fits its panel. At least one image.
  std::vector<Image> icons;
  // The same artwork with a warning mark, at the same sizes: shown while the item has a title.
  std::vector<Image> attention_icons;
  // The name of the same artwork in the desktop's icon theme; used only where it is installed.
  std::string icon_name;
  std::string tooltip;
  std::optional<std::string> title;  // the text beside the icon; none at creation
  std::vector<MenuEntry> menu;       // opened by a click on the icon
  // Runs on the UI thread as the menu is about to open (a host's or the program's own), so that
  // the program can bring an item's state up to date first. None: nothing runs.
  std::function<void()> on_menu_opening;
};

class MenuItem {
 public:
  explicit MenuItem(std::shared_ptr<UiThread> ui) : ui_(std::move(ui)) {}
  virtual ~MenuItem() = default;
  MenuItem(const MenuItem&) = delete;
  MenuItem& operator=(const MenuItem&) = delete;

  virtual const std::string& id() const = 0;

  // Applied on the UI thread; from another thread the caller waits until it has been applied.
  bool set_text(std::string text) {
    return ui_->run_and_wait([this, &text] { set_text_impl(std::move(text)); });
  }
  bool set_enabled(bool enabled) {
    return ui_->run_and_wait([this, enabled] { set_enabled_impl(enabled); });
  }
  // For a check item: its check mark. Other items ignore it.
  bool set_checked(bool checked) {
    return ui_->run_and_wait([this, checked] { set_checked_impl(checked); });
  }

 protected:
  virtual void set_text_impl(std::string text) = 0;
  virtual void set_enabled_impl(bool enabled) = 0;
  virtual void set_checked_impl(bool checked) = 0;

 private:
  std::shared_ptr<UiThread> ui_;
};

class Tray {
 public:
  explicit Tray(std::shared_ptr<UiThread> ui) : ui_(std::move(ui)) {}
  virtual ~Tray() = default;
  Tray(const Tray&) = delete;
  Tray& operator=(const Tray&) = delete;

  // Applied on the UI thread; from another thread the caller waits until it has been applied.
  bool set_tooltip(std::string text) {
    return ui_->run_and_wait([this, &text] { set_tooltip_impl(std::move(text)); });
  }
  // A title is a warning: while the item has one, it asks for attention and shows the attention
  // icons; with none (or an empty one) it is shown as usual.
  bool set_title(std::optional<std::string> title) {
    return ui_->run_and_wait([this, &title] { set_title_impl(std::move(title)); });
  }

  // UI thread only. True while a tray host shows the item (a desktop panel, or a system tray
  // where the backend has one). With none, a hidden window could not be brought back.
  virtual bool has_host() const = 0;

  // The shared handle of a menu item, or null for an unknown id or a separator.
  virtual std::shared_ptr<MenuItem> item(std::string_view id) const = 0;

 protected:
  virtual void set_tooltip_impl(std::string text) = 0;
  virtual void set_title_impl(std::optional<std::string> title) = 0;

 private:
  std::shared_ptr<UiThread> ui_;
};

using MenuClickHandler = std::function<void(const std::string& id)>;

// ---- Desktop notifications ------------------------------------------------------------------

struct NotificationAction {
  std::string id;
  std::string label;
};

struct Notification {
  std::string summary;
  std::string body;  // plain text: the backend escapes whatever a notification server would
                     // read as markup
  // Offered only where the notification service supports actions; otherwise dropped.
  std::vector<NotificationAction> actions;
  // Runs on the UI thread with the id of the action the user chose.
  std::function<void(const std::string& action_id)> on_action;
  // Notices with the same non-empty key replace each other where the service allows it, so one
  // state is told by one notice, not a stack of them.
  std::string replace_key;
  // Stays on screen (and in the service's history with its actions) until the user dismisses it
  // or a notice with the same key replaces it: for a state that needs the user.
  bool persistent = false;
};

// ---- The application ------------------------------------------------------------------------

// An embedded page served under the backend's own scheme.
struct Asset {
  std::string mime_type;
  std::string bytes;
};
using AssetLookup = std::function<std::optional<Asset>(std::string_view path)>;

struct AppInfo {
  std::string name;          // display name
  std::string identifier;    // reverse-DNS identity towards the operating system
  AssetLookup assets;        // "/index.html" → bytes; anything else → nothing
  std::vector<Image> icons;  // the application's icon at several sizes; every window carries it
};

// Whether this process is the one copy of the program in the user's session (see
// App::claim_instance).
enum class InstanceClaim {
  first,        // this process holds the session's name; other copies' requests reach it
  handed_over,  // another copy runs and was asked to show its window: end now, with status 0
  unclaimed,    // no session bus, or it refused the name: run as a copy of its own
};

class App;

struct AppHooks {
  // Runs once on the UI thread when the loop is ready. An error ends start-up: the loop ends and
  // run() returns non-zero after the message is written to standard error.
  std::function<Status(App&)> setup;
  // Runs once on the UI thread after `setup`, when the loop has first handled what was waiting
  // (the events of a window that setup created, and its web engine's start, which then goes on
  // in its own processes meanwhile). An error ends start-up as for setup.
  std::function<Status(App&)> setup_continued;
  // A window asks to close. True lets it close; false refuses.
  std::function<bool(Window&)> close_requested;
  // Another copy of the program, started in the same session, asks this one to show itself.
  std::function<void(App&)> activate_requested;
  // The connection to the display is gone (the end of the session) and the loop cannot go on:
  // runs on the UI thread, where nothing of the window system may be used any more, and should
  // end the process through the program's exit path. If it returns, the process ends (status 1).
  std::function<void()> session_lost;
};

// Owned through shared_ptr (create_app); handles to it are taken with shared_from_this.
class App : public UiThread, public std::enable_shared_from_this<App> {
 public:
  // The address under which embedded assets are served, e.g. "<scheme>://<host>/index.html".
  virtual std::string asset_url(std::string_view path) const = 0;
  // The scheme (and host, if the scheme has one) of the asset addresses; a navigation filter
  // allows exactly these next to the loopback addresses.
  virtual std::string asset_scheme() const = 0;
  virtual std::string asset_host() const = 0;

  // UI thread only. The window is built and shown as its configuration says.
  virtual Result<std::shared_ptr<Window>> create_window(const WindowConfig& config,
                                                        NavigationHandlers handlers) = 0;
  // Any thread.
  virtual std::shared_ptr<Window> find_window(std::string_view label) const = 0;

  // Opens an address with the system's default handler for its scheme. False on failure.
  virtual bool open_external(const std::string& url) = 0;

  // Any thread. Shows a desktop notification through the desktop's notification service and
  // returns at once. Without a service nothing is shown and nothing fails; this default is a
  // backend without one.
  virtual void notify(Notification notification) { (void)notification; }

  // UI thread, also once run() has returned: the program leaves the session. Every notice of this
  // program still shown (the desktop may show one until it is dismissed) is closed within a short
  // bound, and what the toolkit made in the user's runtime folder for this process is removed.
  virtual void leave_session() {}

  // Any thread. Takes `fd` and calls `on_ready` once, on the UI thread, when it becomes readable
  // (a process descriptor: when the process has ended); the descriptor is closed after that, or
  // unused when the loop ends first. False when the backend cannot watch: nothing will be called.
  virtual bool watch_readable(UniqueFd fd, std::function<void()> on_ready) {
    (void)fd;
    (void)on_ready;
    return false;
  }

  // Any thread. Runs `work` once on the UI thread after `delay`, unless the loop has ended by
  // then. False when the backend has no timers: nothing will run.
  virtual bool post_after(std::chrono::milliseconds delay, std::function<void()> work) {
    (void)delay;
    (void)work;
    return false;
  }

  // The application's resource folder, or nothing when the program runs outside its bundle.
  virtual std::optional<std::filesystem::path> resource_dir() const = 0;

  // Any thread. Ends the event loop with this exit code. True for the request that ends it; false
  // when an end was requested already (the first request decides) or the loop has ended.
  virtual bool request_exit(int code) = 0;

  // UI thread, before run. Claims the application's identifier as a well-known name on the
  // user's session bus, so that only one copy runs per session. When another copy holds it, asks
  // that copy to show its window (it gets AppHooks::activate_requested) and answers handed_over.
  // A backend without a session bus keeps the default: every copy runs on its own.
  virtual InstanceClaim claim_instance() { return InstanceClaim::unclaimed; }

  // Runs the event loop on the calling thread until it ends; returns the requested exit code. On
  // return the loop has ended, work still queued for the UI thread has been dropped and the
  // windows are destroyed. What follows (the daemon, the workers, the process end) is the
  // caller's.
  virtual int run(AppHooks hooks) = 0;
};

// Implemented by the backend. An error is the toolkit's own text.
Result<std::shared_ptr<App>> create_app(AppInfo info, int argc, char** argv);

// Implemented by the backend's tray (status item) part. UI thread only, after create_app. The
// menu opens on a click on the icon; a click on an item calls on_click on the UI thread with the
// item's id.
Result<std::shared_ptr<Tray>> create_tray(App& app, const TrayConfig& config,
                                          MenuClickHandler on_click);

}  // namespace brisel::platform
