/*
 * Checks the digest test that decides whether the agent's script may run, along with the page
 * shown when files do not match and the paths where the agent is looked up. Digests are compared
 * with those of the sha256sum tool, so the hashing code is not judged by its own output. Files are
 * made in temporary folders; the page and path tests only compare values.
 */
#include "agent/script_check.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "agent/agent_paths.h"
#include "agent/error_page.h"
#include "base/build_settings.h"
#include "base/executable_path.h"
#include "scoped_env.h"

namespace brisel::agent {
namespace {

namespace fs = std::filesystem;

// The digest as the coreutils tool computes it: an independent reference.
std::string reference_sha256(const fs::path& file) {
  // The quotes keep a path with spaces in one piece for the shell; a path containing a single
  // quote would break the command.
  const std::string command = "sha256sum '" + file.string() + "'";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  char hex[65] = {};
  // The tool prints the digest, then the file name; 64 characters take just the digest. If the
  // tool fails, fewer arrive and the result is shorter.
  const std::size_t got = std::fread(hex, 1, 64, pipe);
  ::pclose(pipe);
  return std::string(hex, got);
}

std::string to_upper(std::string text) {
  // toupper is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char first.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

const std::string kScript = "#!/usr/bin/env node\nconsole.log('agent');\nprocess.exit(0);\n";

TEST(VerifyAgentScript, JudgesEachFileAgainstTheDigest) {
  testing::TempDir temp;
  const fs::path original = temp.path() / "original.mjs";
  testing::write_file(original, kScript);
  const std::string digest = reference_sha256(original);
  // Stops here if the tool gave no full digest, since the rows below derive their upper-case and
  // shortened digests from it.
  ASSERT_EQ(digest.size(), 64u);

  std::string one_byte_changed = kScript;
  // Index 5 is the r of "/usr", so the length stays the same and only the content differs.
  one_byte_changed[5] = 'X';
  std::string crlf;
  // Each of the three line feeds becomes two bytes, as a conversion of line ends would do.
  for (const char c : kScript) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);

  struct Case {
    const char* name;
    std::function<fs::path()> make;
    std::string expected;
    bool verified;
  };
  // Returns a maker that writes the file only when called. Name and bytes are captured by value
  // because these parameters are gone by then; temp outlives the table and can be held by
  // reference.
  auto file_with = [&](const char* name, std::string bytes) {
    return [&temp, name, bytes] {
      testing::write_file(temp.path() / name, bytes);
      return temp.path() / name;
    };
  };
  // The rows share one folder, so each uses a file name of its own. The expected digest must match
  // exactly: the right digits in upper case, or only 63 of them, are refused. A link is judged by
  // the content of its target, while a directory or FIFO is refused without blocking.
  const std::vector<Case> cases = {
      {"the same bytes", file_with("same.mjs", kScript), digest, true},
      {"one byte changed", file_with("changed.mjs", one_byte_changed), digest, false},
      {"a trailing line end added", file_with("trailing.mjs", kScript + "\n"), digest, false},
      {"line ends converted", file_with("crlf.mjs", crlf), digest, false},
      {"expected digest in upper case", file_with("upper.mjs", kScript), to_upper(digest), false},
      {"expected digest cut short", file_with("short.mjs", kScript), digest.substr(0, 63), false},
      {"expected digest empty", file_with("empty-digest.mjs", kScript), "", false},
      {"missing file", [&] { return temp.path() / "missing.mjs"; }, digest, false},
      {"a directory",
       [&] {
         fs::create_directory(temp.path() / "dir.mjs");
         return temp.path() / "dir.mjs";
       },
       digest, false},
      {"a FIFO (would block a plain read)",
       [&] {
         ::mkfifo((temp.path() / "fifo.mjs").c_str(), 0600);
         return temp.path() / "fifo.mjs";
       },
       digest, false},
      {"a link to the right file",
       [&] {
         fs::create_symlink(original, temp.path() / "link.mjs");
         return temp.path() / "link.mjs";
       },
       digest, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(verify_agent_script(c.make(), c.expected), c.verified);
  }
}

TEST(Sha256FileHex, MatchesTheReferenceToolAcrossChunkSizes) {
  testing::TempDir temp;
  // Sizes around the SHA-256 block (64) and the read chunk (256 KiB).
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{55}, std::size_t{64}, std::size_t{256 * 1024},
        std::size_t{256 * 1024 + 1}, std::size_t{3 * 1024 * 1024 + 7}}) {
    SCOPED_TRACE(size);
    std::string bytes(size, '\0');
    // Without i / 7 the pattern would repeat every 256 bytes and all full chunks would be equal,
    // hiding a chunk read twice or out of order. With it, the second chunk starts with 73 (262144
    // / 7 = 37449, low byte 73) where the first starts with 0.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + i / 7) & 0xFF);
    const fs::path file = temp.path() / ("f" + std::to_string(size));
    testing::write_file(file, bytes);
    EXPECT_EQ(sha256_file_hex(file), reference_sha256(file));
  }
}

TEST(AgentErrorPage, IsTheExactDataAddress) {
  const std::string expected =
      "data:text/html,<body style=\"font:16px "
      "system-ui;background:%230b0f14;color:%23e6edf3;padding:48px\">"
      "<h2>Brisel can't start</h2>"
      "<p>Its files don't match this installation. They may have been changed or damaged.</p>"
      "<p>Download Brisel again from " +
      std::string(build_settings::kDownloadHost) +
      " and reinstall it. Your settings and journal are kept.</p></body>";
  EXPECT_EQ(agent_error_page(), expected);
  // In a data address a # starts the fragment and would cut the page off there, so the colours are
  // written with %23. This also covers the inserted host.
  EXPECT_EQ(agent_error_page().find('#'), std::string::npos);
}

TEST(LocateAgent, JoinsTheFixedNames) {
  const std::optional<fs::path> executable = executable_path();
  ASSERT_TRUE(executable);
  // The runtime is expected beside the running executable, here the test program, whichever
  // resource folder is passed.
  const fs::path runtime = executable->parent_path() / "node";

  const AgentPaths bundled = locate_agent(fs::path("/opt/Brisel/resources"));
  EXPECT_EQ(bundled.runtime, runtime);
  EXPECT_EQ(bundled.root, fs::path("/opt/Brisel/resources/nimbrad"));
  EXPECT_EQ(bundled.script, fs::path("/opt/Brisel/resources/nimbrad/nimbrad.mjs"));

  // No resource directory: the development fallback, relative; the runtime stays beside the
  // executable.
  const AgentPaths development = locate_agent(std::nullopt);
  EXPECT_EQ(development.runtime, runtime);
  // Relative, so it depends on the working directory of the process.
  EXPECT_EQ(development.root, fs::path("../../dist/nimbrad"));
  EXPECT_EQ(development.script, fs::path("../../dist/nimbrad/nimbrad.mjs"));
}

}  // namespace
}  // namespace brisel::agent
