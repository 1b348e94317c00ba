#include "platform/linux/app/gtk_app.h"

#include <glib-unix.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "base/executable_path.h"
#include "base/trace_events.h"
#include "platform/linux/app/toolkit_without_gl.h"
#include "platform/linux/toolkit/activation_token.h"
#include "platform/linux/toolkit/gobject_ptr.h"
#include "platform/linux/toolkit/own_icons.h"

namespace brisel::platform::linux_backend {
namespace {

constexpr char kAssetScheme[] = "brisel";
constexpr char kAssetHost[] = "app";

std::optional<std::filesystem::path> find_resource_dir() {
  auto exe = executable_path();
  if (!exe) return std::nullopt;
  auto dir = exe->parent_path() / "resources";
  std::error_code ec;
  if (!std::filesystem::is_directory(dir, ec)) return std::nullopt;
  return dir;
}

// The idle source's data is made on the posting thread and used on the UI thread; GLib's main
// context lock orders the two, but that lock is inside GLib, where ThreadSanitizer cannot see it.
// These declare the hand-off to it (and are nothing in other builds).
#if defined(__SANITIZE_THREAD__)
#define BRISEL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define BRISEL_TSAN 1
#endif
#endif
#ifdef BRISEL_TSAN
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
void handed_over(void* data) {
  __tsan_release(data);
}
void taken_over(void* data) {
  __tsan_acquire(data);
}
#else
void handed_over(void*) {}
void taken_over(void*) {}
#endif

// The idle source that drains the post queue; it holds the queue alive until it has run.
gboolean drain_queue(gpointer data) {
  taken_over(data);
  (*static_cast<std::shared_ptr<PostQueue>*>(data))->drain();
  return G_SOURCE_REMOVE;
}
void free_queue_ref(gpointer data) {
  taken_over(data);
  delete_data<std::shared_ptr<PostQueue>>(data);
}

}  // namespace

void set_default_window_icons(const std::vector<Image>& icons) {
  GObjectListPtr pixbufs;
  for (const auto& icon : icons) {
    if (icon.width <= 0 || icon.height <= 0 ||
        icon.rgba.size() !=
            static_cast<std::size_t>(icon.width) * static_cast<std::size_t>(icon.height) * 4) {
      continue;
    }
    // The pixels are the program's static data: the image borrows them.
    pixbufs.reset(g_list_append(
        pixbufs.release(),
        gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width,
                                 icon.height, icon.width * 4, nullptr, nullptr)));
  }
  if (!pixbufs) return;
  gtk_window_set_default_icon_list(pixbufs.get());
}

GtkApp::GtkApp(AppInfo info)
    : info_(std::move(info)),
      ui_thread_(std::this_thread::get_id()),
      resource_dir_(find_resource_dir()) {
  queue_ = std::make_shared<PostQueue>();
  queue_->set_wake([weak = std::weak_ptr<PostQueue>(queue_)] {
    if (auto queue = weak.lock()) {
      // g_idle_add_full is safe from any thread and wakes the default main context.
      gpointer data = owned_data(std::make_unique<std::shared_ptr<PostQueue>>(queue));
      handed_over(data);
      g_idle_add_full(G_PRIORITY_DEFAULT, drain_queue, data, free_queue_ref);
    }
  });
  loop_.reset(g_main_loop_new(nullptr, FALSE));
  context_ = webkit_web_context_get_default();
  // One window showing local content: a small cache suits it better than a browser's.
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  webkit_web_context_register_uri_scheme(context_, kAssetScheme, serve_asset, this, nullptr);
}

GtkApp::~GtkApp() {
  queue_->close();
}

std::string GtkApp::asset_url(std::string_view path) const {
  std::string url = std::string(kAssetScheme) + "://" + kAssetHost;
  if (path.empty() || path.front() != '/') url += '/';
  url += path;
  return url;
}
std::string GtkApp::asset_scheme() const {
  return kAssetScheme;
}
std::string GtkApp::asset_host() const {
  return kAssetHost;
}

std::optional<Asset> GtkApp::find_asset(const char* url) const {
  const GUriPtr uri(g_uri_parse(url, G_URI_FLAGS_NONE, nullptr));
  if (!uri || !info_.assets) return std::nullopt;
  const char* scheme = g_uri_get_scheme(uri.get());
  const char* host = g_uri_get_host(uri.get());
  if (scheme == nullptr || std::strcmp(scheme, kAssetScheme) != 0 || host == nullptr ||
      std::strcmp(host, kAssetHost) != 0) {
    return std::nullopt;
  }
  return info_.assets(g_uri_get_path(uri.get()));
}

std::optional<StartPictureSource> GtkApp::start_picture_source(const WindowConfig& config) const {
  const std::optional<Asset> page = find_asset(config.start_url.c_str());
  if (!page) return std::nullopt;
  GdkScreen* screen = gdk_screen_get_default();
  const int scale =
      screen != nullptr ? gdk_window_get_scale_factor(gdk_screen_get_root_window(screen)) : 1;
  return platform::start_picture_source(g_get_user_cache_dir(), info_.identifier, page->bytes,
                                        scale, config.start_pictures);
}

void GtkApp::serve_asset(WebKitURISchemeRequest* request, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  std::optional<Asset> asset = app->find_asset(webkit_uri_scheme_request_get_uri(request));
  if (!asset) {
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found"));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  // The bytes borrow the asset's buffer and free it with themselves: no copy.
  auto bytes = std::make_unique<std::string>(std::move(asset->bytes));
  const char* buffer = bytes->data();
  const std::size_t size = bytes->size();
  const GBytesPtr data(g_bytes_new_with_free_func(buffer, size, delete_data<std::string>,
                                                  owned_data(std::move(bytes))));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(data.get()));
  const auto length = static_cast<gint64>(g_bytes_get_size(data.get()));
  webkit_uri_scheme_request_finish(request, stream.get(), length, asset->mime_type.c_str());
}

Result<std::shared_ptr<Window>> GtkApp::create_window(const WindowConfig& config,
                                                      NavigationHandlers handlers) {
  if (!is_ui_thread()) return Error{"windows are created on the UI thread only"};
  if (ended_) return Error{"the event loop has ended"};
  if (find_window(config.label)) return Error{"a window labelled \"" + config.label + "\" exists"};
  auto window = std::make_shared<GtkAppWindow>(
      shared_from_this(), context_, config, start_picture_source(config), std::move(handlers),
      [this](Window& w) { return hooks_.close_requested ? hooks_.close_requested(w) : true; });
  std::lock_guard lock(windows_mutex_);
  windows_.push_back(window);
  return std::shared_ptr<Window>(window);
}

std::shared_ptr<Window> GtkApp::find_window(std::string_view label) const {
  std::lock_guard lock(windows_mutex_);
  for (const auto& window : windows_) {
    if (window->label() == label) return window;
  }
  return nullptr;
}

bool GtkApp::open_external(const std::string& url) {
  // The display's launch context (startup notification), with the environment the user gave
  // this program: not what it set for its engine.
  GObjectPtr<GdkAppLaunchContext> context(
      gdk_display_get_app_launch_context(gdk_display_get_default()));
  for (const char* ours : linux_backend::variables_set_for_engine()) {
    if (context) g_app_launch_context_unsetenv(G_APP_LAUNCH_CONTEXT(context.get()), ours);
  }
  GError* raw = nullptr;
  const gboolean ok = g_app_info_launch_default_for_uri(
      url.c_str(), context ? G_APP_LAUNCH_CONTEXT(context.get()) : nullptr, &raw);
  GErrorPtr error(raw);
  return ok != FALSE;
}

void GtkApp::leave_session() {
  if (!is_ui_thread()) return;
  if (notifier_) notifier_->close_all();
  remove_accessibility_socket();
}

void GtkApp::notify(Notification notification) {
  // Posted work holds the application weakly: a notice never keeps it alive.
  post([weak = weak_from_this(), notification = std::move(notification)]() mutable {
    auto app = std::static_pointer_cast<GtkApp>(weak.lock());
    if (!app) return;
    if (!app->notifier_) {
      const std::string& id = app->info_.identifier;
      GtkIconTheme* theme = gtk_icon_theme_get_default();
      const bool theme_holds =
          !id.empty() && theme != nullptr && gtk_icon_theme_has_icon(theme, id.c_str());
      app->notifier_ = std::make_unique<DesktopNotifier>(
          NoticeSender{app->info_.name, notice_icon(app->resource_dir_, id, theme_holds), id});
    }
    app->notifier_->show(std::move(notification));
  });
}

namespace {

// One readable-descriptor watch: the descriptor and what to run, owned by its source.
struct ReadableWatch {
  UniqueFd fd;
  std::function<void()> on_ready;
};

}  // namespace

bool GtkApp::watch_readable(UniqueFd fd, std::function<void()> on_ready) {
  if (!fd || !on_ready) return false;
  const int raw_fd = fd.get();
  auto watch = std::make_unique<ReadableWatch>(ReadableWatch{std::move(fd), std::move(on_ready)});
  // Attaching a source to the loop's context is safe from any thread; its callback runs there.
  const GSourcePtr source(g_unix_fd_source_new(raw_fd, G_IO_IN));
  GUnixFDSourceFunc ready = [](gint, GIOCondition, gpointer data) -> gboolean {
    static_cast<ReadableWatch*>(data)->on_ready();
    return G_SOURCE_REMOVE;
  };
  // A unix descriptor source calls its callback with this signature (the G_SOURCE_FUNC idiom).
  // The source owns the watch from here: its destroy notify frees it.
  g_source_set_callback(source.get(),
                        reinterpret_cast<GSourceFunc>(reinterpret_cast<void (*)()>(ready)),
                        owned_data(std::move(watch)), delete_data<ReadableWatch>);
  g_source_attach(source.get(), g_main_loop_get_context(loop_.get()));
  return true;
}

bool GtkApp::post_after(std::chrono::milliseconds delay, std::function<void()> work) {
  if (!work || delay.count() < 0) return false;
  const auto milliseconds =
      static_cast<guint>(std::min<std::chrono::milliseconds::rep>(delay.count(), G_MAXUINT));
  auto owned = std::make_unique<std::function<void()>>(std::move(work));
  // Attached to the loop's context from any thread; the source owns the work and frees it.
  const GSourcePtr source(g_timeout_source_new(milliseconds));
  g_source_set_callback(
      source.get(),
      [](gpointer data) -> gboolean {
        (*static_cast<std::function<void()>*>(data))();
        return G_SOURCE_REMOVE;
      },
      owned_data(std::move(owned)), delete_data<std::function<void()>>);
  g_source_attach(source.get(), g_main_loop_get_context(loop_.get()));
  return true;
}

bool GtkApp::request_exit(int code) {
  if (ended_) return false;
  if (end_requested_.exchange(true)) return false;  // the first request decides
  exit_code_ = code;
  // Quitting from an idle source inside the loop works from any thread, and also when the loop
  // has not started running yet. The source holds its own reference to the loop, which its
  // destroy notify (the reference's owner) drops.
  g_idle_add_full(
      G_PRIORITY_HIGH,
      [](gpointer loop) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      g_main_loop_ref(loop_.get()),
      [](gpointer loop) { g_main_loop_unref(static_cast<GMainLoop*>(loop)); });
  return true;
}

bool GtkApp::run_setup_step(const std::function<Status(App&)>& step) {
  if (!step) return true;
  Status status = step(*this);
  if (status.ok()) return true;
  std::fprintf(stderr, "%s\n", status.error().c_str());
  request_exit(1);
  return false;
}

gboolean GtkApp::run_setup(gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  if (!app->run_setup_step(app->hooks_.setup) || !app->hooks_.setup_continued)
    return G_SOURCE_REMOVE;
  // At idle priority: the window's events and the engine's own start-up work, already waiting at
  // higher priorities, come first.
  app->setup_continued_source_.start_idle([app] {
    if (!app->end_requested_) app->run_setup_step(app->hooks_.setup_continued);
  });
  return G_SOURCE_REMOVE;
}

InstanceClaim GtkApp::claim_instance() {
  if (!is_ui_thread() || ended_) return InstanceClaim::unclaimed;
  return instance_.claim(info_.identifier,
                         [this](const std::string& startup_id) { activate(startup_id); });
}

void GtkApp::activate(const std::string& startup_id) {
  if (ended_) return;
  // The token of the launch that asked lets the window manager give the window the focus: as
  // the window's startup id on X11, through xdg-activation on Wayland.
  with_activation_token(startup_id, [this] {
    if (hooks_.activate_requested) hooks_.activate_requested(*this);
  });
}

int GtkApp::run(AppHooks hooks) {
  if (!is_ui_thread() || ended_) return 1;
  hooks_ = std::move(hooks);
  // An end by signal, or of the session, goes through the same exit path as a quit from the menu;
  // a lost display, after which the loop cannot go on, through the program's own end.
  std::optional<SessionEndWatch> session_end;
  session_end.emplace([this] { request_exit(0); },
                      [this] {
                        if (hooks_.session_lost) hooks_.session_lost();
                      });
  g_idle_add_full(G_PRIORITY_HIGH, run_setup, this, nullptr);

  g_main_loop_run(loop_.get());

  ended_ = true;
  setup_continued_source_.cancel();
  instance_.release();  // a copy started from now on runs on its own
  session_end.reset();
  queue_->close();
  {
    std::vector<std::shared_ptr<GtkAppWindow>> windows;
    {
      std::lock_guard lock(windows_mutex_);
      windows.swap(windows_);
    }
    for (auto& window : windows) window->destroy();
  }
  hooks_ = {};  // what the hooks hold is released here, on the UI thread
  return exit_code_;
}

}  // namespace brisel::platform::linux_backend

namespace brisel::platform {

Result<std::shared_ptr<App>> create_app(AppInfo info, int argc, char** argv) {
  if (!info.identifier.empty()) g_set_prgname(info.identifier.c_str());
  if (!info.name.empty()) g_set_application_name(info.name.c_str());
  if (!linux_backend::start_toolkit_without_gl(
          [&] { return gtk_init_check(&argc, &argv) != FALSE; })) {
    return Error{"cannot open the display (GTK could not be initialised)"};
  }
  trace_event("toolkit ready");
  // The window class (WM_CLASS) is the identifier too, as the launcher entry's StartupWMClass.
  if (!info.identifier.empty()) gdk_set_program_class(info.identifier.c_str());
  linux_backend::set_default_window_icons(info.icons);
  return std::shared_ptr<App>(std::make_shared<linux_backend::GtkApp>(std::move(info)));
}

}  // namespace brisel::platform
