#include "update/updater.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/unique_fd.h"
#include "update/install_debris.h"
#include "update/manifest.h"
#include "update/runnable_executable.h"
#include "update/signed_release.h"
#include "update/tree_removal.h"

namespace brisel::update {
namespace {

// A staging folder removed with everything in it unless handed on; the removal's error is kept
// for the caller's report.
class StagingFolder {
 public:
  explicit StagingFolder(std::filesystem::path path) : path_(std::move(path)) {}
  StagingFolder(const StagingFolder&) = delete;
  StagingFolder& operator=(const StagingFolder&) = delete;
  ~StagingFolder() { (void)remove(); }
  const std::filesystem::path& path() const { return path_; }
  void release() { path_.clear(); }
  // Removes it now: the failure, with a removal error appended when removing it failed too.
  Status fail(const Status& failure) {
    Status removed = remove();
    if (!removed) return Error{failure.error() + "; " + removed.error()};
    return failure;
  }

 private:
  Status remove() {
    if (path_.empty()) return Ok{};
    Status removed = remove_tree(path_);
    path_.clear();
    return removed;
  }
  std::filesystem::path path_;
};

// An anonymous file beside the install tree (same file system, never left behind).
Result<UniqueFd> create_download_file(const std::filesystem::path& install_dir) {
  std::string name = install_temp_template(install_dir, "download");
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd) return Error{std::string("creating the download file: ") + std::strerror(errno)};
  if (::unlink(name.c_str()) != 0)
    return Error{std::string("removing the download file's name: ") + std::strerror(errno)};
  return fd;
}

Result<std::filesystem::path> create_staging_folder(const std::filesystem::path& install_dir) {
  std::string name = install_temp_template(install_dir, "staging");
  if (::mkdtemp(name.data()) == nullptr)
    return Error{std::string("creating the staging folder: ") + std::strerror(errno)};
  return std::filesystem::path(name);
}

}  // namespace

Result<Updater> Updater::create(UpdaterSettings settings) {
  if (!is_https_url(settings.endpoint)) return Error{"update endpoint is not https"};
  auto key = parse_public_key_base64(settings.public_key_base64);
  if (!key) return Error{"update public key: " + key.error()};
  auto running = parse_semver(settings.running_version);
  if (!running) return Error{"running version is not a semantic version"};
  if (settings.platform_key.empty()) return Error{"no platform key"};
  if (!settings.install_dir.is_absolute() || !settings.install_dir.has_filename() ||
      settings.executable_name.empty()) {
    return Error{"no install folder"};
  }
  return Updater(std::move(settings), *key, std::move(*running));
}

FetchOptions Updater::fetch_options() const {
  FetchOptions options = settings_.fetch;
  options.stop = settings_.stop;
  return options;
}

Result<std::optional<Offer>> Updater::check() const {
  FetchOptions fetch = fetch_options();
  fetch.limits.total_seconds = settings_.manifest_deadline_seconds;
  auto body = fetch_to_memory(settings_.endpoint, fetch, settings_.max_manifest_bytes);
  if (!body) return Error{body.error()};
  auto manifest = parse_manifest(*body, settings_.platform_key);
  if (!manifest) return Error{manifest.error()};
  auto offered = parse_semver(manifest->version);  // valid: parse_manifest checked it
  if (!offered || !is_newer(*offered, running_)) return std::optional<Offer>();
  // Only what could be installed is offered: an https package whose signature reads, comes from
  // our key and names this very version and platform (the package itself is checked on install).
  if (!is_https_url(manifest->url)) return Error{"manifest: the package address is not https"};
  auto signature = parse_signature_base64(manifest->signature);
  if (!signature) return Error{"manifest: " + signature.error()};
  if (auto bound =
          check_release_binding(*signature, key_, manifest->version, settings_.platform_key);
      !bound) {
    return Error{"manifest: " + bound.error()};
  }
  return std::optional<Offer>(Offer{manifest->version, manifest->url, manifest->signature});
}

Status Updater::sweep_debris() const {
  std::error_code error;
  std::filesystem::path install_dir = std::filesystem::canonical(settings_.install_dir, error);
  if (error) return Error{"install folder: " + error.message()};
  return sweep_install_debris(install_dir);
}

Status Updater::download_and_install(const Offer& offer, const DownloadCallbacks& callbacks) const {
  auto signature = parse_signature_base64(offer.signature);
  if (!signature) return Error{signature.error()};
  // The signature must vouch for this version on this platform before anything is fetched.
  if (auto bound = check_release_binding(*signature, key_, offer.version, settings_.platform_key);
      !bound) {
    return bound;
  }
  // The tree's real location: the exchange and the extraction work on the folder itself, even
  // when the configured path reaches it through a symbolic link.
  std::error_code error;
  std::filesystem::path install_dir = std::filesystem::canonical(settings_.install_dir, error);
  if (error || !std::filesystem::is_directory(install_dir, error))
    return Error{"install folder missing"};

  auto lock = lock_install(install_dir);
  if (!lock) return Error{lock.error()};
  // Leftovers that cannot be removed do not block this install (it uses new names), but they are
  // reported with the install's error when it fails.
  Status swept = remove_install_debris(install_dir, *lock);
  Status installed = install_locked(offer, *signature, install_dir, callbacks);
  if (!installed && !swept)
    return Error{installed.error() + "; sweeping earlier leftovers: " + swept.error()};
  return installed;
}

Status Updater::install_locked(const Offer& offer, const MinisignSignature& signature,
                               const std::filesystem::path& install_dir,
                               const DownloadCallbacks& callbacks) const {
  std::error_code error;
  auto file = create_download_file(install_dir);
  if (!file) return Error{file.error()};
  // Made before the download, so that everything the install may write exists before anything of
  // the package is read; removed with its contents on every failure.
  auto staging_path = create_staging_folder(install_dir);
  if (!staging_path) return Error{staging_path.error()};
  StagingFolder staging(*staging_path);
  if (settings_.before_download) {
    if (auto ready = settings_.before_download(install_dir, staging.path()); !ready)
      return staging.fail(ready);
  }
  Status fetched = fetch_to_fd(offer.url, file->get(), fetch_options(), settings_.max_package_bytes,
                               callbacks.on_chunk);
  if (callbacks.on_download_end) callbacks.on_download_end();
  if (!fetched) return staging.fail(fetched);
  if (auto verified = verify_file(file->get(), signature, key_); !verified)
    return staging.fail(verified);

  if (auto extracted =
          extract_package(file->get(), staging.path(), settings_.extract, settings_.stop);
      !extracted) {
    return staging.fail(extracted);
  }
  // Never install a tree that cannot start: the restart would leave no program at all.
  UniqueFd staged_folder(
      ::open(staging.path().c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!staged_folder)
    return staging.fail(Error{std::string("opening the staging folder: ") + std::strerror(errno)});
  if (auto runnable = check_runnable_executable(staged_folder.get(), settings_.executable_name);
      !runnable) {
    return staging.fail(Error{"package: " + runnable.error()});
  }
  staged_folder = UniqueFd();
  // The staging folder was made private; give the new tree the installed tree's permissions.
  auto permissions = std::filesystem::status(install_dir, error).permissions();
  if (error) return staging.fail(Error{"install folder: " + error.message()});
  std::filesystem::permissions(staging.path(), permissions, error);
  if (error) return staging.fail(Error{"staging folder: " + error.message()});

  // The swap is the point of no return: a stop that came during the unpacking ends here.
  if (settings_.stop.stop_requested()) return staging.fail(Error{"install stopped"});
  std::filesystem::path staged = staging.path();
  staging.release();  // swap_in_tree owns it from here
  return swap_in_tree(staged, install_dir, settings_.swap);
}

}  // namespace brisel::update
