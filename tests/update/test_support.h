#pragma once
// Helpers for the update tests: temporary folders, real peer tools (openssl, minisign, python3),
// a local HTTPS server with a private CA; the shared fakes and file helpers under short names.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "files.h"
#include "platform_fakes.h"
#include "temp_dir.h"

namespace brisel::update::testing {

using brisel::testing::InlineUiThread;
using brisel::testing::read_file;
using brisel::testing::RecordingMenuItem;
using brisel::testing::TempDir;
using brisel::testing::write_file;

std::filesystem::path source_dir();  // tests/update in the source tree
std::filesystem::path repo_root();

// Runs a program (searched on PATH) with stdin and stdout on /dev/null; returns its exit status or
// -1.
int run(const std::vector<std::string>& argv);

// Runs a program and returns what it wrote on stdout ("" when it could not start).
std::string run_output(const std::vector<std::string>& argv);

std::string base64(std::string_view bytes);

// A minisign key pair made by the real minisign tool (no password).
class MinisignKeys {
 public:
  explicit MinisignKeys(const std::filesystem::path& dir);
  // base64 of the public key file's text: the form the build setting takes.
  std::string public_key_base64() const;
  std::string public_key_file_text() const { return read_file(public_key_); }
  // Signs the file with minisign (pre-hashed, or legacy with -l) and returns the .minisig text.
  std::string sign(const std::filesystem::path& file, bool legacy = false,
                   const std::string& trusted_comment = "test package") const;

 private:
  std::filesystem::path public_key_;
  std::filesystem::path secret_key_;
};

// A certificate authority and a server certificate for 127.0.0.1 made with openssl.
struct TestPki {
  explicit TestPki(const std::filesystem::path& dir);
  std::filesystem::path ca_file;
  std::filesystem::path cert_file;
  std::filesystem::path key_file;
};

// tests/update/https_server.py serving `root` (HTTPS when a PKI is given, else plain HTTP).
class TestServer {
 public:
  TestServer(const std::filesystem::path& root, const TestPki* pki);
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;
  std::string url(std::string_view path) const;  // e.g. url("/updates/latest.json")
  std::vector<std::string> requests() const;     // paths requested so far

 private:
  std::filesystem::path root_;
  std::string scheme_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// The bytes of `program` (built with version_slot.h) with `version` in its version slot.
std::string versioned_program(const std::filesystem::path& program, const std::string& version);

// A copy of the fake executable (fake_brisel.cc, a real program of this machine) that reports
// `version`, made once per version in a folder that lasts as long as the test process.
std::filesystem::path fake_executable(const std::string& version);

// Lowers the soft limit of open files for as long as it lives.
class OpenFileLimit {
 public:
  explicit OpenFileLimit(unsigned long soft);
  ~OpenFileLimit();
  OpenFileLimit(const OpenFileLimit&) = delete;
  OpenFileLimit& operator=(const OpenFileLimit&) = delete;

 private:
  unsigned long saved_soft_ = 0;
};

// Makes a chain of `depth` folders "d" under `top` (created when missing) with a file "bottom"
// at its end, one level at a time: the whole path is longer than the system takes at once.
void make_deep_chain(const std::filesystem::path& top, int depth);

// Writes a gzip tar archive with tests/update/make_archive.py from a JSON list of entries.
void make_archive(const std::filesystem::path& out, const std::string& entries_json);

}  // namespace brisel::update::testing
