#include "base/json_reader.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "base/utf8.h"

namespace brisel::json {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The value of a hexadecimal digit, or nothing.
std::optional<unsigned> hex_value(char c) {
  if (c >= '0' && c <= '9') return static_cast<unsigned>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<unsigned>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<unsigned>(c - 'A' + 10);
  return std::nullopt;
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// True when `token` is a number as JSON writes it: -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view token) {
  std::size_t i = 0;
  const auto digits = [&] {
    const std::size_t start = i;
    while (i < token.size() && is_digit(token[i])) ++i;
    return i > start;
  };
  if (i < token.size() && token[i] == '-') ++i;
  if (i < token.size() && token[i] == '0') {
    ++i;
  } else if (!digits()) {
    return false;
  }
  if (i < token.size() && token[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == token.size();
}

// The code unit of a `\uXXXX` escape at `at` (the backslash), or nothing when there is none.
std::optional<unsigned> escape_unit(std::string_view text, std::size_t at) {
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    const std::optional<unsigned> digit = hex_value(text[i]);
    if (!digit) return std::nullopt;
    unit = unit * 16 + *digit;
  }
  return unit;
}

bool is_high_surrogate(unsigned unit) {
  return unit >= 0xD800 && unit <= 0xDBFF;
}
bool is_low_surrogate(unsigned unit) {
  return unit >= 0xDC00 && unit <= 0xDFFF;
}

// The string token that starts at `at` (its opening quote): its length (up to the end of the text
// when unterminated, for the library to refuse) and whether it holds a lone surrogate escape.
std::pair<std::size_t, bool> scan_string(std::string_view text, std::size_t at) {
  bool lone_surrogate = false;
  std::size_t i = at + 1;
  while (i < text.size() && text[i] != '"') {
    if (text[i] != '\\') {
      ++i;
      continue;
    }
    const std::optional<unsigned> unit = escape_unit(text, i);
    if (!unit) {
      i += 2;  // a two-character escape (or a malformed one, which the library refuses)
      continue;
    }
    if (is_high_surrogate(*unit)) {
      const std::optional<unsigned> next = escape_unit(text, i + 6);
      if (next && is_low_surrogate(*next)) {
        i += 12;
        continue;
      }
      lone_surrogate = true;
    } else if (is_low_surrogate(*unit)) {
      lone_surrogate = true;
    }
    i += 6;
  }
  return {std::min(i + 1, text.size()) - at, lone_surrogate};
}

// The replacement for a number token the library cannot hold, or nothing to keep it as written.
std::optional<std::string> replace_number(std::string_view token) {
  if (!is_json_number(token)) return std::nullopt;  // malformed: left for the library to refuse
  const bool integer = token.find_first_not_of("-0123456789") == std::string_view::npos;
  if (integer && !token.starts_with('-')) {
    std::uint64_t value = 0;
    bool wrapped = false;
    for (const char digit : token) {
      const std::uint64_t next =
          value * 10 + static_cast<std::uint64_t>(digit - '0');  // modulo 2^64
      wrapped = wrapped || value > UINT64_MAX / 10 || next < value * 10;
      value = next;
    }
    if (!wrapped) return std::nullopt;
    return std::to_string(value);
  }
  const std::string copy(token);
  errno = 0;
  const double value = std::strtod(copy.c_str(), nullptr);
  if (errno == ERANGE && std::isinf(value)) return "null";
  return std::nullopt;
}

// `text` with the tokens the library cannot hold replaced (see read_document_tolerant). Structure
// is left alone: whatever is malformed stays malformed.
std::string replace_unreadable_tokens(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '"') {
      const auto [length, lone_surrogate] = scan_string(text, i);
      if (lone_surrogate) {
        out += "null";
      } else {
        out.append(text.substr(i, length));
      }
      i += length;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      std::size_t end = text.find_first_not_of("+-.0123456789eE", i);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view token = text.substr(i, end - i);
      const std::optional<std::string> replacement = replace_number(token);
      out.append(replacement ? std::string_view(*replacement) : token);
      i = end;
    } else {
      out += c;
      ++i;
    }
  }
  return out;
}

std::optional<Value> parse_strict(std::string_view text) {
  // The library ends its input at a NUL byte and skips a byte-order mark by itself; both are
  // refused here, so that only white space may surround the value.
  if (text.find('\0') != std::string_view::npos || text.starts_with(kByteOrderMark))
    return std::nullopt;
  if (!is_valid_utf8(text)) return std::nullopt;
  Value document = Value::parse(text, nullptr, /*allow_exceptions=*/false);
  if (document.is_discarded()) return std::nullopt;
  return document;
}

}  // namespace

std::optional<Value> read_document(std::string_view text) {
  try {
    return parse_strict(text);
  } catch (const Value::exception&) {
    return std::nullopt;
  }
}

std::optional<Value> read_document_tolerant(std::string_view text) {
  if (text.find('\0') != std::string_view::npos || text.starts_with(kByteOrderMark))
    return std::nullopt;
  if (!is_valid_utf8(text)) return std::nullopt;
  try {
    return parse_strict(replace_unreadable_tokens(text));
  } catch (const Value::exception&) {
    return std::nullopt;
  }
}

const Value* member(const Value* value, std::string_view name) {
  if (value == nullptr || !value->is_object()) return nullptr;
  const auto found = value->find(name);
  return found == value->end() ? nullptr : &*found;
}

const Value* member(const Value& value, std::string_view name) {
  return member(&value, name);
}

const Value* object_member(const Value* value, std::string_view name) {
  const Value* found = member(value, name);
  return found != nullptr && found->is_object() ? found : nullptr;
}

const Value* array_member(const Value* value, std::string_view name) {
  const Value* found = member(value, name);
  return found != nullptr && found->is_array() ? found : nullptr;
}

std::optional<std::string> string_member(const Value* value, std::string_view name) {
  const Value* found = member(value, name);
  if (found == nullptr || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<bool> bool_member(const Value* value, std::string_view name) {
  const Value* found = member(value, name);
  if (found == nullptr || !found->is_boolean()) return std::nullopt;
  return found->get<bool>();
}

}  // namespace brisel::json
