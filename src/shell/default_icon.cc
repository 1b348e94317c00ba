/*
 * Computes the icon as a constant array with integer arithmetic alone. A grid of samples in each
 * pixel is tested against the rounded square, then the dot and the ring, and the counts become a
 * blended colour and an alpha. Colour is averaged over the covered samples only, so the edge
 * smoothing is in the alpha and the result is not premultiplied.
 */
#include "shell/default_icon.h"

namespace brisel::shell {
namespace {

struct Rgb {
  int r, g, b;
};
constexpr Rgb kBackground{0x15, 0x19, 0x1c};
constexpr Rgb kAccent{0x38, 0xbd, 0xf8};
constexpr int kSamples = 4;  // per axis

// Distances are in sample units (a pixel is kSamples wide); the centre is (64, 64).
constexpr int kCentre = kIconSize * kSamples / 2;

// Folds the point into one quadrant and tests the corner circle only where both offsets pass its
// centre. With half 62 and radius 28 that centre lies at 34: (62, 34) is inside, (62, 62) gives 28
// * 28 * 2 = 1568 > 784 and is outside.
constexpr bool inside_rounded_square(int x, int y) {
  constexpr int half = kCentre - 2;        // a 1/2-pixel margin
  constexpr int radius = 7 * kSamples;     // corner radius
  const int dx = (x > kCentre ? x - kCentre : kCentre - x);
  const int dy = (y > kCentre ? y - kCentre : kCentre - y);
  if (dx > half || dy > half) return false;
  const int cx = dx - (half - radius);
  const int cy = dy - (half - radius);
  if (cx <= 0 || cy <= 0) return true;
  return cx * cx + cy * cy <= radius * radius;
}

constexpr int distance_squared(int x, int y) {
  return (x - kCentre) * (x - kCentre) + (y - kCentre) * (y - kCentre);
}

constexpr IconPixels draw_icon() {
  IconPixels pixels{};
  constexpr int dot = 6 * kSamples;                       // dot radius
  constexpr int ring_outer = 11 * kSamples, ring_inner = 9 * kSamples;
  for (int py = 0; py < kIconSize; ++py) {
    for (int px = 0; px < kIconSize; ++px) {
      int covered = 0, accent = 0, ring = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          // One sample per sub-cell.
          const int x = px * kSamples + sx, y = py * kSamples + sy;
          if (!inside_rounded_square(x, y)) continue;
          ++covered;
          const int d = distance_squared(x, y);
          // Squared radii avoid a root: up to 576 is dot, 1296 to 1936 is ring, and the gap
          // between them stays background.
          if (d <= dot * dot) {
            ++accent;
          } else if (d <= ring_outer * ring_outer && d >= ring_inner * ring_inner) {
            ++ring;
          }
        }
      }
      const int total = kSamples * kSamples;
      const int plain = covered - accent - ring;
      // The ring is the accent at 40 % over the background.
      auto mix = [&](int bg, int fg) {
        const int sum = plain * bg + accent * fg + ring * (bg * 60 + fg * 40) / 100;
        // A pixel in the outer corner has no covered sample, and a division by zero would stop the
        // constant evaluation.
        return covered == 0 ? 0 : sum / covered;
      };
      const auto at = static_cast<std::size_t>((py * kIconSize + px) * 4);
      pixels[at + 0] = static_cast<std::uint8_t>(mix(kBackground.r, kAccent.r));
      pixels[at + 1] = static_cast<std::uint8_t>(mix(kBackground.g, kAccent.g));
      pixels[at + 2] = static_cast<std::uint8_t>(mix(kBackground.b, kAccent.b));
      // A pixel with 8 of its 16 samples covered gets 8 * 255 / 16 = 127.
      pixels[at + 3] = static_cast<std::uint8_t>(covered * 255 / total);
    }
  }
  return pixels;
}

constexpr IconPixels kIcon = draw_icon();

}  // namespace

const IconPixels& default_icon_pixels() { return kIcon; }

}  // namespace brisel::shell
