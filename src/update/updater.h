#pragma once
// The update service: checks the release manifest, downloads the offered package beside the
// install tree, verifies its minisign signature, and swaps the new tree in.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>

#include "base/result.h"
#include "update/helper_protocol.h"
#include "update/https_fetch.h"
#include "update/minisign.h"
#include "update/package_extract.h"
#include "update/semver.h"
#include "update/tree_swap.h"

namespace brisel::update {

struct UpdaterSettings {
  std::string endpoint;               // the manifest's address; https only
  std::string public_key_base64;      // base64 text of a minisign public key file
  std::string running_version;        // a semantic version
  std::string platform_key;           // e.g. "linux-x86_64"
  std::filesystem::path install_dir;  // the installed tree (the executable's folder)
  std::string executable_name;        // the executable inside it; a package must contain it
  FetchOptions fetch;
  std::size_t max_manifest_bytes = std::size_t{1} << 20;
  // A manifest is a few hundred bytes: a fetch that has not ended by then is abandoned, so one
  // slow check never delays the next.
  long manifest_deadline_seconds = 60;
  std::uint64_t max_package_bytes = std::uint64_t{2} << 30;
  ExtractLimits extract;
  SwapSteps swap;  // default: exchange_paths; tests inject failures here
  // Runs once an install has its download file and its staging folder, before anything of the
  // package is fetched: the update helper confines itself here to those places (confinement.h).
  // An error ends the install.
  std::function<Status(const std::filesystem::path& install_dir,
                       const std::filesystem::path& staging)>
      before_download;
  // The owner's stop signal: ends a transfer or the unpacking at once; an install stopped before
  // the swap changes nothing.
  std::stop_token stop;
};

struct DownloadCallbacks {
  ChunkCallback on_chunk;                 // each received piece: its length, the total if known
  std::function<void()> on_download_end;  // the download has ended (before verification)
};

class Updater {
 public:
  // "Obtain an updater": an error for unusable settings (not https, a missing or malformed key,
  // a running version that is not a semantic version, no install folder). No request is sent.
  static Result<Updater> create(UpdaterSettings settings);

  // Fetches and reads the manifest: nothing when the offered version is not newer; an error when
  // it cannot be fetched or read, or names no package for this platform that could be installed
  // (an address that is not https; a signature that cannot be read, is not from the built-in key,
  // or does not name exactly the offered version and this platform).
  Result<std::optional<Offer>> check() const;

  // Refuses an offer whose signature does not name exactly its version and this platform. Then,
  // holding the tree's install lock and after sweeping what earlier installs left, downloads the
  // package to a temporary file beside the install tree, verifies its signature, unpacks it into
  // a staging folder beside the tree and swaps it in. On any failure the installed tree is
  // unchanged (or put back) and the temporary file and folder are gone; an error removing them
  // is part of the error returned.
  Status download_and_install(const Offer& offer, const DownloadCallbacks& callbacks = {}) const;

  // Removes what interrupted installs left beside the tree (install_debris.h); nothing while an
  // install of the tree runs.
  Status sweep_debris() const;

  // The executable of the installed tree (the one a restart starts).
  std::filesystem::path executable() const {
    return settings_.install_dir / settings_.executable_name;
  }
  const UpdaterSettings& settings() const { return settings_; }

 private:
  FetchOptions fetch_options() const;  // the settings' options with the stop signal

  // Download, verification, extraction and swap, while the install lock is held.
  Status install_locked(const Offer& offer, const MinisignSignature& signature,
                        const std::filesystem::path& install_dir,
                        const DownloadCallbacks& callbacks) const;

  Updater(UpdaterSettings settings, MinisignPublicKey key, SemVer running)
      : settings_(std::move(settings)), key_(key), running_(std::move(running)) {}

  UpdaterSettings settings_;
  MinisignPublicKey key_;
  SemVer running_;
};

}  // namespace brisel::update
