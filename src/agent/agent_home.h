#pragma once

#include <filesystem>

namespace brisel::agent {

// The agent home: BRISEL_HOME, else NIMBRA_HOME (each used as is when set, UTF-8 and non-empty),
// else `.brisel` or, when only that exists, `.velmora` under HOME / USERPROFILE / ".". Evaluated
// afresh on every call; the directory need not exist and is never created here.
std::filesystem::path resolve_agent_home();

// True when the file-system status query on `path` succeeds: an entry of any kind exists there,
// following symbolic links.
bool path_status_succeeds(const std::filesystem::path& path);

}  // namespace brisel::agent
