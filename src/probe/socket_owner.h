#pragma once
// Who is at the other end of a loopback TCP connection. Another account on the machine can hold
// the agent's port, so nothing is sent to a peer and no answer is trusted before the kernel has
// said which user owns the socket that accepted the connection.
//
// The kernel's list of sockets is read in one file per operating system
// (socket_owner_<system>.cc: find_socket, listener_inode, process_holds_socket). Linux asks the
// socket diagnostics (NETLINK_SOCK_DIAG, inet_diag with the exact 4-tuple), with /proc/net/tcp as
// the fallback, and reads /proc/<pid>/fd. Another system provides the same three answers from its
// own list (macOS: the owner's uid from the pcblist sysctl, net.inet.tcp.pcblist_n, and a
// process's sockets from proc_pidinfo), its TCP states put into Linux's numbering. The parsers at
// the end read Linux's two formats and make no system call.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace brisel::probe {

// One IPv4 TCP endpoint, in host byte order.
struct Endpoint {
  std::uint32_t address = 0;
  std::uint16_t port = 0;
  bool operator==(const Endpoint&) const = default;
};

// A socket as the kernel lists it.
struct SocketEntry {
  std::uint32_t uid = 0;    // the owner; a connection not accepted yet carries its listener's
  std::uint64_t inode = 0;  // 0 while the connection waits in its listener's queue
  int state = 0;            // TCP state in Linux's numbering (1 established, 10 listen)
  bool operator==(const SocketEntry&) const = default;
};

// The server side of a connection: `local` is that socket's own address (the agent's
// 127.0.0.1:port), `remote` the connecting side's.
struct ConnectionId {
  Endpoint local;
  Endpoint remote;
};

// The entry of the socket whose own address is `id.local` and whose peer is `id.remote`, asked of
// the kernel: sock_diag first; when netlink cannot answer (no such socket family, refused), the
// table in /proc/net/tcp. Nothing when neither lists it.
std::optional<SocketEntry> find_socket(const ConnectionId& id);

// Where the kernel's list of sockets is read.
enum class SocketSource {
  netlink,     // sock_diag
  proc_table,  // /proc/net/tcp
};

// find_socket asked of one source alone (no fallback): the tests and the bench compare the two.
std::optional<SocketEntry> find_socket(const ConnectionId& id, SocketSource source);

// The entry of the far end of the connected socket `fd`: find_socket with the two addresses
// swapped. A peer that has not accepted the connection yet is looked up again until it has (its
// inode is then known), for at most `accept_bound`; after that its entry is returned as it is.
std::optional<SocketEntry> peer_of_connection(int fd, std::chrono::milliseconds accept_bound);

// The inode of the socket listening on `port` on 127.0.0.1 or on every IPv4 address; nothing when
// none listens or neither source can tell.
std::optional<std::uint64_t> listener_inode(std::uint16_t port);
// listener_inode asked of one source alone.
std::optional<std::uint64_t> listener_inode(std::uint16_t port, SocketSource source);

// True when process `pid` has a descriptor open on the socket `inode` (/proc/<pid>/fd).
bool process_holds_socket(pid_t pid, std::uint64_t inode);

// The parsers, apart so that they can be tested and fuzzed on bytes of any shape.

// The one inet_diag_msg answer in a netlink reply to an exact lookup for `id`: the entry when the
// reply carries a message for that very 4-tuple; nothing for an error, a done message, a short or
// malformed message, or a message for another socket.
std::optional<SocketEntry> parse_diag_reply(std::span<const std::byte> reply,
                                            const ConnectionId& id);

// The listening sockets' inodes on `port` in a netlink reply to a dump of listeners; the first
// one found, nothing otherwise.
std::optional<std::uint64_t> parse_diag_listener(std::span<const std::byte> reply,
                                                 std::uint16_t port);

// The entry for `id` in the text of /proc/net/tcp (its header line and any malformed line are
// skipped).
std::optional<SocketEntry> find_in_proc_net_tcp(std::string_view table, const ConnectionId& id);

// The inode of a socket listening on `port` (on 127.0.0.1 or 0.0.0.0) in that same text.
std::optional<std::uint64_t> listener_in_proc_net_tcp(std::string_view table, std::uint16_t port);

}  // namespace brisel::probe
