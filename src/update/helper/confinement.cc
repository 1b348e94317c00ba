#include "update/helper/confinement.h"

#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "base/unique_fd.h"

// Parts of the kernel's stable Landlock ABI that this machine's headers may predate (values as
// the kernel defines them); they are only used where the running kernel reports the ABI version
// that has them.
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)  // ABI 3
#endif
#ifndef LANDLOCK_ACCESS_FS_IOCTL_DEV
#define LANDLOCK_ACCESS_FS_IOCTL_DEV (1ULL << 15)  // ABI 5
#endif

namespace brisel::update::helper {
namespace {

constexpr int kNetworkAbi = 4;
constexpr int kScopeAbi = 6;
constexpr std::uint64_t kRuleNetPort = 2;                  // LANDLOCK_RULE_NET_PORT
constexpr std::uint64_t kAccessNetBindTcp = 1ULL << 0;     // LANDLOCK_ACCESS_NET_BIND_TCP
constexpr std::uint64_t kAccessNetConnectTcp = 1ULL << 1;  // LANDLOCK_ACCESS_NET_CONNECT_TCP
constexpr std::uint64_t kScopeAbstractUnixSocket = 1ULL << 0;
constexpr std::uint64_t kScopeSignal = 1ULL << 1;

// struct landlock_ruleset_attr as of ABI 6; older kernels are given its first fields only.
struct RulesetAttr {
  std::uint64_t handled_access_fs = 0;
  std::uint64_t handled_access_net = 0;
  std::uint64_t scoped = 0;
};
// struct landlock_net_port_attr.
struct NetPortAttr {
  std::uint64_t allowed_access = 0;
  std::uint64_t port = 0;
};

constexpr std::uint64_t kRead = LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_READ_DIR;
constexpr std::uint64_t kFileRights = LANDLOCK_ACCESS_FS_EXECUTE | LANDLOCK_ACCESS_FS_WRITE_FILE |
                                      LANDLOCK_ACCESS_FS_READ_FILE | LANDLOCK_ACCESS_FS_TRUNCATE |
                                      LANDLOCK_ACCESS_FS_IOCTL_DEV;

std::uint64_t fs_rights_of_abi(int abi) {
  std::uint64_t rights = (LANDLOCK_ACCESS_FS_MAKE_SYM << 1) - 1;  // ABI 1: bits 0 to 12
  if (abi >= 2) rights |= LANDLOCK_ACCESS_FS_REFER;
  if (abi >= 3) rights |= LANDLOCK_ACCESS_FS_TRUNCATE;
  if (abi >= 5) rights |= LANDLOCK_ACCESS_FS_IOCTL_DEV;
  return rights;
}

// Its own process's entries (the sanitizers' leak check reads them at exit): nothing of another
// process, and a link there that leads out (root, cwd) reaches only what the rules grant anyway.
PathGrant own_process() {
  return {"/proc/self", kRead};
}

// The system's files a transfer needs: libraries (and the name service modules loaded on the
// first lookup), the resolver's and TLS configuration, the certificate store.
std::vector<PathGrant> system_reads() {
  std::vector<PathGrant> grants;
  for (const char* path : {"/usr", "/lib", "/lib64", "/etc"}) grants.push_back({path, kRead});
  for (const char* path : {"/dev/urandom", "/dev/random"}) {
    grants.push_back({path, LANDLOCK_ACCESS_FS_READ_FILE});
  }
  grants.push_back(own_process());
  return grants;
}

std::vector<std::uint16_t> ports_for(const std::string& endpoint) {
  std::vector<std::uint16_t> ports{443};
  if (auto port = https_port(endpoint); port && *port != 443) ports.push_back(*port);
  return ports;
}

long landlock_abi() {
  return ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
}

void note(const std::string& text) {
  std::fprintf(stderr, "brisel-update: %s\n", text.c_str());
}

}  // namespace

std::optional<std::uint16_t> https_port(const std::string& url) {
  constexpr std::string_view kScheme = "https://";
  if (url.size() < kScheme.size()) return std::nullopt;
  std::string_view rest = std::string_view(url).substr(kScheme.size());
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  std::size_t colon = rest.rfind(':');
  if (colon == std::string_view::npos || rest.find(']', colon) != std::string_view::npos)
    return 443;
  std::string_view digits = rest.substr(colon + 1);
  if (digits.empty()) return 443;
  unsigned value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value == 0 || value > 65535)
    return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

ConfinementPlan check_plan(const std::string& endpoint,
                           const std::optional<std::filesystem::path>& ca_file) {
  ConfinementPlan plan{system_reads(), ports_for(endpoint)};
  if (ca_file) plan.paths.push_back({*ca_file, LANDLOCK_ACCESS_FS_READ_FILE});
  return plan;
}

ConfinementPlan install_plan(const std::string& endpoint,
                             const std::optional<std::filesystem::path>& ca_file,
                             const std::filesystem::path& install_dir,
                             const std::filesystem::path& staging) {
  ConfinementPlan plan = check_plan(endpoint, ca_file);
  // The folder that holds the tree: the exchange of the tree and the staging folder (both stay in
  // it), and the opening of it that removing the old tree starts from. Its files cannot be read.
  plan.paths.push_back({install_dir.parent_path(), LANDLOCK_ACCESS_FS_READ_DIR |
                                                       LANDLOCK_ACCESS_FS_MAKE_DIR |
                                                       LANDLOCK_ACCESS_FS_REMOVE_DIR});
  // The installed tree: read (its permissions, a rollback) and removed once it is the old one.
  plan.paths.push_back(
      {install_dir, kRead | LANDLOCK_ACCESS_FS_REMOVE_DIR | LANDLOCK_ACCESS_FS_REMOVE_FILE});
  // The staging folder: the package is unpacked into it and read back.
  plan.paths.push_back({staging, kRead | LANDLOCK_ACCESS_FS_WRITE_FILE |
                                     LANDLOCK_ACCESS_FS_TRUNCATE | LANDLOCK_ACCESS_FS_MAKE_DIR |
                                     LANDLOCK_ACCESS_FS_MAKE_REG | LANDLOCK_ACCESS_FS_MAKE_SYM |
                                     LANDLOCK_ACCESS_FS_REMOVE_DIR |
                                     LANDLOCK_ACCESS_FS_REMOVE_FILE});
  return plan;
}

ConfinementPlan sweep_plan(const std::filesystem::path& install_dir) {
  ConfinementPlan plan{{own_process()}, {}};
  plan.paths.push_back({install_dir.parent_path(), LANDLOCK_ACCESS_FS_READ_DIR |
                                                       LANDLOCK_ACCESS_FS_REMOVE_DIR |
                                                       LANDLOCK_ACCESS_FS_REMOVE_FILE});
  return plan;  // no port: it connects nowhere
}

Result<std::string> confine(const ConfinementPlan& plan) {
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0)
    return Error{std::string("no new privileges: ") + std::strerror(errno)};
  long abi = landlock_abi();
  if (abi < 1) {
    std::string text = std::string("none: the kernel has no Landlock (") + std::strerror(errno) +
                       "); the update runs unconfined";
    note(text);
    return text;
  }
  RulesetAttr attr;
  attr.handled_access_fs = fs_rights_of_abi(static_cast<int>(abi));
  std::size_t attr_size = sizeof(std::uint64_t);
  if (abi >= kNetworkAbi) {
    attr.handled_access_net = kAccessNetBindTcp | kAccessNetConnectTcp;
    attr_size = 2 * sizeof(std::uint64_t);
  }
  if (abi >= kScopeAbi) {
    attr.scoped = kScopeAbstractUnixSocket | kScopeSignal;
    attr_size = sizeof(RulesetAttr);
  }
  UniqueFd ruleset(static_cast<int>(::syscall(SYS_landlock_create_ruleset, &attr, attr_size, 0)));
  if (!ruleset) return Error{std::string("Landlock rule set: ") + std::strerror(errno)};

  for (const PathGrant& grant : plan.paths) {
    UniqueFd fd(::open(grant.path.c_str(), O_PATH | O_CLOEXEC));
    if (!fd) continue;  // a path this system does not have grants nothing
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) continue;
    std::uint64_t access = grant.access & attr.handled_access_fs;
    if (!S_ISDIR(info.st_mode)) access &= kFileRights;
    if (access == 0) continue;
    landlock_path_beneath_attr rule{};
    rule.allowed_access = access;
    rule.parent_fd = fd.get();
    if (::syscall(SYS_landlock_add_rule, ruleset.get(), LANDLOCK_RULE_PATH_BENEATH, &rule, 0) != 0)
      return Error{"Landlock rule for " + grant.path.string() + ": " + std::strerror(errno)};
  }
  if (abi >= kNetworkAbi) {
    for (std::uint16_t port : plan.connect_ports) {
      NetPortAttr rule{kAccessNetConnectTcp, port};
      if (::syscall(SYS_landlock_add_rule, ruleset.get(), kRuleNetPort, &rule, 0) != 0)
        return Error{"Landlock rule for port " + std::to_string(port) + ": " +
                     std::strerror(errno)};
    }
  }
  if (::syscall(SYS_landlock_restrict_self, ruleset.get(), 0) != 0)
    return Error{std::string("Landlock restriction: ") + std::strerror(errno)};

  std::string text = "landlock " + std::to_string(abi) + ": files";
  if (abi >= kNetworkAbi) text += ", network";
  if (abi >= kScopeAbi) text += ", scopes";
  if (abi < kNetworkAbi) {
    note("the kernel's Landlock (ABI " + std::to_string(abi) +
         ") has no network rules; connections are not confined");
  }
  return text;
}

}  // namespace brisel::update::helper
