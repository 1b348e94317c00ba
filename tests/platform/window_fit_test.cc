// The window's first size fits the work area of its screen.
#include "platform/window_fit.h"

#include <gtest/gtest.h>

namespace brisel::platform {
namespace {

TEST(WindowFit, KeepsTheConfiguredSizeWhereItFitsAndShrinksToTheWorkAreaElsewhere) {
  const WindowSize configured{1320, 860};
  const WindowSize minimum{900, 600};
  struct Case {
    const char* screen;
    WindowSize work_area;
    FittedSize fitted;
  };
  // The expected sizes keep 16 units of width and 48 of height free: 1336 x 908 just holds 1320 x
  // 860, and 1280 x 800 gives 1264 x 752. Each side shrinks alone, so 1366 x 768 keeps 1320 and
  // cuts 860 to 720. No side falls below 1, and the two unusable work areas leave both sizes as
  // configured.
  const Case cases[] = {
      {"1920 x 1080, a panel of 36", {1920, 1044}, {{1320, 860}, {900, 600}}},
      {"1600 x 1000", {1600, 1000}, {{1320, 860}, {900, 600}}},
      {"just large enough", {1336, 908}, {{1320, 860}, {900, 600}}},
      {"1280 x 800", {1280, 800}, {{1264, 752}, {900, 600}}},
      {"1280 x 800, a panel of 36", {1280, 764}, {{1264, 716}, {900, 600}}},
      {"1366 x 768", {1366, 768}, {{1320, 720}, {900, 600}}},
      {"800 x 600: the minimum gives way", {800, 600}, {{784, 552}, {784, 552}}},
      {"a sliver", {10, 40}, {{1, 1}, {1, 1}}},
      {"unknown", {0, 0}, {{1320, 860}, {900, 600}}},
      {"nonsense", {-5, 900}, {{1320, 860}, {900, 600}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_window(configured, minimum, c.work_area), c.fitted) << c.screen;
  }
  // No minimum stays none.
  EXPECT_EQ(fit_window(configured, {0, 0}, {800, 600}), (FittedSize{{784, 552}, {0, 0}}));
}

}  // namespace
}  // namespace brisel::platform
