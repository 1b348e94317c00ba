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

// The smallest part of `picture` that is centred where the picture is and holds every pixel that
// is not `background`: drawn centred on that colour, it shows what the whole picture shows, from
// a fraction of the pixels to decode and draw. The whole picture (a new reference) when all of it
// is background or it is not an image surface of 32-bit pixels.
CairoSurfacePtr crop_to_centred_content(cairo_surface_t* picture, Colour background);

// Paints all of `cr` in `colour`; nothing without one.
void fill_background(cairo_t* cr, const std::optional<Colour>& colour);

}  // namespace brisel::platform::linux_backend
