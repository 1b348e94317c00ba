#pragma once
// The agent's files as verified at start-up, kept for the life of the process: the kill switch,
// re-arm and the link command must keep working when the installed files change or go away
// underneath a running program (a package upgrade or removal, a replaced release tree), and the
// script they run must never be one that was not verified.

#include <sys/stat.h>

#include <filesystem>
#include <optional>

#include "agent/agent_paths.h"

namespace brisel::agent {

// What identifies one version of an installed file: a changed or removed file differs.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  bool operator==(const FileStamp& other) const;
};
std::optional<FileStamp> stamp_file(const std::filesystem::path& path);

// The installed files against what start-up saw.
enum class InstalledFiles {
  unchanged,
  replaced,  // another version is in their place (an upgrade): a restart runs it
  removed,   // the script, the runtime or the program itself is gone (the program was removed)
};

class KeptAgentFiles {
 public:
  // Verifies the installed script; when it passes, copies it into a private folder of this
  // process (the user's runtime folder, else the temporary folder) and checks the copy again,
  // and resolves the runtime's link to the program it names. When no copy can be made, the
  // installed files are used as they are. `installed` is kept for the change check below.
  static KeptAgentFiles keep(const AgentPaths& installed);
  // No copy: the installed files as they are (their check failed, or a test).
  static KeptAgentFiles installed_only(const AgentPaths& installed);

  KeptAgentFiles(KeptAgentFiles&& other) noexcept;
  KeptAgentFiles& operator=(KeptAgentFiles&& other) noexcept;
  KeptAgentFiles(const KeptAgentFiles&) = delete;
  KeptAgentFiles& operator=(const KeptAgentFiles&) = delete;
  ~KeptAgentFiles();

  // What agent commands run: the private copy when there is one. Its root stays the installed
  // agent root.
  const AgentPaths& paths() const { return run_; }
  const AgentPaths& installed() const { return installed_; }
  // The installed script passed its check at start-up.
  bool verified() const { return verified_; }
  bool has_private_copy() const { return !copy_dir_.empty(); }

  // True once the installed script or runtime differs from what start-up saw (changed, replaced
  // or removed): the running program keeps its kept copy, and a restart is needed for the new one.
  bool installed_changed() const { return installed_state() != InstalledFiles::unchanged; }
  InstalledFiles installed_state() const;

  // Removes the private copy (the end of the process). Safe to call more than once.
  void remove_copy();

 private:
  KeptAgentFiles() = default;

  AgentPaths installed_;
  AgentPaths run_;
  bool verified_ = false;
  std::filesystem::path copy_dir_;
  std::optional<FileStamp> script_stamp_;
  std::optional<FileStamp> runtime_stamp_;
};

}  // namespace brisel::agent
