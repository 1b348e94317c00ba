// Pictures of a page: what is kept of a centred page, and the PNG round trip it is kept in.
#include "platform/linux/window/png_picture.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace brisel::platform::linux_backend {
namespace {

constexpr Colour kBackground{0x15, 0x19, 0x1C};

struct Box {
  int x, y, width, height;
};

// A picture of `width` × `height` in the background colour with `boxes` painted in white.
CairoSurfacePtr picture(int width, int height, std::initializer_list<Box> boxes,
                        Colour background = kBackground) {
  CairoSurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  cairo_t* cr = cairo_create(surface.get());
  fill_background(cr, background);
  cairo_set_source_rgb(cr, 1, 1, 1);
  for (const Box& box : boxes) cairo_rectangle(cr, box.x, box.y, box.width, box.height);
  cairo_fill(cr);
  cairo_destroy(cr);
  return surface;
}

std::uint32_t pixel(cairo_surface_t* surface, int x, int y) {
  cairo_surface_flush(surface);
  const unsigned char* row =
      cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  return reinterpret_cast<const std::uint32_t*>(row)[x];
}

constexpr std::uint32_t kWhite = 0xFFFFFFFF;

TEST(PngPicture, CroppedToTheContentAndCentredWhereThePictureWas) {
  const struct {
    const char* what;
    int width, height;
    std::initializer_list<Box> boxes;
    int cropped_width, cropped_height;
    int white_x, white_y;  // a white pixel of the first box, in the cropped picture
  } table[] = {
      {"a centred block", 100, 60, {{40, 20, 20, 20}}, 20, 20, 0, 0},
      // Off centre: the side nearer an edge decides how much is cut from both.
      {"a block near the top left", 100, 60, {{20, 10, 10, 5}}, 60, 40, 0, 0},
      {"a block near the bottom right", 100, 60, {{70, 45, 10, 5}}, 60, 40, 50, 35},
      {"two blocks, left and right", 100, 60, {{10, 28, 4, 4}, {80, 28, 4, 4}}, 80, 4, 0, 0},
      {"a block on the left edge, above the middle", 100, 60, {{0, 20, 10, 10}}, 100, 20, 0, 0},
  };
  for (const auto& row : table) {
    const CairoSurfacePtr whole = picture(row.width, row.height, row.boxes);
    const CairoSurfacePtr crop = crop_to_centred_content(whole.get(), kBackground);
    ASSERT_TRUE(crop) << row.what;
    EXPECT_EQ(cairo_image_surface_get_width(crop.get()), row.cropped_width) << row.what;
    EXPECT_EQ(cairo_image_surface_get_height(crop.get()), row.cropped_height) << row.what;
    EXPECT_EQ(pixel(crop.get(), row.white_x, row.white_y), kWhite) << row.what;
  }
}

TEST(PngPicture, APictureOfNothingButBackgroundStaysWhole) {
  const CairoSurfacePtr whole = picture(30, 20, {});
  const CairoSurfacePtr crop = crop_to_centred_content(whole.get(), kBackground);
  EXPECT_EQ(crop.get(), whole.get());
  // Another background: everything is content.
  const CairoSurfacePtr other = crop_to_centred_content(whole.get(), Colour{0xFF, 0, 0});
  EXPECT_EQ(cairo_image_surface_get_width(other.get()), 30);
  EXPECT_EQ(cairo_image_surface_get_height(other.get()), 20);
}

TEST(PngPicture, ACroppedPictureSurvivesThePngRoundTrip) {
  const CairoSurfacePtr whole = picture(200, 100, {{90, 40, 20, 10}});
  const CairoSurfacePtr crop = crop_to_centred_content(whole.get(), kBackground);
  const std::string png = encode_png(crop.get());
  ASSERT_FALSE(png.empty());
  const CairoSurfacePtr back = decode_png(png);
  ASSERT_TRUE(back);
  EXPECT_EQ(cairo_image_surface_get_width(back.get()), 20);
  EXPECT_EQ(cairo_image_surface_get_height(back.get()), 20);  // rows 40 to 60: 50 is the middle
  EXPECT_EQ(pixel(back.get(), 10, 5), kWhite);
  EXPECT_FALSE(decode_png(png.substr(0, png.size() / 2))) << "a cut PNG is refused";
}

}  // namespace
}  // namespace brisel::platform::linux_backend
