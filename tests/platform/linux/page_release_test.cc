// Which end of a web process is the window's own release and which is a crash.
#include "platform/linux/page_release.h"

#include <gtest/gtest.h>

namespace brisel::platform::linux_backend {
namespace {

TEST(PageRelease, OnlyAnEndThisProgramAskedForIsARelease) {
  const struct {
    WebKitWebProcessTerminationReason reason;
    bool requested;
    PageEnd expected;
  } table[] = {
      {WEBKIT_WEB_PROCESS_TERMINATED_BY_API, true, PageEnd::released},
      // Ended through the engine's interface, but not by the release: not ours to hide.
      {WEBKIT_WEB_PROCESS_TERMINATED_BY_API, false, PageEnd::crashed},
      {WEBKIT_WEB_PROCESS_CRASHED, true, PageEnd::crashed},
      {WEBKIT_WEB_PROCESS_CRASHED, false, PageEnd::crashed},
      {WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT, true, PageEnd::crashed},
      {WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT, false, PageEnd::crashed},
  };
  for (const auto& row : table) {
    EXPECT_EQ(classify_page_end(row.reason, row.requested), row.expected)
        << "reason " << row.reason << ", requested " << row.requested;
  }
}

}  // namespace
}  // namespace brisel::platform::linux_backend
