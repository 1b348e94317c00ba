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

enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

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
  int at(std::ptrdiff_t i) const {
    return i >= 0 && i < size() ? static_cast<unsigned char>(input_[static_cast<std::size_t>(i)])
                                : kEof;
  }
  std::ptrdiff_t size() const { return static_cast<std::ptrdiff_t>(input_.size()); }
  std::string_view from(std::ptrdiff_t i) const {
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
  std::string_view run_until(std::ptrdiff_t& p, const ByteSet& stops) const {
    const auto start = static_cast<std::size_t>(p);
    std::size_t end = start + 1;
    while (end < input_.size() && !contains(stops, input_[end])) ++end;
    p = static_cast<std::ptrdiff_t>(end) - 1;
    return input_.substr(start, end - start);
  }
  // On '?' or '#': starts an empty query or fragment and moves to its state.
  bool start_query_or_fragment(int c, State& state) {
    if (c == '?') {
      url_.query.emplace();
      state = State::kQuery;
      return true;
    }
    if (c == '#') {
      url_.fragment.emplace();
      state = State::kFragment;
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
                             EncodeSet::kUserinfo);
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
  State state = State::kSchemeStart;
  const std::ptrdiff_t n = size();
  for (std::ptrdiff_t p = 0;; ++p) {
    const int c = at(p);
    switch (state) {
      case State::kSchemeStart:
        if (is_ascii_alpha(c)) {
          buffer_ += to_ascii_lower(static_cast<char>(c));
          state = State::kScheme;
        } else {
          state = State::kNoScheme;
          --p;
        }
        break;

      case State::kScheme:
        if (is_ascii_alphanumeric(c) || c == '+' || c == '-' || c == '.') {
          buffer_ += to_ascii_lower(static_cast<char>(c));
        } else if (c == ':') {
          set_scheme(std::move(buffer_));
          buffer_.clear();
          if (url_.scheme == "file") {
            state = State::kFile;
          } else if (url_.special && base_ != nullptr && base_->scheme == url_.scheme) {
            state = State::kSpecialRelativeOrAuthority;
          } else if (url_.special) {
            state = State::kSpecialAuthoritySlashes;
          } else if (at(p + 1) == '/') {
            state = State::kPathOrAuthority;
            ++p;
          } else {
            url_.opaque_path = true;
            state = State::kOpaquePath;
          }
        } else {
          buffer_.clear();
          state = State::kNoScheme;
          p = -1;
        }
        break;

      case State::kNoScheme:
        if (base_ == nullptr || (base_->opaque_path && c != '#')) return false;
        if (base_->opaque_path) {
          set_scheme(base_->scheme);
          url_.path = base_->path;
          url_.opaque_path = true;
          url_.query = base_->query;
          url_.fragment.emplace();
          state = State::kFragment;
        } else if (base_->scheme != "file") {
          state = State::kRelative;
          --p;
        } else {
          state = State::kFile;
          --p;
        }
        break;

      case State::kSpecialRelativeOrAuthority:
        if (c == '/' && at(p + 1) == '/') {
          state = State::kSpecialAuthorityIgnoreSlashes;
          ++p;
        } else {
          state = State::kRelative;
          --p;
        }
        break;

      case State::kPathOrAuthority:
        if (c == '/') {
          state = State::kAuthority;
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kRelative:
        set_scheme(base_->scheme);
        if (c == '/' || special_backslash(c)) {
          state = State::kRelativeSlash;
        } else {
          copy_authority_from_base();
          url_.path = base_->path;
          url_.query = base_->query;
          if (!start_query_or_fragment(c, state) && c != kEof) {
            url_.query.reset();
            shorten_path(url_);
            state = State::kPath;
            --p;
          }
        }
        break;

      case State::kRelativeSlash:
        if (url_.special && (c == '/' || c == '\\')) {
          state = State::kSpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
          state = State::kAuthority;
        } else {
          copy_authority_from_base();
          state = State::kPath;
          --p;
        }
        break;

      case State::kSpecialAuthoritySlashes:
        if (c == '/' && at(p + 1) == '/') {
          ++p;
        } else {
          --p;
        }
        state = State::kSpecialAuthorityIgnoreSlashes;
        break;

      case State::kSpecialAuthorityIgnoreSlashes:
        if (c != '/' && c != '\\') {
          state = State::kAuthority;
          --p;
        }
        break;

      case State::kAuthority:
        if (c == '@') {
          if (at_sign_seen_) buffer_.insert(0, "%40");
          at_sign_seen_ = true;
          append_userinfo(buffer_);
          buffer_.clear();
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || special_backslash(c)) {
          if (at_sign_seen_ && buffer_.empty()) return false;
          p -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
          buffer_.clear();
          state = State::kHost;
        } else {
          buffer_.append(run_until(p, url_.special ? kSpecialAuthorityStops : kAuthorityStops));
        }
        break;

      case State::kHost:
        if (c == ':' && !inside_brackets_) {
          if (buffer_.empty()) return false;
          auto host = parse_host(buffer_, !url_.special);
          if (!host) return false;
          url_.host = std::move(*host);
          buffer_.clear();
          state = State::kPort;
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || special_backslash(c)) {
          --p;
          if (url_.special && buffer_.empty()) return false;
          auto host = parse_host(buffer_, !url_.special);
          if (!host) return false;
          url_.host = std::move(*host);
          buffer_.clear();
          state = State::kPathStart;
        } else {
          if (c == '[') inside_brackets_ = true;
          if (c == ']') inside_brackets_ = false;
          if (c == '[' || c == ']') {
            buffer_ += static_cast<char>(c);
          } else {
            buffer_.append(run_until(p, url_.special ? kSpecialHostStops : kHostStops));
          }
        }
        break;

      case State::kPort:
        if (is_ascii_digit(c)) {
          buffer_ += static_cast<char>(c);
        } else if (c == kEof || c == '/' || c == '?' || c == '#' || special_backslash(c)) {
          if (!buffer_.empty()) {
            if (!set_port_from_buffer()) return false;
            buffer_.clear();
          }
          state = State::kPathStart;
          --p;
        } else {
          return false;
        }
        break;

      case State::kFile:
        set_scheme("file");
        url_.host.emplace();
        if (c == '/' || c == '\\') {
          state = State::kFileSlash;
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
            state = State::kPath;
            --p;
          }
        } else {
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileSlash:
        if (c == '/' || c == '\\') {
          state = State::kFileHost;
        } else {
          if (base_ != nullptr && base_->scheme == "file") {
            url_.host = base_->host;
            if (!starts_with_windows_drive_letter(from(p)) &&
                path_starts_with_drive_letter(base_->path)) {
              url_.path.append(std::string_view(base_->path).substr(0, 3));
            }
          }
          state = State::kPath;
          --p;
        }
        break;

      case State::kFileHost:
        if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
          --p;
          if (is_windows_drive_letter(buffer_)) {
            // The drive letter stays in the buffer and becomes the path's first segment.
            state = State::kPath;
          } else if (buffer_.empty()) {
            url_.host.emplace();
            state = State::kPathStart;
          } else {
            auto host = parse_host(buffer_, !url_.special);
            if (!host) return false;
            if (*host == "localhost") host->clear();
            url_.host = std::move(*host);
            buffer_.clear();
            state = State::kPathStart;
          }
        } else {
          buffer_ += static_cast<char>(c);
        }
        break;

      case State::kPathStart:
        if (url_.special) {
          state = State::kPath;
          if (c != '/' && c != '\\') --p;
        } else if (!start_query_or_fragment(c, state) && c != kEof) {
          state = State::kPath;
          if (c != '/') --p;
        }
        break;

      case State::kPath:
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
          append_percent_encoded(buffer_,
                                 run_until(p, url_.special ? kSpecialPathStops : kPathStops),
                                 EncodeSet::kPath);
        }
        break;

      case State::kOpaquePath:
        if (start_query_or_fragment(c, state)) {
          // The path ends here.
        } else if (c == ' ') {
          // A space just before the query or fragment is encoded so that it cannot end the path.
          const int next = at(p + 1);
          url_.path += (next == '?' || next == '#') ? "%20" : " ";
        } else if (c != kEof) {
          append_percent_encoded(url_.path, run_until(p, kOpaquePathStops), EncodeSet::kC0Control);
        }
        break;

      case State::kQuery:
        if (c == '#') {
          url_.fragment.emplace();
          state = State::kFragment;
        } else if (c != kEof) {
          append_percent_encoded(*url_.query, run_until(p, kQueryStops),
                                 url_.special ? EncodeSet::kSpecialQuery : EncodeSet::kQuery);
        }
        break;

      case State::kFragment:
        if (c != kEof)
          append_percent_encoded(*url_.fragment, run_until(p, kNoStops), EncodeSet::kFragment);
        break;
    }
    if (p >= n) break;
  }
  return true;
}

}  // namespace

bool parse_url_record(std::string_view input, const UrlRecord* base, UrlRecord& url) {
  std::string storage;
  return Parser(clean_input(input, storage), base, url).run();
}

}  // namespace brisel::url::detail
