#pragma once
// Starting the toolkit with no GL driver in this process.
//
// The UI process draws no GL of its own: with the web engine's hardware acceleration off, the
// window's contents arrive from the web process as bitmaps. Left alone, GDK's X11 start (choosing
// GLX visuals) and the engine's display set-up in this process each load the system's GL driver
// anyway: with Mesa's software driver that is its LLVM, some 30 MiB that stays mapped for the
// process's whole life, and that no other process shares once the page is released while hidden.
// The engine's own processes draw with EGL and never with GDK's GL either: GDK's GL stays off for
// them, which spares each web process's start GDK's GLX set-up (its driver probe and the X
// server's round trips), while their EGL is left alone.

#include <functional>
#include <vector>

namespace brisel::platform::linux_backend {

// Runs `start` (the toolkit's initialisation) with GDK's GL turned off and no EGL vendor for
// this process, then fixes this process's EGL vendor list (empty) before putting that variable
// back as it was, so the engine's own processes, started later, keep their EGL. GDK_GL stays
// "disable" for them. A setting the user made (GDK_GL, __EGL_VENDOR_LIBRARY_FILENAMES) is left
// as it is. Must run before any other thread starts and before anything uses GL or EGL. Returns
// what `start` returned.
bool start_toolkit_without_gl(const std::function<bool()>& start);

// The variables this process set for the engine's processes and nobody else's (GDK_GL, and the
// note that it is the program's own): a program started for the user (a browser for a link) must
// start without them.
std::vector<const char*> variables_set_for_engine();

}  // namespace brisel::platform::linux_backend
