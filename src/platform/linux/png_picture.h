#pragma once
// Pictures of a page's frame, laid over the view while the page itself cannot draw: kept as PNG
// bytes (a few hundred kilobytes for a page of flat colours instead of four bytes a pixel, decoded
// in milliseconds) and drawn on the page's background colour.

#include <cairo.h>

#include <memory>
#include <optional>
#include <string>

#include "platform/platform.h"

namespace brisel::platform::linux_backend {

struct CairoSurfaceDestroy {
  void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using CairoSurfacePtr = std::unique_ptr<cairo_surface_t, CairoSurfaceDestroy>;

// Empty when the surface cannot be encoded.
std::string encode_png(cairo_surface_t* surface);

// Null when `png` is not a whole, valid PNG.
CairoSurfacePtr decode_png(const std::string& png);

// Paints all of `cr` in `colour`; nothing without one.
void fill_background(cairo_t* cr, const std::optional<Colour>& colour);

}  // namespace brisel::platform::linux_backend
