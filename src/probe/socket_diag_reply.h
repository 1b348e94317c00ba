#pragma once
// Inside the socket-owner lookup: what a netlink reply from the kernel's socket diagnostics says,
// beyond the entry parse_diag_reply and parse_diag_listener return. The live lookup needs to tell
// "the kernel says there is no such socket" (final) from "the kernel could not answer" (the
// /proc/net/tcp table is read instead).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "probe/socket_owner.h"

namespace brisel::probe::detail {

// A reply to an exact lookup.
struct ExactAnswer {
  enum class Kind {
    found,   // a message for the asked 4-tuple; `entry` holds it
    absent,  // an error message saying ENOENT: no such socket
    failed,  // any other error, a malformed or short reply, or a message for another socket
  };
  Kind kind = Kind::failed;
  SocketEntry entry;
};
ExactAnswer read_exact_answer(std::span<const std::byte> reply, const ConnectionId& id);

// One part of a reply to a dump of listening sockets.
struct DumpPart {
  std::optional<std::uint64_t> inode;  // the first listener on the asked port in this part
  bool done = false;                   // the part ends the dump (NLMSG_DONE)
  bool failed = false;                 // an error message or a malformed message
};
DumpPart read_listener_dump(std::span<const std::byte> reply, std::uint16_t port);

}  // namespace brisel::probe::detail
