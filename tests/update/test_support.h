#pragma once
// Helpers for the update tests: temporary folders, real peer tools (openssl, minisign, python3),
// a local HTTPS server with a private CA, and a recording menu item.

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "temp_dir.h"

namespace brisel::update::testing {

using brisel::testing::TempDir;

std::filesystem::path source_dir();  // tests/update in the source tree
std::filesystem::path repo_root();

// Runs a program (searched on PATH) with stdin and stdout on /dev/null; returns its exit status or -1.
int run(const std::vector<std::string>& argv);

// Runs a program and returns what it wrote on stdout ("" when it could not start).
std::string run_output(const std::vector<std::string>& argv);

void write_file(const std::filesystem::path& path, std::string_view content);
std::string read_file(const std::filesystem::path& path);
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
  std::vector<std::string> requests() const;      // paths requested so far

 private:
  std::filesystem::path root_;
  std::string scheme_;
  pid_t pid_ = -1;
  int port_ = 0;
};

// Writes a gzip tar archive with tests/update/make_archive.py from a JSON list of entries.
void make_archive(const std::filesystem::path& out, const std::string& entries_json);

// Runs work at once on the calling thread, like the UI thread would.
class InlineUiThread : public platform::UiThread {
 public:
  bool is_ui_thread() const override { return true; }
  bool post(std::function<void()> work) override {
    work();
    return true;
  }
};

// A menu item that records every change made to it, in order; safe to read from another thread.
class RecordingMenuItem : public platform::MenuItem {
 public:
  RecordingMenuItem() : platform::MenuItem(std::make_shared<InlineUiThread>()) {}
  const std::string& id() const override { return id_; }
  // "text:<text>" or "enabled:<0|1>" for each change so far.
  std::vector<std::string> changes() const {
    std::lock_guard lock(mutex_);
    return changes_;
  }

 protected:
  void set_text_impl(std::string text) override { record("text:" + text); }
  void set_enabled_impl(bool enabled) override { record(enabled ? "enabled:1" : "enabled:0"); }

 private:
  void record(std::string change) {
    std::lock_guard lock(mutex_);
    changes_.push_back(std::move(change));
  }
  std::string id_ = "update";
  mutable std::mutex mutex_;
  std::vector<std::string> changes_;
};

}  // namespace brisel::update::testing
