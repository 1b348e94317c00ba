#include "update/updater_settings.h"

#include "base/build_settings.h"
#include "base/executable_path.h"

namespace brisel::update {

std::string build_platform_key() {
#if defined(__APPLE__)
  std::string os = "darwin";
#elif defined(_WIN32)
  std::string os = "windows";
#else
  std::string os = "linux";
#endif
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
  return os + "-" + arch;
}

Result<std::string> manifest_endpoint(std::string_view host) {
  if (host.empty()) return Error{"no download host"};
  for (char c : host) {
    // A host name (with an optional port), nothing that would change the address's path or user.
    bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                   c == '.' || c == ':' || c == '[' || c == ']';
    if (!allowed) return Error{"download host is not a host name"};
  }
  return "https://" + std::string(host) + std::string(kManifestPath);
}

Result<UpdaterSettings> production_updater_settings() {
  UpdaterSettings settings;
  auto endpoint = manifest_endpoint(build_settings::kDownloadHost);
  if (!endpoint) return Error{endpoint.error()};
  settings.endpoint = std::move(*endpoint);
  settings.public_key_base64 = std::string(build_settings::kUpdatePublicKey);
  settings.running_version = std::string(build_settings::kVersion);
  settings.platform_key = build_platform_key();
  auto executable = executable_path();
  if (!executable) return Error{"executable path unknown"};
  settings.install_dir = executable->parent_path();
  settings.executable_name = executable->filename().string();
  return settings;
}

Result<Updater> obtain_updater(std::stop_token stop) {
  auto settings = production_updater_settings();
  if (!settings) return Error{settings.error()};
  settings->stop = std::move(stop);
  return Updater::create(std::move(*settings));
}

}  // namespace brisel::update
