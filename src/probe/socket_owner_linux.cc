// The socket-owner lookup on Linux: questions to the kernel's socket diagnostics over netlink,
// /proc/net/tcp when netlink cannot answer, and the descriptors in /proc/<pid>/fd. Every wait is
// bounded; every descriptor has one owner.

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "base/regular_file.h"
#include "base/unique_fd.h"
#include "probe/socket_owner.h"
#include "probe/socket_owner_detail.h"

namespace brisel::probe {
namespace {

using Clock = std::chrono::steady_clock;

// How long the kernel may take to answer one question (it answers in microseconds).
constexpr std::chrono::milliseconds kNetlinkAnswerBound{500};
// A dump of listeners is several datagrams; all of them by this bound.
constexpr std::chrono::milliseconds kNetlinkDumpBound{1000};
// One datagram of a reply; the kernel fills dump datagrams up to a page or so.
constexpr std::size_t kDatagramBytes = 64 * 1024;
// The most a dump of listeners may send before it is given up (about 180,000 listeners).
constexpr std::size_t kDumpMaxBytes = 16 * 1024 * 1024;
constexpr const char* kTcpTable = "/proc/net/tcp";

constexpr std::uint32_t kAllStates = ~std::uint32_t{0};
constexpr std::uint32_t kListenState = 1U << 10;

std::atomic<std::uint32_t> next_sequence{1};

// Whole milliseconds from now to `deadline`, at least 1; nothing once it has passed.
std::optional<int> millis_until(Clock::time_point deadline) {
  const Clock::time_point now = Clock::now();
  if (now >= deadline) return std::nullopt;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
  return static_cast<int>(std::max<long long>(1, left));
}

// A netlink socket to the socket diagnostics, whose receives also end on their own after the
// answer bound (beside the deadline polled for below).
UniqueFd open_diag_socket() {
  UniqueFd fd(::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG));
  if (!fd) return fd;
  const timeval timeout{
      0, static_cast<suseconds_t>(std::chrono::microseconds(kNetlinkAnswerBound).count())};
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0) {
    return UniqueFd();
  }
  return fd;
}

bool send_request(int fd, std::uint16_t flags, const inet_diag_req_v2& request) {
  nlmsghdr header{};
  header.nlmsg_len = NLMSG_LENGTH(sizeof request);
  header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
  header.nlmsg_flags = static_cast<std::uint16_t>(NLM_F_REQUEST | flags);
  header.nlmsg_seq = next_sequence.fetch_add(1, std::memory_order_relaxed);
  std::array<std::byte, NLMSG_LENGTH(sizeof(inet_diag_req_v2))> message{};
  std::memcpy(message.data(), &header, sizeof header);
  std::memcpy(message.data() + NLMSG_HDRLEN, &request, sizeof request);
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  for (;;) {
    const ssize_t sent = ::sendto(fd, message.data(), message.size(), 0,
                                  reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel);
    if (sent == static_cast<ssize_t>(message.size())) return true;
    if (sent < 0 && errno == EINTR) continue;
    return false;
  }
}

// The next datagram the kernel sends, by `deadline`; nothing on a timeout, an error or a
// datagram too long for the buffer. Datagrams from anyone but the kernel are dropped.
std::optional<std::span<const std::byte>> receive_datagram(int fd, std::vector<std::byte>& buffer,
                                                           Clock::time_point deadline) {
  for (;;) {
    const std::optional<int> wait_ms = millis_until(deadline);
    if (!wait_ms) return std::nullopt;
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, *wait_ms);
    if (ready < 0 && errno != EINTR) return std::nullopt;
    if (ready <= 0) continue;
    sockaddr_nl sender{};
    iovec part{buffer.data(), buffer.size()};
    msghdr header{};
    header.msg_name = &sender;
    header.msg_namelen = sizeof sender;
    header.msg_iov = &part;
    header.msg_iovlen = 1;
    const ssize_t got = ::recvmsg(fd, &header, MSG_DONTWAIT);
    if (got < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return std::nullopt;
    }
    if ((header.msg_flags & MSG_TRUNC) != 0) return std::nullopt;
    if (header.msg_namelen < sizeof sender || sender.nl_pid != 0) continue;
    return std::span<const std::byte>(buffer.data(), static_cast<std::size_t>(got));
  }
}

inet_diag_req_v2 tcp_request(std::uint32_t states) {
  inet_diag_req_v2 request{};
  request.sdiag_family = AF_INET;
  request.sdiag_protocol = IPPROTO_TCP;
  request.idiag_states = states;
  request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
  request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
  return request;
}

detail::ExactAnswer ask_netlink(const ConnectionId& id) {
  UniqueFd fd = open_diag_socket();
  if (!fd) return {};
  inet_diag_req_v2 request = tcp_request(kAllStates);
  request.id.idiag_sport = htons(id.local.port);
  request.id.idiag_dport = htons(id.remote.port);
  request.id.idiag_src[0] = htonl(id.local.address);
  request.id.idiag_dst[0] = htonl(id.remote.address);
  if (!send_request(fd.get(), 0, request)) return {};
  std::vector<std::byte> buffer(kDatagramBytes);
  const std::optional<std::span<const std::byte>> reply =
      receive_datagram(fd.get(), buffer, Clock::now() + kNetlinkAnswerBound);
  if (!reply) return {};
  return detail::read_exact_answer(*reply, id);
}

// The listener's inode from a dump; `failed` when netlink gave no complete answer.
detail::DumpPart ask_netlink_listener(std::uint16_t port) {
  detail::DumpPart failed;
  failed.failed = true;
  UniqueFd fd = open_diag_socket();
  if (!fd || !send_request(fd.get(), NLM_F_DUMP, tcp_request(kListenState))) return failed;
  std::vector<std::byte> buffer(kDatagramBytes);
  const Clock::time_point deadline = Clock::now() + kNetlinkDumpBound;
  std::size_t total = 0;
  while (total < kDumpMaxBytes) {
    const std::optional<std::span<const std::byte>> reply =
        receive_datagram(fd.get(), buffer, deadline);
    if (!reply || reply->empty()) return failed;
    total += reply->size();
    detail::DumpPart part = detail::read_listener_dump(*reply, port);
    if (part.inode || part.done || part.failed) return part;
  }
  return failed;
}

// Hands the table at `path` to `scan` in pieces of whole lines, read as they come, until `scan`
// finds what it looks for. A busy machine lists tens of thousands of sockets (a connection in
// TIME_WAIT is a line for a minute), so the table is never held whole.
template <typename Scan>
auto scan_table(const char* path, Scan scan) -> decltype(scan(std::string_view())) {
  using detail::kTableMaxBytes;
  using detail::kTablePieceBytes;
  const UniqueFd fd = open_regular_file(path);
  if (!fd) return std::nullopt;
  std::string pending;  // lines read and not scanned yet, the last maybe incomplete
  std::size_t total = 0;
  for (;;) {
    const std::size_t used = pending.size();
    pending.resize(used + kTablePieceBytes);
    const ssize_t got = ::read(fd.get(), pending.data() + used, kTablePieceBytes);
    pending.resize(used + static_cast<std::size_t>(got > 0 ? got : 0));
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    total += static_cast<std::size_t>(got);
    if (total > kTableMaxBytes) return std::nullopt;
    const std::size_t last_newline = pending.rfind('\n');
    const std::size_t whole =
        got == 0 ? pending.size() : (last_newline == std::string::npos ? 0 : last_newline + 1);
    if (whole > 0) {
      if (auto found = scan(std::string_view(pending).substr(0, whole))) return found;
      pending.erase(0, whole);
    }
    // What is left is the start of a line; one as long as a piece is no line of the table.
    if (got == 0 || pending.size() >= kTablePieceBytes) return std::nullopt;
  }
}

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

}  // namespace

namespace detail {

std::optional<SocketEntry> find_in_table_file(const char* path, const ConnectionId& id) {
  return scan_table(path, [&](std::string_view lines) { return find_in_proc_net_tcp(lines, id); });
}

std::optional<std::uint64_t> listener_in_table_file(const char* path, std::uint16_t port) {
  return scan_table(path,
                    [&](std::string_view lines) { return listener_in_proc_net_tcp(lines, port); });
}

}  // namespace detail

std::optional<SocketEntry> find_socket(const ConnectionId& id) {
  const detail::ExactAnswer answer = ask_netlink(id);
  switch (answer.kind) {
    case detail::ExactAnswer::Kind::found:
      return answer.entry;
    case detail::ExactAnswer::Kind::absent:
      return std::nullopt;
    case detail::ExactAnswer::Kind::failed:
      break;
  }
  return detail::find_in_table_file(kTcpTable, id);
}

std::optional<SocketEntry> find_socket(const ConnectionId& id, SocketSource source) {
  if (source == SocketSource::proc_table) return detail::find_in_table_file(kTcpTable, id);
  const detail::ExactAnswer answer = ask_netlink(id);
  if (answer.kind != detail::ExactAnswer::Kind::found) return std::nullopt;
  return answer.entry;
}

std::optional<std::uint64_t> listener_inode(std::uint16_t port) {
  const detail::DumpPart answer = ask_netlink_listener(port);
  if (answer.inode) return answer.inode;
  if (answer.done) return std::nullopt;
  return detail::listener_in_table_file(kTcpTable, port);
}

std::optional<std::uint64_t> listener_inode(std::uint16_t port, SocketSource source) {
  if (source == SocketSource::proc_table) return detail::listener_in_table_file(kTcpTable, port);
  return ask_netlink_listener(port).inode;
}

bool process_holds_socket(pid_t pid, std::uint64_t inode) {
  if (pid <= 0) return false;
  const std::string folder = "/proc/" + std::to_string(pid) + "/fd";
  UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_fd) return false;
  const std::unique_ptr<DIR, DirectoryCloser> directory(::fdopendir(folder_fd.get()));
  if (!directory) return false;
  const int dir_fd = folder_fd.release();  // closed with the directory from here on
  const std::string wanted = "socket:[" + std::to_string(inode) + "]";
  std::array<char, 64> target{};
  while (const dirent* item = ::readdir(directory.get())) {
    if (item->d_name[0] == '.') continue;
    // A descriptor closed since the listing was read is simply not there any more.
    const ssize_t length = ::readlinkat(dir_fd, item->d_name, target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) continue;
    if (std::string_view(target.data(), static_cast<std::size_t>(length)) == wanted) return true;
  }
  return false;
}

}  // namespace brisel::probe
