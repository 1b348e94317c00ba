/*
 * Runs each update operation as a fresh child process and turns its output into a result. check(),
 * download_and_install() and sweep_debris() each copy the stored request, set its operation and
 * offer, and pass it to run(), which rereads and verifies the helper, seals the bytes, runs them
 * and parses the reply. run() returns an error when the process or its reply is unusable; a
 * well-formed reply that itself reports an error comes back as a reply, and the calling operation
 * turns it into an error.
 */
#include "update/update_helper.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "base/child_process.h"
#include "base/executable_path.h"
#include "base/regular_file.h"
#include "base/sha256.h"
#include "update/sealed_program.h"

namespace brisel::update {
namespace {

// A helper is a few MiB; a file far larger than that is not one.
constexpr std::size_t kMaxHelperBytes = std::size_t{256} << 20;

// The helper's bytes, checked against its digest.
Result<std::string> read_verified(const HelperProgram& program) {
  UniqueFd fd = open_regular_file(program.path);
  if (!fd) return Error{"the update helper cannot be read: " + program.path.string()};
  struct stat info {};
  // The size is checked before the buffer is allocated, so an oversized file costs no memory, and
  // a negative size is refused before the cast to unsigned. Exactly 256 MiB still passes.
  if (::fstat(fd.get(), &info) != 0 || info.st_size < 0 ||
      static_cast<std::uint64_t>(info.st_size) > kMaxHelperBytes) {
    return Error{"the update helper is not a program of this build"};
  }
  std::string bytes;
  bytes.resize(static_cast<std::size_t>(info.st_size) + 1);  // one more: a file that grew shows
  std::size_t length = 0;
  // read() may return less than asked, so this repeats until end of file or a full buffer. For a
  // 1000-byte file the buffer holds 1001: the read at offset 1000 returns 0 and ends the loop,
  // while a file that grew is hashed with its extra byte.
  while (length < bytes.size()) {
    ssize_t got = ::read(fd.get(), bytes.data() + length, bytes.size() - length);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return Error{"the update helper cannot be read: " + program.path.string()};
    if (got == 0) break;
    length += static_cast<std::size_t>(got);
  }
  bytes.resize(length);
  if (sha256_hex(bytes) != program.digest)
    return Error{"the update helper does not match this program; it is not run"};
  return bytes;
}

// Passes the helper's notes on once, printable text only.
void pass_on_notes(std::string_view notes) {
  // back() below needs a non-empty string.
  if (notes.empty()) return;
  std::string text(notes.substr(0, kMaxHelperNoteBytes));
  for (char& c : text) {
    auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && c != '\n') || byte >= 0x7f) c = '?';
  }
  if (text.back() != '\n') text += '\n';
  std::fputs(text.c_str(), stderr);
}

std::chrono::milliseconds bound_of(const HelperBounds& bounds, HelperOperation operation) {
  switch (operation) {
    case HelperOperation::install:
      return bounds.install;
    case HelperOperation::sweep:
      return bounds.sweep;
    case HelperOperation::check:
    case HelperOperation::probe:
      break;
  }
  return bounds.check;
}

}  // namespace

bool is_displayable_version(std::string_view version) {
  if (version.empty() || version.size() > 64) return false;
  for (char c : version) {
    bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                   c == '.' || c == '+' || c == '-';
    if (!allowed) return false;
  }
  return true;
}

// Only builds the path; the file is first opened when run() verifies it.
Result<HelperProgram> installed_helper() {
  auto executable = executable_path();
  if (!executable) return Error{"executable path unknown"};
  return HelperProgram{executable->parent_path() / kHelperName,
                       std::string(built_in_helper_digest())};
}

Result<UpdateHelper> UpdateHelper::create(UpdateHelperSettings settings) {
  const UpdateRequest& request = settings.request;
  // What needs no parsing is refused here, so such settings never run the helper at all; the
  // helper refuses the rest (a malformed key, a version that is not a semantic version).
  constexpr std::string_view kHttps = "https://";
  std::string scheme = request.endpoint.substr(0, kHttps.size());
  for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (scheme != kHttps) return Error{"update endpoint is not https"};
  if (request.public_key_base64.empty()) return Error{"update public key: none"};
  // A trailing slash means no file name: "/opt/app/" is refused, "/opt/app" accepted.
  if (!request.install_dir.is_absolute() || !request.install_dir.has_filename() ||
      request.executable_name.empty()) {
    return Error{"no install folder"};
  }
  if (settings.program.path.empty() || settings.program.digest.empty())
    return Error{"no update helper"};
  // `request` refers into `settings`, so it must not be read after this move.
  return UpdateHelper(std::move(settings));
}

Result<HelperReply> UpdateHelper::run(const UpdateRequest& request) const {
  auto bytes = read_verified(settings_.program);
  if (!bytes) return Error{bytes.error()};
  auto sealed = seal_program(*bytes);
  if (!sealed) return Error{sealed.error()};
  // The sealed image is what runs, so this copy is freed now, not held through a run that may last
  // hours.
  bytes->clear();
  bytes->shrink_to_fit();

  // The checked bytes run as they are: the helper's standard input is its own sealed image.
  ChildCommand command;
  command.program = sealed->program;
  command.args = helper_arguments(request);
  // The descriptor is only borrowed: `sealed` must stay alive until run_command returns.
  command.input = {StreamMode::descriptor, sealed->image.get()};
  command.output = {StreamMode::capture, -1};
  command.error = {StreamMode::capture, -1};
  auto completed =
      run_command(command, bound_of(settings_.bounds, request.operation), settings_.stop);
  if (!completed) return Error{"the update helper could not start"};
  pass_on_notes(completed->error);
  // Stop and timeout are tested before the wait status, because a helper killed for either would
  // otherwise be reported as merely ended by a signal.
  if (completed->stopped) return Error{"stopped"};
  if (completed->timed_out) return Error{"the update helper did not finish in time"};
  if (!WIFEXITED(completed->wait_status)) return Error{"the update helper was ended by a signal"};
  const int code = WEXITSTATUS(completed->wait_status);
  auto reply = parse_reply(completed->output);
  if (!reply) return Error{reply.error()};
  const bool failed = reply->outcome == ReplyOutcome::error;
  // An error reply must come with exit status 1 and the other outcomes with 0, so an error reply
  // with status 0 is refused, and so is any reply with status 2.
  if (code != (failed ? 1 : 0)) return Error{"the update helper's exit status and reply disagree"};
  return reply;
}

Result<std::optional<Offer>> UpdateHelper::check() const {
  UpdateRequest request = settings_.request;
  request.operation = HelperOperation::check;
  request.offer.reset();
  auto reply = run(request);
  if (!reply) return Error{reply.error()};
  switch (reply->outcome) {
    case ReplyOutcome::offer:
      if (!is_displayable_version(reply->offer->version))
        return Error{"the update helper offered an unusable version"};
      return std::optional<Offer>(std::move(reply->offer));
    case ReplyOutcome::none:
      // An empty optional is a successful check with nothing to offer, distinct from an Error.
      return std::optional<Offer>();
    case ReplyOutcome::error:
      return Error{reply->message.empty() ? "the check failed" : reply->message};
    case ReplyOutcome::done:
      break;
  }
  return Error{"the update helper answered a check with no check result"};
}

Status UpdateHelper::download_and_install(const Offer& offer) const {
  UpdateRequest request = settings_.request;
  request.operation = HelperOperation::install;
  request.offer = offer;
  auto reply = run(request);
  // A helper that did reply ended by itself, even if a stop was requested meanwhile, so its reply
  // is used and no sweep is started.
  if (!reply && settings_.stop.stop_requested()) {
    // The stop killed the helper: what it had made beside the tree goes now (its lock went with
    // it), in a sweep that the stop does not cut short.
    UpdateHelperSettings sweeping = settings_;
    // The copied token has already fired and would end the sweep too. With an empty one, the
    // sweep's own bound still limits it.
    sweeping.stop = {};
    (void)UpdateHelper(std::move(sweeping)).sweep_debris();
  }
  if (!reply) return Error{reply.error()};
  if (reply->outcome == ReplyOutcome::done) return Ok{};
  if (reply->outcome == ReplyOutcome::error)
    return Error{reply->message.empty() ? "the install failed" : reply->message};
  return Error{"the update helper answered an install with no install result"};
}

Status UpdateHelper::sweep_debris() const {
  UpdateRequest request = settings_.request;
  request.operation = HelperOperation::sweep;
  request.offer.reset();
  auto reply = run(request);
  if (!reply) return Error{reply.error()};
  if (reply->outcome == ReplyOutcome::done) return Ok{};
  if (reply->outcome == ReplyOutcome::error)
    return Error{reply->message.empty() ? "the sweep failed" : reply->message};
  return Error{"the update helper answered a sweep with no sweep result"};
}

}  // namespace brisel::update
