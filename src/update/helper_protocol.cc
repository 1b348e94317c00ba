/*
 * Turns an update request into command-line arguments and back, and a helper reply into lines of
 * text and back. Each writer has a strict reader: an option or line key that only the writer knows
 * makes the reader refuse the whole input, so both sides change together. Two name tables serve
 * both directions, which keeps the words for operations and outcomes the same. The readers stop at
 * the first problem with an Error, and check what depends on several options or lines only after
 * the last one. Nothing is kept between calls.
 */
#include "update/helper_protocol.h"

#include <array>
#include <charconv>
#include <utility>

namespace brisel::update {
namespace {

// The size must equal the number of entries: a larger one would append a zeroed pair, and
// operation_named would then take an empty text for check.
constexpr std::array<std::pair<HelperOperation, std::string_view>, 4> kOperations{{
    {HelperOperation::check, "check"},
    {HelperOperation::install, "install"},
    {HelperOperation::sweep, "sweep"},
    {HelperOperation::probe, "probe"},
}};

std::string_view operation_name(HelperOperation operation) {
  for (const auto& [value, name] : kOperations) {
    if (value == operation) return name;
  }
  // Reached only by a value that has no entry in the table.
  return "check";
}

std::optional<HelperOperation> operation_named(std::string_view text) {
  for (const auto& [value, name] : kOperations) {
    if (name == text) return value;
  }
  return std::nullopt;
}

constexpr std::array<std::pair<ReplyOutcome, std::string_view>, 4> kOutcomes{{
    {ReplyOutcome::offer, "offer"},
    {ReplyOutcome::none, "none"},
    {ReplyOutcome::done, "done"},
    {ReplyOutcome::error, "error"},
}};

bool is_control(char c) {
  // Where char is signed, bytes from 0x80 up are negative and would compare below 0x20; without
  // the conversion, UTF-8 text would count as control characters.
  auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7f;
}

// Puts one space in place of each control character, so the length stays the same. A newline left
// in a value would end its line early, and parse_reply would take the rest for another key.
std::string clean(std::string_view value) {
  std::string out(value);
  for (char& c : out) {
    if (is_control(c)) c = ' ';
  }
  return out;
}

Result<long> whole_number(std::string_view text) {
  long value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character that doesn't fit, so "12s" yields 12 without an error
  // and only the end check refuses it. Empty and overflowing texts set the error; a minus sign is
  // parsed, hence the test for negative values.
  if (error != std::errc() || end != text.data() + text.size() || value < 0)
    return Error{"not a whole number: " + std::string(text)};
  return value;
}

}  // namespace

// Puts the operation first and then strict option and value pairs, the layout
// parse_helper_arguments steps through two at a time.
std::vector<std::string> helper_arguments(const UpdateRequest& request) {
  std::vector<std::string> args{std::string(operation_name(request.operation))};
  auto add = [&args](std::string_view option, std::string value) {
    args.emplace_back(option);
    args.push_back(std::move(value));
  };
  add("--endpoint", request.endpoint);
  add("--public-key", request.public_key_base64);
  add("--running-version", request.running_version);
  add("--platform", request.platform_key);
  add("--install-dir", request.install_dir.string());
  add("--executable", request.executable_name);
  if (request.ca_file) add("--ca-file", request.ca_file->string());
  // Leaves out a bound of 0 or less; the reader's field then stays at 0, which keeps the default.
  auto bound = [&add](std::string_view option, long value) {
    if (value > 0) add(option, std::to_string(value));
  };
  bound("--connect-timeout", request.connect_timeout_seconds);
  bound("--low-speed-bytes", request.low_speed_bytes);
  bound("--low-speed-seconds", request.low_speed_seconds);
  bound("--manifest-deadline", request.manifest_deadline_seconds);
  if (request.offer) {
    add("--offer-version", request.offer->version);
    add("--offer-url", request.offer->url);
    add("--offer-signature", request.offer->signature);
  }
  if (request.operation == HelperOperation::probe) {
    add("--probe-mode", std::string(operation_name(request.probe_mode)));
    if (!request.staging.empty()) add("--staging", request.staging.string());
    if (request.try_write) add("--try-write", request.try_write->string());
    if (request.try_read) add("--try-read", request.try_read->string());
    if (request.try_connect) add("--try-connect", std::to_string(*request.try_connect));
  }
  return args;
}

Result<UpdateRequest> parse_helper_arguments(const std::vector<std::string>& args) {
  if (args.empty()) return Error{"no operation"};
  auto operation = operation_named(args[0]);
  if (!operation) return Error{"unknown operation: " + args[0]};
  UpdateRequest request;
  request.operation = *operation;
  std::vector<std::string_view> seen;
  Offer offer;
  int offer_parts = 0;
  // Options sit at odd indexes and their values right after them, so a value that looks like an
  // option is still taken as a value.
  for (std::size_t i = 1; i < args.size(); i += 2) {
    std::string_view option = args[i];
    if (i + 1 >= args.size()) return Error{"no value for " + args[i]};
    const std::string& value = args[i + 1];
    for (std::string_view earlier : seen) {
      if (earlier == option) return Error{"given twice: " + args[i]};
    }
    seen.push_back(option);
    // Writes the field only after the whole text has parsed; a refused number leaves it unchanged.
    auto bound = [&value](long& field) -> Status {
      auto number = whole_number(value);
      if (!number) return Error{number.error()};
      field = *number;
      return Ok{};
    };
    Status read = Ok{};
    if (option == "--endpoint") {
      request.endpoint = value;
    } else if (option == "--public-key") {
      request.public_key_base64 = value;
    } else if (option == "--running-version") {
      request.running_version = value;
    } else if (option == "--platform") {
      request.platform_key = value;
    } else if (option == "--install-dir") {
      request.install_dir = value;
    } else if (option == "--executable") {
      request.executable_name = value;
    } else if (option == "--ca-file") {
      request.ca_file = value;
    } else if (option == "--connect-timeout") {
      read = bound(request.connect_timeout_seconds);
    } else if (option == "--low-speed-bytes") {
      read = bound(request.low_speed_bytes);
    } else if (option == "--low-speed-seconds") {
      read = bound(request.low_speed_seconds);
    } else if (option == "--manifest-deadline") {
      read = bound(request.manifest_deadline_seconds);
    } else if (option == "--offer-version") {
      offer.version = value;
      ++offer_parts;
    } else if (option == "--offer-url") {
      offer.url = value;
      ++offer_parts;
    } else if (option == "--offer-signature") {
      offer.signature = value;
      ++offer_parts;
    } else if (option == "--probe-mode") {
      auto mode = operation_named(value);
      // A probe borrows the confinement of another operation, so probe can't be its own mode.
      if (!mode || *mode == HelperOperation::probe) return Error{"unknown probe mode: " + value};
      request.probe_mode = *mode;
    } else if (option == "--staging") {
      request.staging = value;
    } else if (option == "--try-write") {
      request.try_write = value;
    } else if (option == "--try-read") {
      request.try_read = value;
    } else if (option == "--try-connect") {
      long port = 0;
      read = bound(port);
      // The range is checked while the number is still a long: cast first, 65537 would wrap to
      // port 1.
      if (read && (port < 1 || port > 65535)) read = Error{"not a port: " + value};
      if (read) request.try_connect = static_cast<std::uint16_t>(port);
    } else {
      return Error{"unknown option: " + args[i]};
    }
    // Puts the option before the reason, as in "--low-speed-bytes: not a whole number: 5k".
    if (!read) return Error{args[i] + ": " + read.error()};
  }
  // Counting is enough because repeated options were refused above: three increments mean three
  // different parts.
  if (offer_parts == 3) {
    request.offer = std::move(offer);
  } else if (offer_parts != 0) {
    return Error{"an offer needs its version, address and signature"};
  }
  if (request.operation == HelperOperation::install && !request.offer)
    return Error{"an install needs an offer"};
  return request;
}

std::string format_reply(const HelperReply& reply) {
  // Builds the whole text, with or without the message, so that an oversized reply can be built
  // again from the start.
  auto lines = [&reply](bool with_message) {
    std::string text(kReplyHeader);
    text += '\n';
    auto line = [&text](std::string_view key, std::string_view value) {
      text += key;
      text += ' ';
      text += clean(value);
      text += '\n';
    };
    for (const auto& [value, name] : kOutcomes) {
      if (value == reply.outcome) line("outcome", name);
    }
    if (reply.outcome == ReplyOutcome::offer && reply.offer) {
      line("version", reply.offer->version);
      line("url", reply.offer->url);
      line("signature", reply.offer->signature);
    }
    if (with_message && !reply.message.empty()) line("message", reply.message);
    if (!reply.confinement.empty()) line("confinement", reply.confinement);
    if (!reply.write.empty()) line("write", reply.write);
    if (!reply.read.empty()) line("read", reply.read);
    if (!reply.connect.empty()) line("connect", reply.connect);
    return text;
  };
  std::string text = lines(true);
  // The message is the part given up; the outcome line stays, so an error still reads as an error.
  if (text.size() > kMaxReplyBytes) text = lines(false);
  return text;
}

Result<HelperReply> parse_reply(std::string_view text) {
  if (text.size() > kMaxReplyBytes) return Error{"helper reply too long"};
  // The closing newline shows that the last line arrived whole. It is removed next, since the loop
  // would otherwise find an empty line after it and refuse the reply.
  if (text.empty() || text.back() != '\n') return Error{"helper reply incomplete"};
  text.remove_suffix(1);
  HelperReply reply;
  std::optional<ReplyOutcome> outcome;
  std::optional<std::string> version, url, signature, message, confinement, write, read, connect;
  bool header = true;
  while (true) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    for (char c : line) {
      if (is_control(c)) return Error{"helper reply holds a control character"};
    }
    if (header) {
      if (line != kReplyHeader) return Error{"helper reply has no header"};
      header = false;
    } else {
      std::size_t space = line.find(' ');
      if (space == std::string_view::npos) return Error{"helper reply line without a value"};
      // Only the first space separates, so values may hold spaces: "confinement landlock 6: files"
      // gives the key "confinement" and the value "landlock 6: files".
      std::string_view key = line.substr(0, space);
      std::string value(line.substr(space + 1));
      if (key == "outcome") {
        if (outcome) return Error{"helper reply: outcome twice"};
        for (const auto& [o, name] : kOutcomes) {
          if (name == value) outcome = o;
        }
        if (!outcome) return Error{"helper reply: unknown outcome"};
      } else {
        // Picks the variable that the key fills, so one check for repeats covers all these keys.
        // Being optional, a variable set to an empty value still counts as given.
        std::optional<std::string>* field = key == "version"       ? &version
                                            : key == "url"         ? &url
                                            : key == "signature"   ? &signature
                                            : key == "message"     ? &message
                                            : key == "confinement" ? &confinement
                                            : key == "write"       ? &write
                                            : key == "read"        ? &read
                                            : key == "connect"     ? &connect
                                                                   : nullptr;
        if (field == nullptr) return Error{"helper reply: unknown line"};
        if (field->has_value()) return Error{"helper reply: a line twice"};
        *field = std::move(value);
      }
    }
    // Must come before the next step: npos + 1 wraps to 0, which would remove nothing and read the
    // last line again.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  if (!outcome) return Error{"helper reply without an outcome"};
  reply.outcome = *outcome;
  // Lines after the header may come in any order, so whether the offer lines fit the outcome can
  // be judged only here.
  const bool offered = version || url || signature;
  if (reply.outcome == ReplyOutcome::offer) {
    if (!version || !url || !signature || version->empty() || url->empty() || signature->empty())
      return Error{"helper reply: an offer without its version, address or signature"};
    reply.offer = Offer{std::move(*version), std::move(*url), std::move(*signature)};
  } else if (offered) {
    return Error{"helper reply: offer lines without an offer"};
  }
  // An absent line becomes an empty string, the same state for which format_reply writes no line.
  reply.message = message.value_or("");
  reply.confinement = confinement.value_or("");
  reply.write = write.value_or("");
  reply.read = read.value_or("");
  reply.connect = connect.value_or("");
  return reply;
}

}  // namespace brisel::update
