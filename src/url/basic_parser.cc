#include "url/basic_parser.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "url/ascii.h"
#include "url/byte_set.h"
#include "url/host.h"
#include "url/input_cleanup.h"
#include "url/percent_encoding.h"
#include "url/scheme_defaults.h"

namespace brisel::url::detail {
namespace {

constexpr int kEof = -1;

// Where a run of bytes that a state takes as they are (or only percent-encodes) ends.
constexpr ByteSet kAuthorityStops = byte_set("@/?#");
constexpr ByteSet kSpecialAuthorityStops = byte_set("@/?#\\");
constexpr ByteSet kHostStops = byte_set(":/?#[]");
constexpr ByteSet kSpecialHostStops = byte_set(":/?#[]\\");
constexpr ByteSet kPathStops = byte_set("/?#");
constexpr ByteSet kSpecialPathStops = byte_set("/?#\\");
constexpr ByteSet kOpaquePathStops = byte_set("?# ");
constexpr ByteSet kQueryStops = byte_set("#");
constexpr ByteSet kNoStops = byte_set("");

// The basic URL parser's states (https://url.spec.whatwg.org/#concept-basic-url-parser), those it
// enters without a state override. The host state stands for the hostname state too: they share
// their steps when there is no override.
enum class State {
  scheme_start,
  scheme,
  no_scheme,
  special_relative_or_authority,
  path_or_authority,
  relative,
  relative_slash,
  special_authority_slashes,
  special_authority_ignore_slashes,
  authority,
  host,
  port,
  file,
  file_slash,
  file_host,
  path_start,
  path,
  opaque_path,
  query,
  fragment,
};

// The standard's pointer: the index of the code point (here, the byte) the machine is at.
using Pointer = std::ptrdiff_t;

bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}

bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// The path holds one segment that is a normalised drive letter ("/C:").
bool path_is_single_drive_letter(std::string_view path) {
  return path.size() == 3 && path[0] == '/' && is_ascii_alpha(path[1]) && path[2] == ':';
}

// The path's first segment is a normalised drive letter ("/C:" or "/C:/...").
bool path_starts_with_drive_letter(std::string_view path) {
  return path.size() >= 3 && path[0] == '/' && is_ascii_alpha(path[1]) && path[2] == ':' &&
         (path.size() == 3 || path[3] == '/');
}

bool equals_ignoring_case(std::string_view a, std::string_view lower) {
  if (a.size() != lower.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (to_ascii_lower(a[i]) != lower[i]) return false;
  }
  return true;
}

bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignoring_case(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_case(s, ".%2e") || equals_ignoring_case(s, "%2e.") ||
         equals_ignoring_case(s, "%2e%2e");
}

void shorten_path(UrlRecord& url) {
  if (url.scheme == "file" && path_is_single_drive_letter(url.path)) return;
  const std::size_t slash = url.path.rfind('/');
  if (slash != std::string::npos) url.path.resize(slash);
}

class Parser {
 public:
  Parser(std::string_view input, const UrlRecord* base, UrlRecord& url)
      : input_(input), base_(base), url_(url) {}

  // Fills in the record; false when the input is not a URL.
  bool run();

 private:
  // One step of the machine: the steps of `state` for the code point `c` at pointer `p`. Each
  // state's function may move `p` (the loop then advances it by one) and change `state`; it
  // returns false when the input is not a URL. They are forced inline into the loop, as the
  // compiler would not choose to inline them all: `state` then stays a local that it follows from
  // one step to the next, jumping straight to the next state's code. Called out of line, parsing
  // took about a tenth longer.
  [[gnu::always_inline]] inline bool step(int c, Pointer& p, State& state);
  [[gnu::always_inline]] inline bool scheme_start_state(int c, Pointer& p, State& state);
  [[gnu::always_inline]] inline bool scheme_state(int c, Pointer& p, State& state);
  [[gnu::always_inline]] inline bool no_scheme_state(int c, Pointer& p, State& state);
  [[gnu::always_inline]] inline bool special_relative_or_authority_state(int c, Pointer& p,
                                                                         State& state);
  [[gnu::always_inline]] inline bool path_or_authority_state(int c, Pointer& p, State& state);
  [[gnu::always_inline]] inline bool relative_state(int c, Pointer& p, State& state);
  [[gnu::always_inline]] inline bool relative_slash_state(int c, Pointer& p, State& state);
  [[gnu::always_inline]] inline bool special_authority_slashes_state(int c, Pointer& p,
                                                                     State& state);
  [[gnu::always_inline]] inline bool special_authority_ignore_slashes_state(int c, Pointer& p,
                                                                            State& state);
  [[gnu::always_inline]] inline bool authority_state(int c, Pointer& p, State& state);
  [[gnu::always_inline]] inline bool host_state(int c, Pointer& p, State& state);
  [[gnu::always_inline]] inline bool port_state(int c, Pointer& p, State& state);
  [[gnu::always_inline]] inline bool file_state(int c, Pointer& p, State& state);
  [[gnu::always_inline]] inline bool file_slash_state(int c, Pointer& p, State& state);
  [[gnu::always_inline]] inline bool file_host_state(int c, Pointer& p, State& state);
  [[gnu::always_inline]] inline bool path_start_state(int c, Pointer& p, State& state);
  [[gnu::always_inline]] inline bool path_state(int c, Pointer& p, State& state);
  [[gnu::always_inline]] inline bool opaque_path_state(int c, Pointer& p, State& state);
  [[gnu::always_inline]] inline bool query_state(int c, Pointer& p, State& state);
  [[gnu::always_inline]] inline bool fragment_state(int c, Pointer& p, State& state);

  int at(Pointer i) const {
    return i >= 0 && i < size() ? static_cast<unsigned char>(input_[static_cast<std::size_t>(i)])
                                : kEof;
  }
  Pointer size() const { return static_cast<Pointer>(input_.size()); }
  std::string_view from(Pointer i) const {
    return i >= size() ? std::string_view() : input_.substr(static_cast<std::size_t>(i));
  }
  bool special_backslash(int c) const { return url_.special && c == '\\'; }

  void set_scheme(std::string scheme) {
    url_.special = is_special_scheme(scheme);
    url_.scheme = std::move(scheme);
  }
  void copy_authority_from_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }
  bool set_port_from_buffer() {
    std::uint32_t value = 0;
    for (char d : buffer_) {
      value = value * 10 + static_cast<std::uint32_t>(d - '0');
      if (value > 65535) return false;
    }
    const auto port = static_cast<std::uint16_t>(value);
    if (default_port(url_.scheme) == port) {
      url_.port.reset();
    } else {
      url_.port = port;
    }
    return true;
  }
  // The byte at `p` and those after it up to (not including) the next byte of `stops`, or to
  // the end; leaves `p` on the last byte taken. Taking such a run at once gives the same result
  // as taking its bytes one at a time, without a trip through the state machine for each.
  std::string_view run_until(Pointer& p, const ByteSet& stops) const {
    const auto start = static_cast<std::size_t>(p);
    std::size_t end = start + 1;
    while (end < input_.size() && !contains(stops, input_[end])) ++end;
    p = static_cast<Pointer>(end) - 1;
    return input_.substr(start, end - start);
  }
  // On '?' or '#': starts an empty query or fragment and moves to its state.
  bool start_query_or_fragment(int c, State& state) {
    if (c == '?') {
      url_.query.emplace();
      state = State::query;
      return true;
    }
    if (c == '#') {
      url_.fragment.emplace();
      state = State::fragment;
      return true;
    }
    return false;
  }
  void append_userinfo(std::string_view raw) {
    for (char c : raw) {
      if (c == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      append_percent_encoded(password_token_seen_ ? url_.password : url_.username, c,
                             EncodeSet::userinfo);
    }
  }

  std::string_view input_;
  const UrlRecord* base_;
  UrlRecord& url_;
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

bool Parser::run() {
  State state = State::scheme_start;
  const Pointer n = size();
  for (Pointer p = 0;; ++p) {
    if (!step(at(p), p, state)) return false;
    if (p >= n) return true;
  }
}

bool Parser::step(int c, Pointer& p, State& state) {
  switch (state) {
    case State::scheme_start:
      return scheme_start_state(c, p, state);
    case State::scheme:
      return scheme_state(c, p, state);
    case State::no_scheme:
      return no_scheme_state(c, p, state);
    case State::special_relative_or_authority:
      return special_relative_or_authority_state(c, p, state);
    case State::path_or_authority:
      return path_or_authority_state(c, p, state);
    case State::relative:
      return relative_state(c, p, state);
    case State::relative_slash:
      return relative_slash_state(c, p, state);
    case State::special_authority_slashes:
      return special_authority_slashes_state(c, p, state);
    case State::special_authority_ignore_slashes:
      return special_authority_ignore_slashes_state(c, p, state);
    case State::authority:
      return authority_state(c, p, state);
    case State::host:
      return host_state(c, p, state);
    case State::port:
      return port_state(c, p, state);
    case State::file:
      return file_state(c, p, state);
    case State::file_slash:
      return file_slash_state(c, p, state);
    case State::file_host:
      return file_host_state(c, p, state);
    case State::path_start:
      return path_start_state(c, p, state);
    case State::path:
      return path_state(c, p, state);
    case State::opaque_path:
      return opaque_path_state(c, p, state);
    case State::query:
      return query_state(c, p, state);
    case State::fragment:
      return fragment_state(c, p, state);
  }
  return false;
}

// scheme start state: https://url.spec.whatwg.org/#scheme-start-state
bool Parser::scheme_start_state(int c, Pointer& p, State& state) {
  if (is_ascii_alpha(c)) {
    buffer_ += to_ascii_lower(static_cast<char>(c));
    state = State::scheme;
  } else {
    state = State::no_scheme;
    --p;
  }
  return true;
}

// scheme state: https://url.spec.whatwg.org/#scheme-state
bool Parser::scheme_state(int c, Pointer& p, State& state) {
  if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
    buffer_ += to_ascii_lower(static_cast<char>(c));
  } else if (c == ':') {
    set_scheme(std::move(buffer_));
    buffer_.clear();
    if (url_.scheme == "file") {
      state = State::file;
    } else if (url_.special && base_ != nullptr && base_->scheme == url_.scheme) {
      state = State::special_relative_or_authority;
    } else if (url_.special) {
      state = State::special_authority_slashes;
    } else if (at(p + 1) == '/') {
      state = State::path_or_authority;
      ++p;
    } else {
      url_.opaque_path = true;
      state = State::opaque_path;
    }
  } else {
    // No scheme after all: start over from the first byte.
    buffer_.clear();
    state = State::no_scheme;
    p = -1;
  }
  return true;
}

// no scheme state: https://url.spec.whatwg.org/#no-scheme-state
bool Parser::no_scheme_state(int c, Pointer& p, State& state) {
  if (base_ == nullptr || (base_->opaque_path && c != '#')) return false;
  if (base_->opaque_path) {
    set_scheme(base_->scheme);
    url_.path = base_->path;
    url_.opaque_path = true;
    url_.query = base_->query;
    url_.fragment.emplace();
    state = State::fragment;
  } else if (base_->scheme != "file") {
    state = State::relative;
    --p;
  } else {
    state = State::file;
    --p;
  }
  return true;
}

// special relative or authority state:
// https://url.spec.whatwg.org/#special-relative-or-authority-state
bool Parser::special_relative_or_authority_state(int c, Pointer& p, State& state) {
  if (c == '/' && at(p + 1) == '/') {
    state = State::special_authority_ignore_slashes;
    ++p;
  } else {
    state = State::relative;
    --p;
  }
  return true;
}

// path or authority state: https://url.spec.whatwg.org/#path-or-authority-state
bool Parser::path_or_authority_state(int c, Pointer& p, State& state) {
  if (c == '/') {
    state = State::authority;
  } else {
    state = State::path;
    --p;
  }
  return true;
}

// relative state: https://url.spec.whatwg.org/#relative-state
bool Parser::relative_state(int c, Pointer& p, State& state) {
  set_scheme(base_->scheme);
  if (c == '/' || special_backslash(c)) {
    state = State::relative_slash;
  } else {
    copy_authority_from_base();
    url_.path = base_->path;
    url_.query = base_->query;
    if (!start_query_or_fragment(c, state) && c != kEof) {
      url_.query.reset();
      shorten_path(url_);
      state = State::path;
      --p;
    }
  }
  return true;
}

// relative slash state: https://url.spec.whatwg.org/#relative-slash-state
bool Parser::relative_slash_state(int c, Pointer& p, State& state) {
  if (url_.special && (c == '/' || c == '\\')) {
    state = State::special_authority_ignore_slashes;
  } else if (c == '/') {
    state = State::authority;
  } else {
    copy_authority_from_base();
    state = State::path;
    --p;
  }
  return true;
}

// special authority slashes state: https://url.spec.whatwg.org/#special-authority-slashes-state
bool Parser::special_authority_slashes_state(int c, Pointer& p, State& state) {
  if (c == '/' && at(p + 1) == '/') {
    ++p;
  } else {
    --p;
  }
  state = State::special_authority_ignore_slashes;
  return true;
}

// special authority ignore slashes state:
// https://url.spec.whatwg.org/#special-authority-ignore-slashes-state
bool Parser::special_authority_ignore_slashes_state(int c, Pointer& p, State& state) {
  if (c != '/' && c != '\\') {
    state = State::authority;
    --p;
  }
  return true;
}

// authority state: https://url.spec.whatwg.org/#authority-state
bool Parser::authority_state(int c, Pointer& p, State& state) {
  if (c == '@') {
    if (at_sign_seen_) buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    append_userinfo(buffer_);
    buffer_.clear();
  } else if (c == kEof || c == '/' || c == '?' || c == '#' || special_backslash(c)) {
    if (at_sign_seen_ && buffer_.empty()) return false;
    // The buffer holds the host: go back to its start and read it again in the host state.
    p -= static_cast<Pointer>(buffer_.size()) + 1;
    buffer_.clear();
    state = State::host;
  } else {
    buffer_.append(run_until(p, url_.special ? kSpecialAuthorityStops : kAuthorityStops));
  }
  return true;
}

// host state (its steps are the hostname state's too): https://url.spec.whatwg.org/#host-state
bool Parser::host_state(int c, Pointer& p, State& state) {
  if (c == ':' && !inside_brackets_) {
    if (buffer_.empty()) return false;
    auto host = parse_host(buffer_, !url_.special);
    if (!host) return false;
    url_.host = std::move(*host);
    buffer_.clear();
    state = State::port;
  } else if (c == kEof || c == '/' || c == '?' || c == '#' || special_backslash(c)) {
    --p;
    if (url_.special && buffer_.empty()) return false;
    auto host = parse_host(buffer_, !url_.special);
    if (!host) return false;
    url_.host = std::move(*host);
    buffer_.clear();
    state = State::path_start;
  } else {
    if (c == '[') inside_brackets_ = true;
    if (c == ']') inside_brackets_ = false;
    if (c == '[' || c == ']') {
      buffer_ += static_cast<char>(c);
    } else {
      buffer_.append(run_until(p, url_.special ? kSpecialHostStops : kHostStops));
    }
  }
  return true;
}

// port state: https://url.spec.whatwg.org/#port-state
bool Parser::port_state(int c, Pointer& p, State& state) {
  if (is_ascii_digit(c)) {
    buffer_ += static_cast<char>(c);
  } else if (c == kEof || c == '/' || c == '?' || c == '#' || special_backslash(c)) {
    if (!buffer_.empty()) {
      if (!set_port_from_buffer()) return false;
      buffer_.clear();
    }
    state = State::path_start;
    --p;
  } else {
    return false;
  }
  return true;
}

// file state: https://url.spec.whatwg.org/#file-state
bool Parser::file_state(int c, Pointer& p, State& state) {
  set_scheme("file");
  url_.host.emplace();
  if (c == '/' || c == '\\') {
    state = State::file_slash;
  } else if (base_ != nullptr && base_->scheme == "file") {
    url_.host = base_->host;
    url_.path = base_->path;
    url_.query = base_->query;
    if (!start_query_or_fragment(c, state) && c != kEof) {
      url_.query.reset();
      if (!starts_with_windows_drive_letter(from(p))) {
        shorten_path(url_);
      } else {
        url_.path.clear();
      }
      state = State::path;
      --p;
    }
  } else {
    state = State::path;
    --p;
  }
  return true;
}

// file slash state: https://url.spec.whatwg.org/#file-slash-state
bool Parser::file_slash_state(int c, Pointer& p, State& state) {
  if (c == '/' || c == '\\') {
    state = State::file_host;
  } else {
    if (base_ != nullptr && base_->scheme == "file") {
      url_.host = base_->host;
      if (!starts_with_windows_drive_letter(from(p)) &&
          path_starts_with_drive_letter(base_->path)) {
        url_.path.append(std::string_view(base_->path).substr(0, 3));
      }
    }
    state = State::path;
    --p;
  }
  return true;
}

// file host state: https://url.spec.whatwg.org/#file-host-state
bool Parser::file_host_state(int c, Pointer& p, State& state) {
  if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
    --p;
    if (is_windows_drive_letter(buffer_)) {
      // The drive letter stays in the buffer and becomes the path's first segment.
      state = State::path;
    } else if (buffer_.empty()) {
      url_.host.emplace();
      state = State::path_start;
    } else {
      auto host = parse_host(buffer_, !url_.special);
      if (!host) return false;
      if (*host == "localhost") host->clear();
      url_.host = std::move(*host);
      buffer_.clear();
      state = State::path_start;
    }
  } else {
    buffer_ += static_cast<char>(c);
  }
  return true;
}

// path start state: https://url.spec.whatwg.org/#path-start-state
bool Parser::path_start_state(int c, Pointer& p, State& state) {
  if (url_.special) {
    state = State::path;
    if (c != '/' && c != '\\') --p;
  } else if (!start_query_or_fragment(c, state) && c != kEof) {
    state = State::path;
    if (c != '/') --p;
  }
  return true;
}

// path state: https://url.spec.whatwg.org/#path-state
bool Parser::path_state(int c, Pointer& p, State& state) {
  if (c == kEof || c == '/' || special_backslash(c) || c == '?' || c == '#') {
    const bool slash = c == '/' || special_backslash(c);
    if (is_double_dot_segment(buffer_)) {
      shorten_path(url_);
      if (!slash) url_.path += '/';
    } else if (is_single_dot_segment(buffer_)) {
      if (!slash) url_.path += '/';
    } else {
      if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) {
        buffer_[1] = ':';
      }
      url_.path += '/';
      url_.path += buffer_;
    }
    buffer_.clear();
    start_query_or_fragment(c, state);
  } else {
    append_percent_encoded(buffer_, run_until(p, url_.special ? kSpecialPathStops : kPathStops),
                           EncodeSet::path);
  }
  return true;
}

// opaque path state: https://url.spec.whatwg.org/#cannot-be-a-base-url-path-state
bool Parser::opaque_path_state(int c, Pointer& p, State& state) {
  if (start_query_or_fragment(c, state)) {
    // The path ends here.
  } else if (c == ' ') {
    // A space just before the query or fragment is encoded so that it cannot end the path.
    const int next = at(p + 1);
    url_.path += (next == '?' || next == '#') ? "%20" : " ";
  } else if (c != kEof) {
    append_percent_encoded(url_.path, run_until(p, kOpaquePathStops), EncodeSet::c0_control);
  }
  return true;
}

// query state: https://url.spec.whatwg.org/#query-state
bool Parser::query_state(int c, Pointer& p, State& state) {
  if (c == '#') {
    url_.fragment.emplace();
    state = State::fragment;
  } else if (c != kEof) {
    append_percent_encoded(*url_.query, run_until(p, kQueryStops),
                           url_.special ? EncodeSet::special_query : EncodeSet::query);
  }
  return true;
}

// fragment state: https://url.spec.whatwg.org/#fragment-state
bool Parser::fragment_state(int c, Pointer& p, State& /*state*/) {
  if (c != kEof) {
    append_percent_encoded(*url_.fragment, run_until(p, kNoStops), EncodeSet::fragment);
  }
  return true;
}

}  // namespace

bool parse_url_record(std::string_view input, const UrlRecord* base, UrlRecord& url) {
  std::string storage;
  return Parser(clean_input(input, storage), base, url).run();
}

}  // namespace brisel::url::detail
