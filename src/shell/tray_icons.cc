#include "shell/tray_icons.h"

#include <algorithm>
#include <cmath>

#include "shell/app_config.h"

namespace brisel::shell {
namespace {

struct Rgb {
  double r, g, b;
};
constexpr Rgb kAmber{0xf5, 0xa6, 0x23};
constexpr Rgb kInk{0x15, 0x19, 0x1c};  // the artwork's own background colour
constexpr int kSamples = 5;            // per axis, for the mark's edges

// The mark in unit coordinates of the icon (0..1 across, 0..1 down): the colour at (x, y), if
// the mark covers it.
const Rgb* mark_at(double x, double y) {
  // A triangle with its apex at (0.71, 0.38) and its base from (0.40, 0.98) to (1.02, 0.98).
  constexpr double apex_x = 0.71, apex_y = 0.38, base_y = 0.98, half_base = 0.31;
  if (y < apex_y || y > base_y) return nullptr;
  const double half_width = half_base * (y - apex_y) / (base_y - apex_y);
  if (std::abs(x - apex_x) > half_width) return nullptr;
  // The exclamation mark: a bar and a dot, in the artwork's dark colour.
  const bool bar = std::abs(x - apex_x) <= 0.035 && y >= 0.55 && y <= 0.80;
  const bool dot = std::abs(x - apex_x) <= 0.035 && y >= 0.85 && y <= 0.92;
  return bar || dot ? &kInk : &kAmber;
}

// The offset of pixel (x, y) in RGBA rows `width` pixels wide.
std::size_t offset(int x, int y, int width) {
  return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 4;
}

struct Artwork {
  std::vector<std::vector<std::uint8_t>> pixels;  // owns what the images point to
  std::vector<platform::Image> icons;
  std::vector<platform::Image> attention;
};

const Artwork& artwork() {
  static const Artwork drawn = [] {
    Artwork art;
    std::optional<platform::Image> source = app_config().default_window_icon();
    if (!source) return art;
    const std::size_t count = std::size(kTrayIconSizes);
    art.pixels.reserve(count * 2);
    for (int size : kTrayIconSizes) art.pixels.push_back(resample_rgba(*source, size));
    for (std::size_t i = 0; i < count; ++i) {
      art.pixels.push_back(art.pixels[i]);
      paint_warning_mark(art.pixels.back(), kTrayIconSizes[i]);
    }
    for (std::size_t i = 0; i < count; ++i) {
      const int size = kTrayIconSizes[i];
      art.icons.push_back({size, size, art.pixels[i]});
      art.attention.push_back({size, size, art.pixels[count + i]});
    }
    return art;
  }();
  return drawn;
}

}  // namespace

const std::vector<platform::Image>& tray_icons() { return artwork().icons; }
const std::vector<platform::Image>& tray_attention_icons() { return artwork().attention; }

std::vector<std::uint8_t> resample_rgba(const platform::Image& source, int size) {
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4, 0);
  if (source.width <= 0 || source.height <= 0 || size <= 0 ||
      source.rgba.size() != static_cast<std::size_t>(source.width) * static_cast<std::size_t>(source.height) * 4) {
    return out;
  }
  const double sx = static_cast<double>(source.width) / size;
  const double sy = static_cast<double>(source.height) / size;
  for (int y = 0; y < size; ++y) {
    const double y0 = y * sy, y1 = (y + 1) * sy;
    for (int x = 0; x < size; ++x) {
      const double x0 = x * sx, x1 = (x + 1) * sx;
      double sum[4] = {0, 0, 0, 0};
      double area = 0;
      for (int v = static_cast<int>(y0); v < std::min(source.height, static_cast<int>(std::ceil(y1))); ++v) {
        const double h = std::min(y1, v + 1.0) - std::max(y0, static_cast<double>(v));
        for (int u = static_cast<int>(x0); u < std::min(source.width, static_cast<int>(std::ceil(x1))); ++u) {
          const double w = (std::min(x1, u + 1.0) - std::max(x0, static_cast<double>(u))) * h;
          const std::uint8_t* p = &source.rgba[offset(u, v, source.width)];
          const double alpha = p[3] / 255.0;
          sum[0] += p[0] * alpha * w;
          sum[1] += p[1] * alpha * w;
          sum[2] += p[2] * alpha * w;
          sum[3] += alpha * w;
          area += w;
        }
      }
      std::uint8_t* q = &out[offset(x, y, size)];
      if (area <= 0 || sum[3] <= 0) continue;
      for (int c = 0; c < 3; ++c) q[c] = static_cast<std::uint8_t>(std::lround(std::clamp(sum[c] / sum[3], 0.0, 255.0)));
      q[3] = static_cast<std::uint8_t>(std::lround(std::clamp(sum[3] / area * 255.0, 0.0, 255.0)));
    }
  }
  return out;
}

void paint_warning_mark(std::span<std::uint8_t> rgba, int size) {
  if (size <= 0 || rgba.size() != static_cast<std::size_t>(size) * static_cast<std::size_t>(size) * 4) return;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      double r = 0, g = 0, b = 0;
      int covered = 0;
      for (int j = 0; j < kSamples; ++j) {
        for (int i = 0; i < kSamples; ++i) {
          const Rgb* colour = mark_at((x + (i + 0.5) / kSamples) / size, (y + (j + 0.5) / kSamples) / size);
          if (colour == nullptr) continue;
          r += colour->r;
          g += colour->g;
          b += colour->b;
          ++covered;
        }
      }
      if (covered == 0) continue;
      // The mark over the artwork, by the share of the pixel it covers.
      const double cover = static_cast<double>(covered) / (kSamples * kSamples);
      std::uint8_t* p = &rgba[offset(x, y, size)];
      const double under_alpha = p[3] / 255.0;
      const double alpha = cover + under_alpha * (1 - cover);
      auto blend = [&](double mark, std::uint8_t under) {
        return static_cast<std::uint8_t>(
            std::lround((mark / covered * cover + under * under_alpha * (1 - cover)) / alpha));
      };
      p[0] = blend(r, p[0]);
      p[1] = blend(g, p[1]);
      p[2] = blend(b, p[2]);
      p[3] = static_cast<std::uint8_t>(std::lround(alpha * 255.0));
    }
  }
}

}  // namespace brisel::shell
