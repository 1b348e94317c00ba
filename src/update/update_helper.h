#pragma once
// The program's side of updates: every check, install and sweep runs in the update helper
// (brisel-update, beside the executable), a process of its own that holds the network stack and
// the parsers of what comes from the download site, and confines itself before it reads any of
// it. This process links none of that; it runs the helper, bounded in time and output, and reads
// its one small reply (helper_protocol.h).
//
// The helper is verified before every run: its bytes are read once, checked against the SHA-256
// digest that the build took of the helper it built, and the very bytes that were checked are
// run, sealed against any change (sealed_program.h), so a helper replaced on disk (before or
// during the check) never runs.

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "base/result.h"
#include "update/helper_protocol.h"

namespace brisel::update {

// The SHA-256 (lower-case hex) of the helper built with this program.
std::string_view built_in_helper_digest();

// The helper's file name in the install tree, beside the program's executable.
inline constexpr std::string_view kHelperName = "brisel-update";

struct HelperProgram {
  std::filesystem::path path;
  std::string digest;  // lower-case hex SHA-256 that its bytes must have
};

// The helper beside the running executable, with the built-in digest.
Result<HelperProgram> installed_helper();

// How long a run of the helper may take before it is killed. A check is bounded by its manifest
// deadline (60 s) and connect time (30 s); an install has no deadline of its own (a slow but
// honest download must finish; the helper abandons one below the rate floor), so it gets a day.
struct HelperBounds {
  std::chrono::milliseconds check{std::chrono::minutes(2)};
  std::chrono::milliseconds install{std::chrono::hours(24)};
  std::chrono::milliseconds sweep{std::chrono::minutes(1)};
};

// The most of a helper's standard error that is passed on to this process's own.
inline constexpr std::size_t kMaxHelperNoteBytes = 1024;

struct UpdateHelperSettings {
  HelperProgram program;
  UpdateRequest request;  // the update settings; operation and offer are set per run
  HelperBounds bounds;
  std::stop_token stop;  // kills a run under way at once
};

class UpdateHelper {
 public:
  // "Obtain an updater": an error when the endpoint is not https, there is no key, no install
  // folder or no helper program. Nothing runs yet; settings that only parsing can refuse (a
  // malformed key, a version that is not a semantic version) are the helper's to refuse, as a
  // failed check.
  static Result<UpdateHelper> create(UpdateHelperSettings settings);

  // A check in the helper: nothing when the manifest offers nothing newer; an error when the check
  // failed, or the helper failed, did not finish within its bound, was stopped, or replied with
  // anything but a well-formed reply (an offered version is at most 64 characters of a semantic
  // version's alphabet, or the reply is refused).
  Result<std::optional<Offer>> check() const;

  // An install of the offer in the helper; success only when it reports the tree swapped in.
  Status download_and_install(const Offer& offer) const;

  // The sweep of what interrupted installs left beside the tree, in the helper.
  Status sweep_debris() const;

  // One run of the helper with `request` (the settings' own, changed as the caller likes), and its
  // reply; the probe of the helper's confinement goes through here.
  Result<HelperReply> run(const UpdateRequest& request) const;

  const UpdateRequest& request() const { return settings_.request; }

  // The executable of the installed tree (the one a restart starts).
  std::filesystem::path executable() const {
    return settings_.request.install_dir / settings_.request.executable_name;
  }

 private:
  explicit UpdateHelper(UpdateHelperSettings settings) : settings_(std::move(settings)) {}
  UpdateHelperSettings settings_;
};

// True for a version text the item may show: 1 to 64 characters of [0-9A-Za-z.+-].
bool is_displayable_version(std::string_view version);

}  // namespace brisel::update
