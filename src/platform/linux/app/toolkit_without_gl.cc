#include "platform/linux/app/toolkit_without_gl.h"

#include <EGL/egl.h>

#include <cstdlib>

namespace brisel::platform::linux_backend {

namespace {

constexpr char kGdkGl[] = "GDK_GL";
// Says that GDK_GL is this program's own: a copy of it started by the program itself (the restart
// after an update) inherits both and treats GDK_GL as its own too, not as the user's.
constexpr char kGdkGlOurs[] = "BRISEL_GDK_GL_FOR_ENGINE";
bool gdk_gl_set = false;  // written once, before any other thread starts

// An environment variable set for a while, only where the user has not set it.
class DefaultForAWhile {
 public:
  DefaultForAWhile(const char* name, const char* value)
      : name_(name), set_(std::getenv(name) == nullptr) {
    if (set_) setenv(name, value, 1);
  }
  ~DefaultForAWhile() {
    if (set_) unsetenv(name_);
  }
  DefaultForAWhile(const DefaultForAWhile&) = delete;
  DefaultForAWhile& operator=(const DefaultForAWhile&) = delete;

 private:
  const char* name_;
  bool set_;
};

}  // namespace

bool start_toolkit_without_gl(const std::function<bool()>& start) {
  // GDK reads GDK_GL as it opens the display; "disable" skips its GLX set-up, here and in every
  // process the engine starts.
  const bool ours = std::getenv(kGdkGl) == nullptr || std::getenv(kGdkGlOurs) != nullptr;
  gdk_gl_set = ours && setenv(kGdkGl, "disable", 1) == 0 && setenv(kGdkGlOurs, "1", 1) == 0;
  // The EGL dispatch library reads its vendors once, at the process's first EGL call: a list
  // naming no usable vendor leaves this process without any, for good.
  DefaultForAWhile egl_vendors("__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null");
  if (!start()) return false;
  // That first call is made here, while the list above is in force; its answer is not needed.
  (void)eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  return true;
}

std::vector<const char*> variables_set_for_engine() {
  if (!gdk_gl_set) return {};
  return {kGdkGl, kGdkGlOurs};
}

}  // namespace brisel::platform::linux_backend
