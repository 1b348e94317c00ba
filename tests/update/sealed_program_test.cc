// The sealed program: the child starts exactly the sealed bytes, and nothing can change them.
#include "update/sealed_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "base/child_process.h"

namespace brisel::update {
namespace {

// Echoes its first argument, so the output shows both that these bytes ran and that the arguments
// reached them.
constexpr const char* kScript = "#!/bin/sh\necho sealed \"$1\"\n";

TEST(SealedProgram, RunsTheSealedBytes) {
  auto sealed = seal_program(kScript);
  ASSERT_TRUE(sealed) << sealed.error();
  ChildCommand command;
  command.program = sealed->program;
  command.args = {"run"};
  // The image's descriptor is passed as the child's input; `sealed` still owns it and stays in
  // scope until the command has completed.
  command.input = {StreamMode::descriptor, sealed->image.get()};
  command.output = {StreamMode::capture, -1};
  const std::optional<CompletedCommand> completed = run_command(command, std::chrono::seconds(60));
  ASSERT_TRUE(completed);
  // `args` holds no program name: its first entry, "run", is the script's $1.
  EXPECT_EQ(completed->output, "sealed run\n");
}

TEST(SealedProgram, NothingChangesTheImage) {
  auto sealed = seal_program(kScript);
  ASSERT_TRUE(sealed) << sealed.error();
  const int fd = sealed->image.get();
  EXPECT_LT(::write(fd, "x", 1), 0) << "written at the start";
  // 1 << 20 is 1 MiB, far beyond the short script, so this write could succeed only by enlarging
  // the image.
  EXPECT_LT(::pwrite(fd, "x", 1, 1 << 20), 0) << "grown by a write past its end";
  EXPECT_NE(::ftruncate(fd, 1), 0) << "shrunk";
  struct stat info {};
  ASSERT_EQ(::fstat(fd, &info), 0);
  EXPECT_EQ(static_cast<std::size_t>(info.st_size), std::string(kScript).size());
  std::string back(static_cast<std::size_t>(info.st_size), '\0');
  // pread takes its own offset and leaves the descriptor's position alone, which the last check
  // relies on.
  EXPECT_EQ(::pread(fd, back.data(), back.size(), 0), static_cast<ssize_t>(back.size()));
  EXPECT_EQ(back, kScript);
  // The child reads the image from its start.
  EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 0);
}

}  // namespace
}  // namespace brisel::update
