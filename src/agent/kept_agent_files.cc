/*
 * Checks the agent script, runs it from a private copy where one can be made, and later tells
 * whether the installed files moved on. keep() starts from installed_only(), which records the
 * check result and the file stamps, then redirects the run paths step by step, so an early return
 * leaves usable paths. installed_state() compares fresh stamps with the recorded ones. The object
 * owns the copy's folder, and moving it hands that ownership over.
 */
#include "agent/kept_agent_files.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>

#include "agent/script_check.h"
#include "base/executable_path.h"
#include "base/regular_file.h"
#include "base/unique_fd.h"

namespace brisel::agent {
namespace {

constexpr char kCopyPrefix[] = "brisel-agent-";

// A folder only this user can write: the runtime folder the session gives, else the temporary one.
std::filesystem::path private_parent() {
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && *runtime == '/') {
    // The session's folder is taken only if it is an absolute path to a directory owned by the
    // effective user, with no write bit for group or others.
    struct stat info {};
    if (::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
        (info.st_mode & (S_IWGRP | S_IWOTH)) == 0) {
      return runtime;
    }
  }
  // On failure this yields an empty path, which keep() takes as having no place for a copy.
  std::error_code ignored;
  return std::filesystem::temp_directory_path(ignored);
}

// Copies left behind by copies of the program that ended without removing them (a crash): those
// of this user whose process is gone.
void sweep_stale_copies(const std::filesystem::path& parent) {
  std::error_code error;
  for (std::filesystem::directory_iterator it(parent, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(kCopyPrefix, 0) != 0) continue;
    // The number after the 13-character prefix is the owner's process id:
    // "brisel-agent-4312-aB3dE9" leaves "4312-aB3dE9", and strtol stops at the dash with 4312. A
    // name without a number gives 0 and is skipped.
    const std::string rest = name.substr(sizeof kCopyPrefix - 1);
    const long pid = std::strtol(rest.c_str(), nullptr, 10);
    struct stat info {};
    // lstat does not follow links, so a link bearing such a name is not taken for a folder.
    if (pid <= 0 || ::lstat(it->path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid()) {
      continue;
    }
    // Signal 0 sends nothing and just tests the process. Only ESRCH proves it is gone; EPERM means
    // it exists under another user, so its folder stays.
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH) continue;  // still running
    std::error_code ignored;
    std::filesystem::remove_all(it->path(), ignored);
  }
}

// write may take fewer bytes than asked: if 6 of 10 are taken, the next call starts at offset 6.
// An interrupted call is repeated.
bool write_all(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

}  // namespace

bool FileStamp::operator==(const FileStamp& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

// stat follows links, so the stamp of a linked runtime describes the program it points to, and an
// upgrade of that program shows as a change.
std::optional<FileStamp> stamp_file(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return FileStamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim};
}

KeptAgentFiles KeptAgentFiles::installed_only(const AgentPaths& installed) {
  KeptAgentFiles files;
  files.installed_ = installed;
  files.run_ = installed;
  files.verified_ = verify_agent_script(installed.script);
  files.script_stamp_ = stamp_file(installed.script);
  files.runtime_stamp_ = stamp_file(installed.runtime);
  return files;
}

KeptAgentFiles KeptAgentFiles::keep(const AgentPaths& installed) {
  KeptAgentFiles files = installed_only(installed);
  // The bytes that are checked are the bytes that are copied: read once, checked in the copy.
  const std::optional<std::string> script = read_regular_file(installed.script);
  // Without a verified, readable script no copy is made, and verified() tells the caller which
  // case holds.
  if (!files.verified_ || !script) return files;

  // The runtime is usually a link to the system's program: the program itself stays when the
  // link goes with the installed tree.
  std::error_code error;
  if (std::filesystem::is_symlink(installed.runtime, error)) {
    const std::filesystem::path target = std::filesystem::canonical(installed.runtime, error);
    if (!error) files.run_.runtime = target;
  }

  const std::filesystem::path parent = private_parent();
  if (parent.empty()) return files;
  sweep_stale_copies(parent);
  // mkdtemp replaces the six X characters in place, so pattern afterwards holds the real folder
  // name. The process id in it is what sweep_stale_copies() looks for.
  std::string pattern = (parent / (kCopyPrefix + std::to_string(::getpid()) + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) return files;  // mode 0700
  // Recorded before anything is written, so the destructor removes the folder however the rest
  // goes.
  files.copy_dir_ = pattern;
  const std::filesystem::path copy = files.copy_dir_ / installed.script.filename();
  // O_EXCL insists on a new file. The owner-read mode applies to later opens; this descriptor can
  // still write.
  UniqueFd out(::open(copy.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR));
  // close can report a delayed write error, so its result counts too. release() gives up the
  // descriptor first, so it is not closed twice.
  const bool written = out && write_all(out.get(), *script) && ::close(out.release()) == 0;
  if (!written || !verify_agent_script(copy)) {
    files.remove_copy();
    return files;
  }
  files.run_.script = copy;
  return files;
}

KeptAgentFiles::KeptAgentFiles(KeptAgentFiles&& other) noexcept
    : installed_(std::move(other.installed_)),
      run_(std::move(other.run_)),
      verified_(other.verified_),
      copy_dir_(std::exchange(other.copy_dir_, {})),
      script_stamp_(other.script_stamp_),
      runtime_stamp_(other.runtime_stamp_) {}

KeptAgentFiles& KeptAgentFiles::operator=(KeptAgentFiles&& other) noexcept {
  if (this != &other) {
    // The folder held so far must go before its path is overwritten, or nothing would remove it.
    remove_copy();
    installed_ = std::move(other.installed_);
    run_ = std::move(other.run_);
    verified_ = other.verified_;
    copy_dir_ = std::exchange(other.copy_dir_, {});
    script_stamp_ = other.script_stamp_;
    runtime_stamp_ = other.runtime_stamp_;
  }
  return *this;
}

KeptAgentFiles::~KeptAgentFiles() {
  remove_copy();
}

InstalledFiles KeptAgentFiles::installed_state() const {
  const std::optional<FileStamp> script = stamp_file(installed_.script);
  const std::optional<FileStamp> runtime = stamp_file(installed_.runtime);
  // The program's own file: the path the system reported at start names nothing once removed.
  const std::optional<std::filesystem::path> program = executable_path();
  std::error_code error;
  // An error while looking, such as a denied directory, does not count as the program being gone.
  const bool program_gone = program && !std::filesystem::exists(*program, error) && !error;
  // Tested before the comparison below, because a missing file also differs from its stamp and
  // would read as replaced. A file absent both at start-up and now counts as unchanged.
  if ((script_stamp_ && !script) || (runtime_stamp_ && !runtime) || program_gone)
    return InstalledFiles::removed;
  if (script != script_stamp_ || runtime != runtime_stamp_) return InstalledFiles::replaced;
  return InstalledFiles::unchanged;
}

void KeptAgentFiles::remove_copy() {
  if (copy_dir_.empty()) return;
  std::error_code ignored;
  std::filesystem::remove_all(copy_dir_, ignored);
  copy_dir_.clear();
  run_.script = installed_.script;
}

}  // namespace brisel::agent
