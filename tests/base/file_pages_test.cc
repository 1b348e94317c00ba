// Handing back the resident pages of read-only file mappings: which lines of the kernel's list of
// mappings name one, and that their pages really go.
#include "base/file_pages.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace brisel {
namespace {

TEST(ReadOnlyFileMapping, OnlyFilesMappedWithoutWriteAccessAreTaken) {
  const struct {
    const char* line;
    std::optional<MappedRange> expected;
  } table[] = {
      {"7f1a2b000000-7f1a2b400000 r-xp 00012000 fd:00 131 /usr/lib/libx.so.1",
       {{0x7f1a2b000000, 0x7f1a2b400000}}},
      {"7f1a2b400000-7f1a2b401000 r--p 00000000 fd:00 131 /usr/lib/libx.so.1",
       {{0x7f1a2b400000, 0x7f1a2b401000}}},
      {"7f00-8f00 r--s 00000000 fd:00 77          /var/cache/fontconfig/a.cache-8",
       {{0x7f00, 0x8f00}}},
      {"1000-2000 r--p 00000000 fd:00 9 /tmp/name with spaces (deleted)", {{0x1000, 0x2000}}},
      // Writable, anonymous, the kernel's own, no access at all.
      {"7f1a2b401000-7f1a2b402000 rw-p 00000000 fd:00 131 /usr/lib/libx.so.1", std::nullopt},
      {"7f1a2b402000-7f1a2b403000 rw-s 00000000 00:01 5 /SYSV00000000", std::nullopt},
      {"55d0a000-55d0b000 rw-p 00000000 00:00 0 [heap]", std::nullopt},
      {"7ffd1000-7ffd3000 r-xp 00000000 00:00 0 [vdso]", std::nullopt},
      {"7f1a2c000000-7f1a2c001000 r--p 00000000 00:00 0", std::nullopt},
      {"7f1a2c000000-7f1a2c001000 ---p 00000000 fd:00 131 /usr/lib/libx.so.1", std::nullopt},
      // Not of the form: no range, a range the wrong way round or empty, bad digits, cut short.
      {"", std::nullopt},
      {"7f00 r--p 00000000 fd:00 131 /usr/lib/libx.so.1", std::nullopt},
      {"8f00-7f00 r--p 00000000 fd:00 131 /usr/lib/libx.so.1", std::nullopt},
      {"7f00-7f00 r--p 00000000 fd:00 131 /usr/lib/libx.so.1", std::nullopt},
      {"7g00-8f00 r--p 00000000 fd:00 131 /usr/lib/libx.so.1", std::nullopt},
      {"-8f00 r--p 00000000 fd:00 131 /usr/lib/libx.so.1", std::nullopt},
      {"7f00-8f00 r--p", std::nullopt},
      {"7f00-8f00 r--px 00000000 fd:00 131 /usr/lib/libx.so.1", std::nullopt},
  };
  for (const auto& row : table) {
    const std::optional<MappedRange> range = read_only_file_mapping(row.line);
    ASSERT_EQ(range.has_value(), row.expected.has_value()) << row.line;
    if (!range) continue;
    EXPECT_EQ(range->start, row.expected->start) << row.line;
    EXPECT_EQ(range->end, row.expected->end) << row.line;
  }
}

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

TEST(PageOutReadOnlyFileMappings, ResidentPagesOfThisProcessAloneGoBack) {
  // A private copy, written out to disk: clean pages that no other process maps, whatever else
  // runs at the same time.
  const std::filesystem::path copy =
      std::string(FILE_PAGES_PROBE) + ".copy-" + std::to_string(getpid());
  std::filesystem::copy_file(FILE_PAGES_PROBE, copy,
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
  EXPECT_GT(page_out_read_only_file_mappings(), 0U);
  const long after = resident_kib(copy);
  EXPECT_LT(after, before / 4) << before << " KiB before, " << after << " KiB after";

  dlclose(library);
  std::filesystem::remove(copy);
}

}  // namespace
}  // namespace brisel
