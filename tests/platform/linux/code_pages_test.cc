// The resident pages of read-only segments that only this process maps go back to the system.
#include "platform/linux/code_pages.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace brisel::platform::linux_backend {
namespace {

// Resident KiB of this process's mappings of `file`.
long resident_kib(const std::filesystem::path& file) {
  std::ifstream smaps("/proc/self/smaps");
  bool ours = false;
  long total = 0;
  for (std::string line; std::getline(smaps, line);) {
    if (line.empty()) continue;
    // A mapping's line starts with its address in lower-case hex; its fields' names are
    // capitalised.
    const bool header = (line[0] >= '0' && line[0] <= '9') || (line[0] >= 'a' && line[0] <= 'f');
    if (header) {
      ours =
          line.size() >= file.native().size() &&
          line.compare(line.size() - file.native().size(), std::string::npos, file.native()) == 0;
    } else if (ours && line.rfind("Rss:", 0) == 0) {
      total += std::stol(line.substr(4));
    }
  }
  return total;
}

TEST(CodePages, ResidentReadOnlyPagesOfThisProcessAloneGoBack) {
  // A private copy, written out to disk: clean pages that no other process maps.
  const std::filesystem::path copy =
      std::string(CODE_PAGES_PROBE) + ".copy-" + std::to_string(getpid());
  std::filesystem::copy_file(CODE_PAGES_PROBE, copy,
                             std::filesystem::copy_options::overwrite_existing);
  const int fd = open(copy.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(fsync(fd), 0);
  close(fd);
  void* library = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  auto* touch = reinterpret_cast<unsigned (*)()>(dlsym(library, "touch_probe_pages"));
  ASSERT_NE(touch, nullptr);
  (void)touch();

  const long before = resident_kib(copy);
  EXPECT_GE(before, 1024) << "the probe's table is resident";
  EXPECT_GT(page_out_read_only_segments(), 0U);
  const long after = resident_kib(copy);
  EXPECT_LT(after, before / 4) << before << " KiB before, " << after << " KiB after";

  dlclose(library);
  std::filesystem::remove(copy);
}

}  // namespace
}  // namespace brisel::platform::linux_backend
