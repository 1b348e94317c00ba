#pragma once
// Pictures of a page's frame as PNG bytes: a few hundred kilobytes for a page of flat colours
// instead of four bytes a pixel, decoded in milliseconds.

#include <cairo.h>

#include <memory>
#include <string>

namespace brisel::platform::linux_backend {

struct CairoSurfaceDestroy {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDestroy>;

// Empty when the surface cannot be encoded.
std::string encode_png(cairo_surface_t* surface);

// Null when `png` is not a whole, valid PNG.
CairoSurfacePtr decode_png(const std::string& png);

}  // namespace brisel::platform::linux_backend
