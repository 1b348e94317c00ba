/*
 * Converts cairo surfaces to PNG bytes in memory and back, and trims a picture to the part that
 * differs from its background. Encoding and decoding go through cairo's stream callbacks, with a
 * string as the stream. The trimming scans the pixels for the bounds of the content, then copies a
 * centred rectangle into a new surface. Failures come back as an empty string, a null pointer or
 * the untrimmed picture, so callers need to check for the first two.
 */
#include "platform/linux/window/png_picture.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace brisel::platform::linux_backend {

namespace {

// A pixel this close to the background in each channel is background: the engine may round a
// colour by one when it composites.
constexpr int kBackgroundTolerance = 2;

// The top byte of an RGB24 pixel is undefined, so alpha counts for ARGB32 alone, where a pixel
// that is not fully opaque is content. With a background red of 100, values 98 to 102 match and 97
// does not.
bool is_background(std::uint32_t pixel, bool opaque_format, Colour background) {
  // Cairo's 32-bit pixels are native-endian words: alpha, red, green, blue from the top byte.
  const auto channel = [pixel](int shift) { return static_cast<int>((pixel >> shift) & 0xFF); };
  if (!opaque_format && channel(24) != 0xFF) return false;
  return std::abs(channel(16) - background.red) <= kBackgroundTolerance &&
         std::abs(channel(8) - background.green) <= kBackgroundTolerance &&
         std::abs(channel(0) - background.blue) <= kBackgroundTolerance;
}

}  // namespace

std::string encode_png(cairo_surface_t* surface) {
  std::string png;
  const cairo_status_t status = cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  // Bytes written before a failure are dropped, so a partial PNG is not returned.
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
        // Written as a subtraction because at never passes the size, so it cannot wrap. With 10
        // bytes, 8 of them read and 4 wanted, 2 < 4 ends the decoding with an error.
        if (r->png->size() - r->at < length) return CAIRO_STATUS_READ_ERROR;
        r->png->copy(reinterpret_cast<char*>(data), length, r->at);
        r->at += length;
        return CAIRO_STATUS_SUCCESS;
      },
      &reader));
  // On failure cairo returns a surface in an error state, not null, so the status has to be asked
  // for.
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return nullptr;
  return surface;
}

void fill_background(cairo_t* cr, const std::optional<Colour>& colour) {
  if (!colour) return;
  cairo_set_source_rgb(cr, colour->red / 255.0, colour->green / 255.0, colour->blue / 255.0);
  cairo_paint(cr);
}

CairoSurfacePtr crop_to_centred_content(cairo_surface_t* picture, Colour background) {
  // The caller owns what is returned, so the early returns hand out a reference of their own.
  CairoSurfacePtr whole(cairo_surface_reference(picture));
  if (cairo_surface_get_type(picture) != CAIRO_SURFACE_TYPE_IMAGE) return whole;
  const cairo_format_t format = cairo_image_surface_get_format(picture);
  // Both formats use four bytes a pixel, which the scan and the copy below depend on.
  if (format != CAIRO_FORMAT_ARGB32 && format != CAIRO_FORMAT_RGB24) return whole;
  // Finishes pending drawing before the pixels are read directly.
  cairo_surface_flush(picture);
  const unsigned char* data = cairo_image_surface_get_data(picture);
  const int width = cairo_image_surface_get_width(picture);
  const int height = cairo_image_surface_get_height(picture);
  const int stride = cairo_image_surface_get_stride(picture);
  if (data == nullptr || width <= 0 || height <= 0) return whole;

  // The bounds of what is not background: columns [left, right), rows [top, bottom).
  int left = width, right = 0, top = height, bottom = 0;
  for (int y = 0; y < height; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t{y} * stride);
    for (int x = 0; x < width; ++x) {
      if (is_background(row[x], format == CAIRO_FORMAT_RGB24, background)) continue;
      left = std::min(left, x);
      right = std::max(right, x + 1);
      top = std::min(top, y);
      bottom = std::max(bottom, y + 1);
    }
  }
  // Still at their starting values, left = width and right = 0, when no content was found.
  if (left >= right) return whole;
  // As much is cut from each side as from its opposite, so the centre stays where it was.
  const int cut_x = std::min(left, width - right);
  const int cut_y = std::min(top, height - bottom);
  if (cut_x == 0 && cut_y == 0) return whole;
  const int crop_width = width - 2 * cut_x;
  const int crop_height = height - 2 * cut_y;
  CairoSurfacePtr crop(cairo_image_surface_create(format, crop_width, crop_height));
  if (cairo_surface_status(crop.get()) != CAIRO_STATUS_SUCCESS) return whole;
  cairo_surface_flush(crop.get());
  unsigned char* out = cairo_image_surface_get_data(crop.get());
  const int out_stride = cairo_image_surface_get_stride(crop.get());
  // Row by row, since the two surfaces can have different strides.
  for (int y = 0; y < crop_height; ++y) {
    std::memcpy(out + std::ptrdiff_t{y} * out_stride,
                data + std::ptrdiff_t{y + cut_y} * stride + std::ptrdiff_t{cut_x} * 4,
                std::size_t(crop_width) * 4);
  }
  // Tells cairo that the pixels were changed without its drawing calls.
  cairo_surface_mark_dirty(crop.get());
  return crop;
}

}  // namespace brisel::platform::linux_backend
