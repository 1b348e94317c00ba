#pragma once
// Inside the socket-owner lookup, for its tests and its fuzz target: what a netlink reply of the
// kernel's socket diagnostics says beyond the entry parse_diag_reply and parse_diag_listener
// return (the live lookup tells "the kernel says there is no such socket", final, from "the
// kernel could not answer", when /proc/net/tcp is read instead), and the table lookups on a file
// of the table's format.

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
    absent,  // no such socket: an error message saying ENOENT, or the listener on the local port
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

// find_in_proc_net_tcp and listener_in_proc_net_tcp on the file at `path`, read in pieces of
// whole lines (/proc/net/tcp on a busy machine is megabytes); nothing when it is not a regular
// file, has a line longer than a piece, or is longer than the bound.
std::optional<SocketEntry> find_in_table_file(const char* path, const ConnectionId& id);
std::optional<std::uint64_t> listener_in_table_file(const char* path, std::uint16_t port);
inline constexpr std::size_t kTablePieceBytes = 64 * 1024;
inline constexpr std::size_t kTableMaxBytes = 64 * 1024 * 1024;

}  // namespace brisel::probe::detail
