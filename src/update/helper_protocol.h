#pragma once
// What the program and its update helper (brisel-update) say to each other. The program runs the
// helper once per check, install or sweep with the request on its command line; the helper
// answers with one small reply on standard output and its exit status (0 for every outcome but
// "error", 1 for "error").
//
// The reply, line by line ('\n' after every line, at most kMaxReplyBytes in all):
//   brisel-update 1
//   outcome offer|none|done|error
//   version <text>     } an offer only: the offered version exactly as the manifest gives it,
//   url <text>         } the package address
//   signature <text>   } and the base64 text of its signature
//   message <text>     what went wrong (an error; optional)
//   confinement <text> how far the helper could confine itself (optional)
//   write <text>, read <text>, connect <text>  the outcome of a confinement probe (optional)
// No other line, no line twice, no control character in a value.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace brisel::update {

// An offer: a manifest version newer than the running one, with this platform's package.
struct Offer {
  std::string version;  // exactly as the manifest gives it
  std::string url;
  std::string signature;  // base64 text of the .minisig file
};

enum class HelperOperation {
  check,    // fetch the manifest: an offer, none, or an error
  install,  // download, verify and swap in the offer's package
  sweep,    // remove what interrupted installs left beside the tree
  probe,    // confine itself as for `probe_mode`, then try `try_write` and `try_read`
};

// Everything the helper is told: the update settings and, for an install, the offer.
struct UpdateRequest {
  HelperOperation operation = HelperOperation::check;
  std::string endpoint;                          // the manifest's address; https only
  std::string public_key_base64;                 // base64 text of a minisign public key file
  std::string running_version;                   // a semantic version
  std::string platform_key;                      // e.g. "linux-x86_64"
  std::filesystem::path install_dir;             // the installed tree
  std::string executable_name;                   // the executable inside it
  std::optional<std::filesystem::path> ca_file;  // trust anchors instead of the system's
  // Transfer bounds (https_fetch.h says what each means); 0 keeps the helper's default.
  long connect_timeout_seconds = 0;
  long low_speed_bytes = 0;
  long low_speed_seconds = 0;
  long manifest_deadline_seconds = 0;
  std::optional<Offer> offer;  // install only
  // probe only
  HelperOperation probe_mode = HelperOperation::check;
  std::filesystem::path staging;  // the probe's stand-in for an install's staging folder
  std::optional<std::filesystem::path> try_write;
  std::optional<std::filesystem::path> try_read;
  std::optional<std::uint16_t> try_connect;  // a TCP port on 127.0.0.1
};

// The helper's command line (what follows the program name) for a request, and back. Reading
// refuses an unknown operation or option, an option given twice or without its value, a bound
// that is not a whole number, and an install without its offer.
std::vector<std::string> helper_arguments(const UpdateRequest& request);
Result<UpdateRequest> parse_helper_arguments(const std::vector<std::string>& args);

inline constexpr std::size_t kMaxReplyBytes = 64 * 1024;
inline constexpr std::string_view kReplyHeader = "brisel-update 1";

enum class ReplyOutcome { offer, none, done, error };

struct HelperReply {
  ReplyOutcome outcome = ReplyOutcome::error;
  std::optional<Offer> offer;  // exactly when the outcome is offer
  std::string message;
  std::string confinement;
  std::string write;
  std::string read;
  std::string connect;
};

// The reply's text. Control characters in a value are replaced by spaces, and a reply over
// kMaxReplyBytes loses its message first, so what the helper writes always reads back.
std::string format_reply(const HelperReply& reply);

// Reads a reply; an error for anything that is not exactly the format above.
Result<HelperReply> parse_reply(std::string_view text);

}  // namespace brisel::update
