#pragma once
// The updater of a built program: settings taken from the build and the installed tree.

#include <chrono>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/result.h"
#include "update/helper_protocol.h"
#include "update/installed_tree.h"
#include "update/update_helper.h"

namespace brisel::update {

// The manifest path on the download site; every installation requests the same address.
inline constexpr std::string_view kManifestPath = "/updates/latest.json";

// "linux-x86_64", "darwin-aarch64", ...: the package key of the platform this was built for.
std::string build_platform_key();

// "https://<host>/updates/latest.json"; an error for an empty or unusable host name.
Result<std::string> manifest_endpoint(std::string_view host);

// The update source this program was built with: the manifest address on the build's download
// host (or why there is none) and the key that signs the releases. The one record that the
// updater and the built-in configuration (AppConfig::updates) read.
struct UpdateSource {
  Result<std::string> endpoint;
  std::string_view public_key;
};
UpdateSource build_update_source();

// Settings from the build (download host, update key, version), this platform's key, and the
// installed tree. Errors when any of them is missing.
Result<UpdateRequest> production_updater_settings();

// "Obtain an updater" as the program does it: the helper beside the executable, verified against
// the built-in digest, with the build's settings; `stop` kills a run of it at once.
Result<UpdateHelper> obtain_updater(std::stop_token stop = {});

}  // namespace brisel::update
