/*
 * Gathers the update settings fixed at build time and the location of the installed tree into a
 * request, then pairs it with the installed helper to make an UpdateHelper. The first part that
 * cannot be determined ends the chain with its error, and no helper is run here.
 */
#include "update/updater_settings.h"

#include "base/build_settings.h"

namespace brisel::update {

// The architecture is the one compiled for, not the machine's: an i686 build on a 64-bit system
// still asks for i686 packages.
std::string build_platform_key() {
#if defined(__x86_64__) || defined(_M_X64)
  std::string arch = "x86_64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  std::string arch = "aarch64";
#elif defined(__i386__)
  std::string arch = "i686";
#elif defined(__arm__)
  std::string arch = "armv7";
#else
  std::string arch = "unknown";
#endif
  return std::string(package_system_name()) + "-" + arch;
}

Result<std::string> manifest_endpoint(std::string_view host) {
  // An empty host would otherwise pass the loop below and give an address without a host.
  if (host.empty()) return Error{"no download host"};
  for (char c : host) {
    // A host name (with an optional port), nothing that would change the address's path or user.
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                   c == '-' || c == '.' || c == ':' || c == '[' || c == ']';
    if (!allowed) return Error{"download host is not a host name"};
  }
  return "https://" + std::string(host) + std::string(kManifestPath);
}

UpdateSource build_update_source() {
  return {manifest_endpoint(build_settings::kDownloadHost), build_settings::kUpdatePublicKey};
}

Result<UpdateRequest> production_updater_settings() {
  UpdateRequest settings;
  UpdateSource source = build_update_source();
  // The endpoint carries its own error from manifest_endpoint, so it must be tested before it is
  // dereferenced.
  if (!source.endpoint) return Error{source.endpoint.error()};
  settings.endpoint = std::move(*source.endpoint);
  settings.public_key_base64 = std::string(source.public_key);
  settings.running_version = std::string(build_settings::kVersion);
  settings.platform_key = build_platform_key();
  auto tree = installed_tree();
  if (!tree) return Error{tree.error()};
  settings.install_dir = std::move(tree->install_dir);
  settings.executable_name = std::move(tree->executable_name);
  return settings;
}

Result<UpdateHelper> obtain_updater(std::stop_token stop) {
  auto request = production_updater_settings();
  if (!request) return Error{request.error()};
  auto program = installed_helper();
  if (!program) return Error{program.error()};
  // The empty braces take the default HelperBounds. An empty public key is refused in create(),
  // not earlier.
  return UpdateHelper::create(
      UpdateHelperSettings{std::move(*program), std::move(*request), {}, std::move(stop)});
}

}  // namespace brisel::update
