// The socket-owner lookup's parsers: netlink replies of the kernel's socket diagnostics and the
// text of /proc/net/tcp. Both come from the kernel, but are read as bytes of any shape: every
// length is checked against what is left, and structures are copied out of the buffer (which
// need not be aligned) before they are read.

#include <arpa/inet.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "probe/socket_owner.h"
#include "probe/socket_owner_detail.h"

namespace brisel::probe {
namespace {

constexpr int kTcpListen = 10;

// One netlink message: its type and the bytes after its header, up to its own length.
struct Message {
  std::uint16_t type = 0;
  std::span<const std::byte> payload;
};

// The messages of a reply in order. A header that is cut short, or whose length is shorter than
// a header or reaches past the end, ends the walk and marks the reply malformed.
class MessageWalker {
 public:
  explicit MessageWalker(std::span<const std::byte> reply) : rest_(reply) {}

  std::optional<Message> next() {
    if (rest_.empty()) return std::nullopt;
    nlmsghdr header{};
    if (rest_.size() < sizeof header) return stop_malformed();
    std::memcpy(&header, rest_.data(), sizeof header);
    const std::size_t length = header.nlmsg_len;
    if (length < NLMSG_HDRLEN || length > rest_.size()) return stop_malformed();
    Message message{header.nlmsg_type, rest_.subspan(NLMSG_HDRLEN, length - NLMSG_HDRLEN)};
    // Messages start on 4-byte boundaries; the last one's padding may be left out.
    const std::size_t aligned = (length + NLMSG_ALIGNTO - 1) & ~std::size_t{NLMSG_ALIGNTO - 1};
    rest_ = rest_.subspan(std::min(aligned, rest_.size()));
    return message;
  }

  bool malformed() const { return malformed_; }

 private:
  std::optional<Message> stop_malformed() {
    malformed_ = true;
    rest_ = {};
    return std::nullopt;
  }

  std::span<const std::byte> rest_;
  bool malformed_ = false;
};

// The errno value an NLMSG_ERROR message carries (0 for an acknowledgement), or nothing when
// its payload is too short to hold one.
std::optional<int> error_code(const Message& message) {
  std::int32_t error = 0;
  if (message.payload.size() < sizeof error) return std::nullopt;
  std::memcpy(&error, message.payload.data(), sizeof error);
  if (error == INT32_MIN) return std::nullopt;
  return -error;
}

std::optional<inet_diag_msg> diag_message(const Message& message) {
  inet_diag_msg diag{};
  if (message.payload.size() < sizeof diag) return std::nullopt;
  std::memcpy(&diag, message.payload.data(), sizeof diag);
  return diag;
}

// True when the address and port the kernel gave (network byte order) are `endpoint`. An IPv6
// socket that carries an IPv4 connection (a dual-stack listener's) lists the IPv4-mapped address.
bool is_endpoint(std::uint8_t family, const __be32 (&address)[4], __be16 port,
                 const Endpoint& endpoint) {
  if (port != htons(endpoint.port)) return false;
  const __be32 wanted = htonl(endpoint.address);
  if (family == AF_INET) return address[0] == wanted;
  if (family == AF_INET6) {
    return address[0] == 0 && address[1] == 0 && address[2] == htonl(0xffff) &&
           address[3] == wanted;
  }
  return false;
}

SocketEntry entry_of(const inet_diag_msg& diag) {
  return SocketEntry{diag.idiag_uid, diag.idiag_inode, diag.idiag_state};
}

// --- /proc/net/tcp ---

// The next field of a line separated by blanks, taken off the front of `rest`.
std::string_view next_field(std::string_view& rest) {
  const std::size_t start = rest.find_first_not_of(" \t");
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  const std::size_t end = rest.find_first_of(" \t", start);
  const std::string_view field = rest.substr(start, end - start);
  rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  return field;
}

// `text`, all of it, as a number in `base`; `digits` (when not 0) is the exact length required.
template <typename T>
std::optional<T> whole_number(std::string_view text, int base, std::size_t digits = 0) {
  if (text.empty() || (digits != 0 && text.size() != digits)) return std::nullopt;
  T value{};
  const char* end = text.data() + text.size();
  const std::from_chars_result result = std::from_chars(text.data(), end, value, base);
  if (result.ec != std::errc() || result.ptr != end) return std::nullopt;
  return value;
}

// "0100007F:1F90": the address is the hexadecimal of the 32-bit value as it lies in memory (in
// network byte order), the port that of the port in host order.
std::optional<Endpoint> table_endpoint(std::string_view text) {
  if (text.size() != 13 || text[8] != ':') return std::nullopt;
  const std::optional<std::uint32_t> raw = whole_number<std::uint32_t>(text.substr(0, 8), 16, 8);
  const std::optional<std::uint16_t> port = whole_number<std::uint16_t>(text.substr(9), 16, 4);
  if (!raw || !port) return std::nullopt;
  return Endpoint{ntohl(*raw), *port};
}

struct TableRow {
  Endpoint local;
  Endpoint remote;
  SocketEntry entry;
};

// One line: "sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid timeout
// inode ...". The header line and any line of another shape give nothing.
std::optional<TableRow> table_row(std::string_view line) {
  const std::string_view slot = next_field(line);
  if (slot.size() < 2 || slot.back() != ':' ||
      !whole_number<std::uint32_t>(slot.substr(0, slot.size() - 1), 10)) {
    return std::nullopt;
  }
  const std::optional<Endpoint> local = table_endpoint(next_field(line));
  const std::optional<Endpoint> remote = table_endpoint(next_field(line));
  const std::optional<std::uint8_t> state = whole_number<std::uint8_t>(next_field(line), 16, 2);
  for (int skipped = 0; skipped < 3; ++skipped) {  // queues, timer, retransmits
    if (next_field(line).empty()) return std::nullopt;
  }
  const std::optional<std::uint32_t> uid = whole_number<std::uint32_t>(next_field(line), 10);
  if (!whole_number<std::int64_t>(next_field(line), 10)) return std::nullopt;  // timeout
  const std::optional<std::uint64_t> inode = whole_number<std::uint64_t>(next_field(line), 10);
  if (!local || !remote || !state || !uid || !inode) return std::nullopt;
  return TableRow{*local, *remote, SocketEntry{*uid, *inode, *state}};
}

// Calls `take` with each well-formed row until it returns true.
template <typename Take>
void for_each_row(std::string_view table, Take take) {
  while (!table.empty()) {
    const std::size_t end = table.find('\n');
    const std::string_view line = table.substr(0, end);
    table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
    const std::optional<TableRow> row = table_row(line);
    if (row && take(*row)) return;
  }
}

bool is_listener_address(std::uint32_t address) {
  return address == INADDR_LOOPBACK || address == INADDR_ANY;
}

}  // namespace

namespace detail {

ExactAnswer read_exact_answer(std::span<const std::byte> reply, const ConnectionId& id) {
  MessageWalker walker(reply);
  while (const std::optional<Message> message = walker.next()) {
    if (message->type == NLMSG_ERROR) {
      const std::optional<int> code = error_code(*message);
      return {code == ENOENT ? ExactAnswer::Kind::absent : ExactAnswer::Kind::failed, {}};
    }
    if (message->type == NLMSG_DONE) break;
    if (message->type != SOCK_DIAG_BY_FAMILY) continue;
    const std::optional<inet_diag_msg> diag = diag_message(*message);
    if (!diag) break;
    if (is_endpoint(diag->idiag_family, diag->id.idiag_src, diag->id.idiag_sport, id.local) &&
        is_endpoint(diag->idiag_family, diag->id.idiag_dst, diag->id.idiag_dport, id.remote)) {
      return {ExactAnswer::Kind::found, entry_of(*diag)};
    }
    // With no connection of that 4-tuple, the kernel answers with the socket listening on its
    // local port, when there is one.
    if (diag->idiag_state == kTcpListen && diag->id.idiag_sport == htons(id.local.port)) {
      return {ExactAnswer::Kind::absent, {}};
    }
    break;
  }
  return {};
}

DumpPart read_listener_dump(std::span<const std::byte> reply, std::uint16_t port) {
  DumpPart part;
  MessageWalker walker(reply);
  while (const std::optional<Message> message = walker.next()) {
    if (message->type == NLMSG_DONE) {
      part.done = true;
      return part;
    }
    if (message->type == NLMSG_ERROR) {
      part.failed = true;
      return part;
    }
    if (message->type != SOCK_DIAG_BY_FAMILY) continue;
    const std::optional<inet_diag_msg> diag = diag_message(*message);
    if (!diag) {
      part.failed = true;
      return part;
    }
    if (!part.inode && diag->idiag_family == AF_INET && diag->idiag_state == kTcpListen &&
        ntohs(diag->id.idiag_sport) == port && is_listener_address(ntohl(diag->id.idiag_src[0]))) {
      part.inode = diag->idiag_inode;
    }
  }
  part.failed = walker.malformed();
  return part;
}

}  // namespace detail

std::optional<SocketEntry> parse_diag_reply(std::span<const std::byte> reply,
                                            const ConnectionId& id) {
  const detail::ExactAnswer answer = detail::read_exact_answer(reply, id);
  if (answer.kind != detail::ExactAnswer::Kind::found) return std::nullopt;
  return answer.entry;
}

std::optional<std::uint64_t> parse_diag_listener(std::span<const std::byte> reply,
                                                 std::uint16_t port) {
  return detail::read_listener_dump(reply, port).inode;
}

std::optional<SocketEntry> find_in_proc_net_tcp(std::string_view table, const ConnectionId& id) {
  std::optional<SocketEntry> found;
  for_each_row(table, [&](const TableRow& row) {
    if (row.local == id.local && row.remote == id.remote) found = row.entry;
    return found.has_value();
  });
  return found;
}

std::optional<std::uint64_t> listener_in_proc_net_tcp(std::string_view table, std::uint16_t port) {
  std::optional<std::uint64_t> found;
  for_each_row(table, [&](const TableRow& row) {
    if (row.entry.state == kTcpListen && row.local.port == port &&
        is_listener_address(row.local.address)) {
      found = row.entry.inode;
    }
    return found.has_value();
  });
  return found;
}

}  // namespace brisel::probe
