// probe_agent: the socket side. Every step that fails ends the call with nothing; the socket is
// owned by a UniqueFd, so every path closes it.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/unique_fd.h"
#include "probe/probe.h"
#include "probe/socket_owner.h"
#include "probe/stream_socket.h"

namespace brisel::probe {
namespace {

using Clock = std::chrono::steady_clock;

// Whole milliseconds from now to `deadline`, at least 1; nothing once the deadline has passed.
std::optional<int> millis_until(Clock::time_point deadline) {
  const Clock::time_point now = Clock::now();
  if (now >= deadline) return std::nullopt;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
  return static_cast<int>(std::max<long long>(1, left));
}

bool set_nonblocking(int fd, bool on) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0) return false;
  return ::fcntl(fd, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

bool connect_loopback(int fd, std::uint16_t port, Clock::time_point deadline) {
  if (!set_nonblocking(fd, true)) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A non-blocking connect interrupted by a signal goes on in the background, like EINPROGRESS.
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
      errno != EINPROGRESS && errno != EINTR) {
    return false;
  }
  for (;;) {
    const std::optional<int> wait_ms = millis_until(deadline);
    if (!wait_ms) return false;
    pollfd entry{fd, POLLOUT, 0};
    const int ready = ::poll(&entry, 1, *wait_ms);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0) return false;
    if (ready == 0) continue;  // the deadline check above ends the wait
    int pending = 0;
    socklen_t length = sizeof pending;
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &pending, &length) != 0 || pending != 0)
      return false;
    if ((entry.revents & (POLLERR | POLLHUP | POLLNVAL)) != 0) return false;
    if ((entry.revents & POLLOUT) != 0) break;
  }
  return set_nonblocking(fd, false);
}

// Waits until `fd` is ready for `events`, for at most `limit` and never past `deadline`.
bool wait_ready(int fd, short events, Clock::time_point deadline, std::chrono::milliseconds limit) {
  const Clock::time_point until = std::min(deadline, Clock::now() + limit);
  for (;;) {
    const std::optional<int> wait_ms = millis_until(until);
    if (!wait_ms) return false;
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, *wait_ms);
    if (ready > 0) return true;  // readiness or an error condition: the next call reports which
    if (ready < 0 && errno != EINTR) return false;
  }
}

bool send_all(int fd, std::string_view bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    if (!wait_ready(fd, POLLOUT, deadline, kProbeTotalDeadline)) return false;
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), stream_send_flags());
    if (sent < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return false;
    }
    if (sent == 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

// Reads until the peer closes the connection. Each wait for data lasts at most the receive
// timeout; the whole read ends by the deadline and at the size cap.
std::optional<std::string> receive_all(int fd, Clock::time_point deadline) {
  constexpr std::size_t kChunk = 16 * 1024;
  std::string response;
  for (;;) {
    if (!wait_ready(fd, POLLIN, deadline, kProbeReceiveTimeout)) return std::nullopt;
    const std::size_t used = response.size();
    response.resize(used + kChunk);
    const ssize_t got = ::recv(fd, response.data() + used, kChunk, MSG_DONTWAIT);
    response.resize(used + static_cast<std::size_t>(std::max<ssize_t>(got, 0)));
    if (got == 0) return response;
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return std::nullopt;
    }
    if (response.size() > kProbeMaxResponseBytes) return std::nullopt;
  }
}

// Asks the kernel whose socket accepted the connection on `fd`.
void judge_holder(int fd, ProbeAnswer& answer) {
  // A connection not accepted yet carries its listener's uid on current kernels, and uid 0 on
  // older ones: any other uid is the owner's already, and only a 0 waits for the accept.
  std::optional<SocketEntry> peer = peer_of_connection(fd, std::chrono::milliseconds(0));
  if (peer && peer->inode == 0 && peer->uid == 0) peer = peer_of_connection(fd, kPeerAcceptBound);
  if (!peer) {
    answer.holder = PortHolder::unknown;
    return;
  }
  answer.holder_uid = peer->uid;
  answer.peer_inode = peer->inode;
  answer.holder = peer->uid == ::geteuid() ? PortHolder::own_user : PortHolder::other_user;
}

}  // namespace

ProbeAnswer ask_agent(std::uint16_t port, std::string_view path,
                      std::optional<std::string_view> bearer_token, const std::stop_token& stop,
                      OwnerCheck check, std::chrono::milliseconds bound) {
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + std::min(bound, kProbeTotalDeadline);
  ProbeAnswer answer;

  UniqueFd socket = open_stream_socket();
  if (!socket) return answer;
  if (!connect_loopback(socket.get(), port, start + kProbeConnectTimeout)) return answer;
  // A stop shuts the connected socket down, which wakes every wait on it below; declared after
  // the socket, so the callback is gone before the socket closes.
  const std::stop_callback end_on_stop(stop, [fd = socket.get()] { ::shutdown(fd, SHUT_RDWR); });
  if (stop.stop_requested()) return answer;
  if (check == OwnerCheck::required) {
    judge_holder(socket.get(), answer);
    if (answer.holder != PortHolder::own_user) return answer;  // nothing is sent to it
  } else {
    answer.holder = PortHolder::own_user;
  }

  const timeval receive_timeout{
      static_cast<time_t>(
          std::chrono::duration_cast<std::chrono::seconds>(kProbeReceiveTimeout).count()),
      0};
  if (::setsockopt(socket.get(), SOL_SOCKET, SO_RCVTIMEO, &receive_timeout,
                   sizeof receive_timeout) != 0) {
    return answer;
  }
  if (!send_all(socket.get(), build_probe_request(path, bearer_token), deadline)) return answer;
  const std::optional<std::string> response = receive_all(socket.get(), deadline);
  if (!response || stop.stop_requested()) return answer;
  answer.body = parse_probe_response(*response);
  return answer;
}

std::optional<std::string> probe_agent(std::uint16_t port, std::string_view path,
                                       std::optional<std::string_view> bearer_token,
                                       const std::stop_token& stop) {
  return ask_agent(port, path, bearer_token, stop).body;
}

ProbeAnswer loopback_port_holder(std::uint16_t port) {
  ProbeAnswer answer;
  UniqueFd socket = open_stream_socket();
  if (socket && connect_loopback(socket.get(), port, Clock::now() + kProbeConnectTimeout))
    judge_holder(socket.get(), answer);
  return answer;
}

}  // namespace brisel::probe
