// Which of the engine's reasons for a web process's end the page release takes as its own.
#include "platform/linux/window/page_release.h"

#include <gtest/gtest.h>

namespace brisel::platform::linux_backend {
namespace {

TEST(PageRelease, OnlyAnEndThroughTheEnginesInterfaceIsTheProgramsOwn) {
  EXPECT_TRUE(ended_by_program(WEBKIT_WEB_PROCESS_TERMINATED_BY_API));
  EXPECT_FALSE(ended_by_program(WEBKIT_WEB_PROCESS_CRASHED));
  EXPECT_FALSE(ended_by_program(WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT));
}

}  // namespace
}  // namespace brisel::platform::linux_backend
