// The socket-owner parsers on arbitrary bytes: the first 12 bytes name a connection (local
// address and port, remote address and port, big-endian), the rest is read both as a netlink
// reply of the socket diagnostics and as the text of /proc/net/tcp. Never a crash; and what is
// found is really in the input: the asked ports for a netlink message, the asked addresses as
// the table writes them and the inode for a table line.

#include <arpa/inet.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "probe/socket_owner.h"
#include "probe/socket_owner_detail.h"

namespace {

using brisel::probe::ConnectionId;
using brisel::probe::Endpoint;

std::uint32_t big_endian(const std::uint8_t* data, std::size_t size) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < size; ++i) value = (value << 8) | data[i];
  return value;
}

bool contains(std::span<const std::byte> haystack, std::span<const std::byte> needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) !=
         haystack.end();
}

// `endpoint` as /proc/net/tcp writes it, in lower case: the address as the 32-bit value it is in
// memory, in network byte order.
std::string table_text(const Endpoint& endpoint) {
  const std::uint32_t in_memory = htonl(endpoint.address);
  char text[16];
  std::snprintf(text, sizeof text, "%08x:%04x", static_cast<unsigned>(in_memory),
                static_cast<unsigned>(endpoint.port));
  return text;
}

std::string lower(std::string_view text) {
  std::string result(text);
  for (char& c : result) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::size_t kIdBytes = 12;
  if (size < kIdBytes) return 0;
  const ConnectionId id{
      Endpoint{big_endian(data, 4), static_cast<std::uint16_t>(big_endian(data + 4, 2))},
      Endpoint{big_endian(data + 6, 4), static_cast<std::uint16_t>(big_endian(data + 10, 2))}};
  const std::span<const std::byte> reply(reinterpret_cast<const std::byte*>(data) + kIdBytes,
                                         size - kIdBytes);
  const std::string_view table(reinterpret_cast<const char*>(data) + kIdBytes, size - kIdBytes);

  namespace probe = brisel::probe;
  const std::optional<probe::SocketEntry> entry = probe::parse_diag_reply(reply, id);
  const probe::detail::ExactAnswer answer = probe::detail::read_exact_answer(reply, id);
  if (entry.has_value() != (answer.kind == probe::detail::ExactAnswer::Kind::found)) std::abort();
  if (entry) {
    // The ports as the kernel writes them, side by side in network byte order.
    const std::byte ports[4] = {std::byte(id.local.port >> 8), std::byte(id.local.port & 0xff),
                                std::byte(id.remote.port >> 8), std::byte(id.remote.port & 0xff)};
    if (!contains(reply, ports)) std::abort();
  }

  const std::optional<std::uint64_t> listener = probe::parse_diag_listener(reply, id.local.port);
  if (listener != probe::detail::read_listener_dump(reply, id.local.port).inode) std::abort();

  const std::string text = lower(table);
  const std::optional<probe::SocketEntry> row = probe::find_in_proc_net_tcp(table, id);
  if (row && (text.find(table_text(id.local)) == std::string::npos ||
              text.find(table_text(id.remote)) == std::string::npos ||
              text.find(std::to_string(row->inode)) == std::string::npos)) {
    std::abort();
  }
  const std::optional<std::uint64_t> listening =
      probe::listener_in_proc_net_tcp(table, id.local.port);
  if (listening && text.find(std::to_string(*listening)) == std::string::npos) std::abort();
  return 0;
}
