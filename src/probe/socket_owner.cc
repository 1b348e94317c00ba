// The socket-owner lookup's shared side: the far end of a connected socket, looked up again
// while its peer has not accepted it yet. The kernel's list is read by socket_owner_<system>.cc.

#include "probe/socket_owner.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <thread>

namespace brisel::probe {
namespace {

using Clock = std::chrono::steady_clock;

// Longest pause between two lookups of a connection not accepted yet.
constexpr std::chrono::milliseconds kAcceptPollMaxPause{32};

constexpr int kTcpEstablished = 1;
constexpr int kTcpSynRecv = 3;
constexpr int kTcpCloseWait = 8;

std::optional<Endpoint> ipv4_endpoint(const sockaddr_in& address, socklen_t length) {
  if (length != sizeof address || address.sin_family != AF_INET) return std::nullopt;
  return Endpoint{ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

// A connection in these states may still be accepted, and then gets its inode; in any other
// (a socket in TIME_WAIT, say) an inode of 0 stays 0.
bool may_still_be_accepted(int state) {
  return state == kTcpEstablished || state == kTcpSynRecv || state == kTcpCloseWait;
}

}  // namespace

std::optional<SocketEntry> peer_of_connection(int fd, std::chrono::milliseconds accept_bound) {
  sockaddr_in own{};
  sockaddr_in peer{};
  socklen_t own_length = sizeof own;
  socklen_t peer_length = sizeof peer;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&own), &own_length) != 0 ||
      ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_length) != 0) {
    return std::nullopt;
  }
  const std::optional<Endpoint> own_end = ipv4_endpoint(own, own_length);
  const std::optional<Endpoint> peer_end = ipv4_endpoint(peer, peer_length);
  if (!own_end || !peer_end) return std::nullopt;
  const ConnectionId id{*peer_end, *own_end};

  const Clock::time_point deadline = Clock::now() + accept_bound;
  std::chrono::milliseconds pause{1};
  for (;;) {
    const std::optional<SocketEntry> entry = find_socket(id);
    if (!entry || entry->inode != 0 || !may_still_be_accepted(entry->state)) return entry;
    const Clock::time_point now = Clock::now();
    if (now >= deadline) return entry;
    std::this_thread::sleep_for(std::min<Clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, kAcceptPollMaxPause);
  }
}

}  // namespace brisel::probe
