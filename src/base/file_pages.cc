/*
 * Parses one line of the process's memory map, taking fields off its front, and accepts it only if
 * each check passes.
 */
#include "base/file_pages.h"

#include <charconv>

namespace brisel {
namespace {

// The next field of `line` (split at single spaces), taken off its front.
std::string_view take_field(std::string_view& line) {
  const std::size_t space = line.find(' ');
  const std::string_view field = line.substr(0, space);
  // The last field has no space after it, so the line becomes empty and further calls return empty
  // fields.
  line.remove_prefix(space == std::string_view::npos ? line.size() : space + 1);
  return field;
}

std::optional<std::uintptr_t> hex(std::string_view text) {
  std::uintptr_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
  // The whole text must be digits: "7f1g" stops early and is refused, as is a value too large for
  // the type.
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<MappedRange> read_only_file_mapping(std::string_view line) {
  const std::string_view range = take_field(line);
  const std::string_view perms = take_field(line);
  for (int i = 0; i < 3; ++i) take_field(line);  // offset, device, inode
  // The path follows after padding.
  const std::size_t path = line.find_first_not_of(' ');
  if (path == std::string_view::npos || line[path] != '/') return std::nullopt;
  if (perms.size() != 4 || perms[0] != 'r' || perms[1] != '-') return std::nullopt;
  const std::size_t dash = range.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  const auto start = hex(range.substr(0, dash));
  const auto end = hex(range.substr(dash + 1));
  if (!start || !end || *end <= *start) return std::nullopt;
  // For example, "7f10a000-7f10c000 r-xp 00002000 08:01 1234 /usr/lib/libx.so" gives a range of
  // 0x2000 bytes, while "rw-p" or a "[heap]" name gives nothing.
  return MappedRange{*start, *end};
}

}  // namespace brisel
