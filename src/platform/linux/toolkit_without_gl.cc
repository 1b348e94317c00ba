#include "platform/linux/toolkit_without_gl.h"

#include <EGL/egl.h>

#include <cstdlib>

namespace brisel::platform::linux_backend {

namespace {

constexpr char kGdkGl[] = "GDK_GL";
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
  if (std::getenv(kGdkGl) == nullptr) gdk_gl_set = setenv(kGdkGl, "disable", 1) == 0;
  // The EGL dispatch library reads its vendors once, at the process's first EGL call: a list
  // naming no usable vendor leaves this process without any, for good.
  DefaultForAWhile egl_vendors("__EGL_VENDOR_LIBRARY_FILENAMES", "/dev/null");
  if (!start()) return false;
  // That first call is made here, while the list above is in force; its answer is not needed.
  (void)eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  return true;
}

const char* variable_set_for_engine() {
  return gdk_gl_set ? kGdkGl : nullptr;
}

}  // namespace brisel::platform::linux_backend
