#include "update/updater.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "base/unique_fd.h"
#include "update/manifest.h"

namespace brisel::update {
namespace {

// A folder removed with everything in it when the owner goes, unless released.
class ScopedFolder {
 public:
  explicit ScopedFolder(std::filesystem::path path) : path_(std::move(path)) {}
  ScopedFolder(const ScopedFolder&) = delete;
  ScopedFolder& operator=(const ScopedFolder&) = delete;
  ~ScopedFolder() {
    if (!path_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(path_, ignored);
    }
  }
  const std::filesystem::path& path() const { return path_; }
  void release() { path_.clear(); }

 private:
  std::filesystem::path path_;
};

std::vector<char> template_for(const std::filesystem::path& install_dir, std::string_view purpose) {
  std::string name = (install_dir.parent_path() / ("." + install_dir.filename().string() + "." +
                                                   std::string(purpose) + "-XXXXXX")).string();
  return std::vector<char>(name.begin(), name.end() + 1);  // with the terminating NUL
}

// An anonymous file beside the install tree (same file system, never left behind).
Result<UniqueFd> create_download_file(const std::filesystem::path& install_dir) {
  std::vector<char> name = template_for(install_dir, "download");
  UniqueFd fd(::mkostemp(name.data(), O_CLOEXEC));
  if (!fd) return Error{std::string("creating the download file: ") + std::strerror(errno)};
  ::unlink(name.data());
  return fd;
}

Result<std::filesystem::path> create_staging_folder(const std::filesystem::path& install_dir) {
  std::vector<char> name = template_for(install_dir, "staging");
  if (::mkdtemp(name.data()) == nullptr) return Error{std::string("creating the staging folder: ") + std::strerror(errno)};
  return std::filesystem::path(name.data());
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
  auto body = fetch_to_memory(settings_.endpoint, fetch_options(), settings_.max_manifest_bytes);
  if (!body) return Error{body.error()};
  auto manifest = parse_manifest(*body, settings_.platform_key);
  if (!manifest) return Error{manifest.error()};
  auto offered = parse_semver(manifest->version);  // valid: parse_manifest checked it
  if (!offered || !is_newer(*offered, running_)) return std::optional<Offer>();
  return std::optional<Offer>(Offer{manifest->version, manifest->url, manifest->signature});
}

Status Updater::download_and_install(const Offer& offer, const DownloadCallbacks& callbacks) const {
  auto signature = parse_signature_base64(offer.signature);
  if (!signature) return Error{signature.error()};
  std::error_code error;
  if (!std::filesystem::is_directory(settings_.install_dir, error)) return Error{"install folder missing"};

  auto file = create_download_file(settings_.install_dir);
  if (!file) return Error{file.error()};
  Status fetched = fetch_to_fd(offer.url, file->get(), fetch_options(), settings_.max_package_bytes, callbacks.on_chunk);
  if (callbacks.on_download_end) callbacks.on_download_end();
  if (!fetched) return fetched;
  if (auto verified = verify_file(file->get(), *signature, key_); !verified) return verified;

  auto staging_path = create_staging_folder(settings_.install_dir);
  if (!staging_path) return Error{staging_path.error()};
  ScopedFolder staging(*staging_path);
  if (auto extracted = extract_package(file->get(), staging.path(), settings_.extract, settings_.stop); !extracted) return extracted;
  auto executable = std::filesystem::symlink_status(staging.path() / settings_.executable_name, error);
  if (executable.type() != std::filesystem::file_type::regular) {
    return Error{"package has no " + settings_.executable_name};
  }
  // The staging folder was made private; give the new tree the installed tree's permissions.
  auto permissions = std::filesystem::status(settings_.install_dir, error).permissions();
  if (error) return Error{"install folder: " + error.message()};
  std::filesystem::permissions(staging.path(), permissions, error);
  if (error) return Error{"staging folder: " + error.message()};

  // The swap is the point of no return: a stop that came during the unpacking ends here.
  if (settings_.stop.stop_requested()) return Error{"install stopped"};
  std::filesystem::path staged = staging.path();
  staging.release();  // swap_in_tree owns it from here
  return swap_in_tree(staged, settings_.install_dir, settings_.swap);
}

}  // namespace brisel::update
