// Which GL setting the toolkit's start leaves for the engine's processes, and whose it is.
#include "platform/linux/app/toolkit_without_gl.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "scoped_env.h"

namespace brisel::platform::linux_backend {
namespace {

std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

TEST(ToolkitWithoutGl, GdkGlIsOffForTheEngineAndOursOnlyWhereTheUserSetNone) {
  const struct {
    const char* what;
    std::optional<std::string> gdk_gl;  // as the program was started
    std::optional<std::string> ours;
    std::string expected_gdk_gl;
    bool expected_ours;
  } table[] = {
      {"a first start", std::nullopt, std::nullopt, "disable", true},
      {"the user's own setting", "always", std::nullopt, "always", false},
      {"the user's own, also disable", "disable", std::nullopt, "disable", false},
      // The restart after an update inherits both from the copy before it.
      {"a restart of the program", "disable", "1", "disable", true},
  };
  for (const auto& row : table) {
    testing::ScopedEnv env;
    env.set("GDK_GL", row.gdk_gl);
    env.set("BRISEL_GDK_GL_FOR_ENGINE", row.ours);
    env.set("__EGL_VENDOR_LIBRARY_FILENAMES", std::nullopt);
    std::optional<std::string> during;
    ASSERT_TRUE(start_toolkit_without_gl([&during] {
      during = variable("GDK_GL");
      return true;
    }));
    // The toolkit starts with it, and the engine's processes get it.
    EXPECT_EQ(during, row.expected_gdk_gl) << row.what;
    EXPECT_EQ(variable("GDK_GL"), row.expected_gdk_gl) << row.what;
    // The EGL vendor list is the engine's again once the toolkit has started.
    EXPECT_EQ(variable("__EGL_VENDOR_LIBRARY_FILENAMES"), std::nullopt) << row.what;
    const std::vector<const char*> set = variables_set_for_engine();
    EXPECT_EQ(!set.empty(), row.expected_ours) << row.what;
    for (const char* name : set)
      EXPECT_NE(variable(name), std::nullopt) << row.what << ": " << name;
  }
}

}  // namespace
}  // namespace brisel::platform::linux_backend
