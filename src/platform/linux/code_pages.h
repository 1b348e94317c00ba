#pragma once
// Giving the system back the resident pages of code and read-only data that only this process
// maps.
//
// Once the window's page has been released, the program idles in the tray for hours, while the
// code it ran to draw and load the page (the web engine's above all) stays resident though
// nothing runs it. Those pages are clean copies of files: the kernel drops the ones no other
// process maps, as it would anyway once memory runs short, and reads them again when they are
// next used (the next show, mostly). Dropping them at once makes the hidden program cost what
// it uses.

#include <cstddef>

namespace brisel::platform::linux_backend {

// Asks the kernel to reclaim the pages of every read-only segment of the executable and of the
// libraries loaded. Returns the bytes of address space it asked for.
std::size_t page_out_read_only_segments();

}  // namespace brisel::platform::linux_backend
