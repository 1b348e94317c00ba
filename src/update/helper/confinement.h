#pragma once
// How the update helper confines itself before it reads anything from the network, with the
// kernel's Landlock (the ABI version is asked at run time): a check may read the system's
// libraries, configuration and certificates (and a CA file it was given) and write nothing; an
// install may in addition write only its staging folder, exchange the tree with it in the folder
// that holds them, and remove the old tree; a sweep may only list and remove in the folder that
// holds the tree. In that folder (and, as Landlock grants by hierarchy, below it) an install may
// list names and make and remove folders, and no more. Where the ABI has network rules, TCP
// connections go only to port 443 and to the port the manifest's address names; nothing may bind.
// Where it has scopes, no signal and no abstract socket reaches another process. No file of
// anywhere else, the agent home among them, can be opened.
//
// No new privileges are ever gained (PR_SET_NO_NEW_PRIVS), with or without Landlock. Where the
// kernel lacks Landlock, or parts of it, the helper goes on with what there is and says so once on
// standard error.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace brisel::update::helper {

struct PathGrant {
  std::filesystem::path path;
  std::uint64_t access = 0;  // LANDLOCK_ACCESS_FS_* bits; those a file cannot have are dropped
};

struct ConfinementPlan {
  std::vector<PathGrant> paths;
  std::vector<std::uint16_t> connect_ports;  // TCP ports that may be connected to
};

// The plans of the helper's operations. `endpoint` is the manifest's address (its port, when it
// names one, may be connected to besides 443).
ConfinementPlan check_plan(const std::string& endpoint,
                           const std::optional<std::filesystem::path>& ca_file);
ConfinementPlan install_plan(const std::string& endpoint,
                             const std::optional<std::filesystem::path>& ca_file,
                             const std::filesystem::path& install_dir,
                             const std::filesystem::path& staging);
ConfinementPlan sweep_plan(const std::filesystem::path& install_dir);

// The TCP port of an https address: the one it names, else 443; nothing for a port that does not
// read.
std::optional<std::uint16_t> https_port(const std::string& url);

// Confines the calling process (all its threads, for good) to the plan. The text says how far it
// got ("landlock 6: files, network, scopes"; "none: ..."). An error only when the kernel has
// Landlock and refuses a plan it should take; where it has none the process goes on unconfined
// and the note is written to standard error.
Result<std::string> confine(const ConfinementPlan& plan);

}  // namespace brisel::update::helper
