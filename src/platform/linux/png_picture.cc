/*
 * Turns cairo surfaces into PNG bytes in memory and back through stream callbacks, and paints a
 * plain background.
 */
#include "platform/linux/png_picture.h"

namespace brisel::platform::linux_backend {

std::string encode_png(cairo_surface_t* surface) {
  std::string png;
  const cairo_status_t status = cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  // A failure midway can leave part of a PNG in the string, so those bytes are dropped.
  return status == CAIRO_STATUS_SUCCESS ? png : std::string();
}

CairoSurfacePtr decode_png(const std::string& png) {
  struct Reader {
    const std::string* png;
    std::size_t at;
  } reader{&png, 0};
  CairoSurfacePtr surface(cairo_image_surface_create_from_png_stream(
      [](void* closure, unsigned char* data, unsigned int length) {
        auto* r = static_cast<Reader*>(closure);
        // `at` never passes the size, so the subtraction cannot wrap: with 10 bytes and `at` 8, a
        // read of 4 fails because 2 are left.
        if (r->png->size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
        r->png->copy(reinterpret_cast<char*>(data), length, r->at);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader));
  // Cairo reports failure through an error surface, which its owner releases here.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  return surface;
}

void fill_background(cairo_t* cr, const std::optional<Colour>& colour) {
  if (!colour) return;
  cairo_set_source_rgb(cr, colour->red / 255.0, colour->green / 255.0, colour->blue / 255.0);
  cairo_paint(cr);
}

}  // namespace brisel::platform::linux_backend
