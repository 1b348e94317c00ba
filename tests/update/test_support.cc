/*
 * Implements the helpers that run real programs and prepare files for the update tests. Nearly all
 * outside tools go through spawn: run waits for the exit status, run_output collects stdout, and
 * TestServer keeps its child running until the destructor. Helpers that cannot prepare what a test
 * needs throw std::runtime_error, whereas run and run_output report failure by their return value.
 * Keys, certificates and archives are written to paths the caller chooses, so the caller's folder
 * must outlive their use.
 */
#include "test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "version_slot.h"

extern char** environ;

namespace brisel::update::testing {
namespace {

// The pointers lead into the strings of `args`, which must stay alive and unchanged while the
// result is in use. The null pointer at the end tells the spawn call where the list stops.
std::vector<char*> c_args(std::vector<std::string>& args) {
  std::vector<char*> out;
  for (auto& a : args) out.push_back(a.data());
  out.push_back(nullptr);
  return out;
}

// Starts argv with stdin from /dev/null and stdout to `stdout_fd` (or /dev/null when -1).
pid_t spawn(std::vector<std::string> argv, int stdout_fd) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (stdout_fd >= 0) {
    // The copy made on descriptor 1 stays open across the exec, while the pipe ends themselves,
    // opened with O_CLOEXEC, are closed in the child.
    posix_spawn_file_actions_adddup2(&actions, stdout_fd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  auto args = c_args(argv);
  pid_t pid = -1;
  // posix_spawnp returns the error number itself, and `pid` is meaningful only when that is 0.
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

}  // namespace

std::filesystem::path source_dir() {
  return BRISEL_UPDATE_TEST_DIR;
}
std::filesystem::path repo_root() {
  // Two steps up from tests/update. The path must not end in a slash, or the first parent_path
  // would remove only that slash.
  return source_dir().parent_path().parent_path();
}

int run(const std::vector<std::string>& argv) {
  pid_t pid = spawn(argv, -1);
  if (pid < 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid) return -1;
  // A child ended by a signal has no exit status and gives -1, the same as one that could not be
  // started.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string run_output(const std::vector<std::string>& argv) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return "";
  // The parent's write end is closed straight after this. If it stayed open, the read loop would
  // never see the end of the output. When the spawn fails, that close leaves no writer, so the
  // loop ends at once with "".
  pid_t pid = spawn(argv, fds[1]);
  ::close(fds[1]);
  std::string out;
  char buffer[4096];
  for (ssize_t n; (n = ::read(fds[0], buffer, sizeof buffer)) > 0;)
    out.append(buffer, static_cast<std::size_t>(n));
  ::close(fds[0]);
  // Waits only after reading to the end: a child with more output than the pipe holds would
  // otherwise block while the parent waits for it. The exit status is dropped.
  if (pid > 0) ::waitpid(pid, nullptr, 0);
  return out;
}

std::string base64(std::string_view bytes) {
  // The encoded length includes the terminating NUL: 3 bytes need 4 characters and the NUL, so 5
  // here and 4 after the resize.
  std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

MinisignKeys::MinisignKeys(const std::filesystem::path& dir)
    : public_key_(dir / "minisign.pub"), secret_key_(dir / "minisign.key") {
  // -W makes a key without a password, so minisign has nothing to ask for; stdin is /dev/null and
  // could not answer. -f allows existing key files to be overwritten.
  if (run({"minisign", "-G", "-W", "-f", "-p", public_key_.string(), "-s", secret_key_.string()}) !=
      0) {
    throw std::runtime_error("minisign -G failed");
  }
}

std::string MinisignKeys::public_key_base64() const {
  return base64(read_file(public_key_));
}

std::string MinisignKeys::sign(const std::filesystem::path& file, bool legacy,
                               const std::string& trusted_comment) const {
  // Appends to the whole name and replaces no extension: x.tar.gz gives x.tar.gz.minisig.
  std::filesystem::path signature = file.string() + ".minisig";
  std::vector<std::string> argv = {"minisign", "-S",           "-s", secret_key_.string(),
                                   "-m",       file.string(),  "-x", signature.string(),
                                   "-t",       trusted_comment};
  if (legacy) argv.push_back("-l");
  if (run(argv) != 0) throw std::runtime_error("minisign -S failed");
  return read_file(signature);
}

TestPki::TestPki(const std::filesystem::path& dir)
    : ca_file(dir / "ca.pem"), cert_file(dir / "server.pem"), key_file(dir / "server.key") {
  // The script has to write its files under the names set in the initializers above; only its exit
  // status is checked here.
  if (run({"bash", (source_dir() / "make_test_pki.sh").string(), dir.string()}) != 0) {
    throw std::runtime_error("making the test PKI failed");
  }
}

TestServer::TestServer(const std::filesystem::path& root, const TestPki* pki)
    : root_(root), scheme_(pki ? "https" : "http") {
  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  std::vector<std::string> argv = {"/usr/bin/python3", (source_dir() / "https_server.py").string(),
                                   "--root", root.string()};
  if (pki) {
    argv.insert(argv.end(), {"--cert", pki->cert_file.string(), "--key", pki->key_file.string()});
  }
  pid_ = spawn(argv, pipe_fds[1]);
  ::close(pipe_fds[1]);
  // The server reports its port as the first line on stdout, so reading up to the newline also
  // waits for it to start. If it ends early, the read returns 0, the line stays empty or partial,
  // and atoi gives 0 for an empty one.
  std::string line;
  char c = 0;
  while (::read(pipe_fds[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(pipe_fds[0]);
  port_ = std::atoi(line.c_str());
  if (pid_ < 0 || port_ <= 0) throw std::runtime_error("test server did not start");
}

TestServer::~TestServer() {
  // SIGKILL cannot be caught or ignored, so the wait that follows ends, and it leaves no zombie
  // process behind.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string TestServer::url(std::string_view path) const {
  return scheme_ + "://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

std::vector<std::string> TestServer::requests() const {
  std::vector<std::string> paths;
  // Read afresh on each call; a log that does not exist yet gives an empty list.
  std::ifstream in(root_ / "requests.log");
  for (std::string line; std::getline(in, line);) paths.push_back(line);
  return paths;
}

std::string versioned_program(const std::filesystem::path& program, const std::string& version) {
  constexpr std::string_view marker = "@@brisel-test-version-slot@@";
  std::string bytes = read_file(program);
  std::size_t at = bytes.find(marker);
  // The marker must occur exactly once, the version must leave room for at least one NUL, and the
  // whole slot must lie within the file.
  if (at == std::string::npos || bytes.find(marker, at + 1) != std::string::npos ||
      version.size() >= kVersionSlotSize || at + kVersionSlotSize > bytes.size()) {
    throw std::runtime_error("no single version slot in " + program.string());
  }
  // Replaces the slot with the same number of bytes, so the file size and all later offsets stay
  // as they were. "0.1.8" takes 5 bytes and NULs fill the rest.
  bytes.replace(at, kVersionSlotSize,
                version + std::string(kVersionSlotSize - version.size(), '\0'));
  return bytes;
}

std::filesystem::path fake_executable(const std::string& version) {
  static TempDir folder;
  std::filesystem::path path = folder.path() / ("brisel-" + version);
  if (!std::filesystem::exists(path)) {
    write_file(path, versioned_program(BRISEL_FAKE_EXECUTABLE, version));
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                  std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                  std::filesystem::perms::others_exec);
  }
  return path;
}

OpenFileLimit::OpenFileLimit(unsigned long soft) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) throw std::runtime_error("getrlimit failed");
  saved_soft_ = limit.rlim_cur;
  // A soft limit above the hard one would make setrlimit fail.
  limit.rlim_cur = std::min<rlim_t>(soft, limit.rlim_max);
  if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) throw std::runtime_error("setrlimit failed");
}

OpenFileLimit::~OpenFileLimit() {
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  // The limits are read again first, so that only the soft value changes and the hard one is
  // written back as it is.
  limit.rlim_cur = saved_soft_;
  ::setrlimit(RLIMIT_NOFILE, &limit);
}

void make_deep_chain(const std::filesystem::path& top, int depth) {
  std::filesystem::create_directories(top);
  int at = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  for (int i = 0; i < depth && at >= 0; ++i) {
    // Holds just the current folder and the next one open. Any failure, including a "d" that
    // exists already, sets `at` to -1, which ends the loop and leads to the throw below.
    int next =
        ::mkdirat(at, "d", 0755) == 0 ? ::openat(at, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
    ::close(at);
    at = next;
  }
  int file = at >= 0 ? ::openat(at, "bottom", O_WRONLY | O_CREAT | O_CLOEXEC, 0644) : -1;
  if (at >= 0) ::close(at);
  if (file < 0) throw std::runtime_error("making a deep chain under " + top.string() + " failed");
  ::close(file);
}

void make_archive(const std::filesystem::path& out, const std::string& entries_json) {
  // Through a file: a long list does not fit in one argument.
  std::filesystem::path list = out.string() + ".entries.json";
  write_file(list, entries_json);
  int status = run({"/usr/bin/python3", (source_dir() / "make_archive.py").string(), out.string(),
                    "@" + list.string()});
  // Removed before the status is checked, so the list does not stay behind when the script fails.
  std::filesystem::remove(list);
  if (status != 0) throw std::runtime_error("make_archive.py failed");
}

}  // namespace brisel::update::testing
