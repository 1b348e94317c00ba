#include "other_user_listener.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace brisel::testing {
namespace {

// Only async-signal-safe calls: the test process may have other threads.
[[noreturn]] void run_child(uid_t uid, int ready, int hold, int result) {
  // The groups go first and the user id last, because after giving up its user id the process may
  // no longer change its groups. The same number serves as user and group id.
  if (::setgroups(0, nullptr) != 0 || ::setresgid(uid, uid, uid) != 0 ||
      ::setresuid(uid, uid, uid) != 0) {
    ::_exit(2);
  }
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 ||
      ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener, 16) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::_exit(3);
  }
  const std::uint16_t port = ntohs(address.sin_port);
  if (::write(ready, &port, sizeof port) != sizeof port) ::_exit(4);
  std::size_t received = 0;
  // The third slot is the current connection; `poll` skips it while its descriptor is -1. One
  // client is served at a time and others wait in the backlog.
  pollfd waits[3] = {{listener, POLLIN, 0}, {hold, POLLIN, 0}, {-1, POLLIN, 0}};
  for (;;) {
    if (::poll(waits, 3, -1) < 0) {
      if (errno == EINTR) continue;
      ::_exit(5);
    }
    if (waits[1].revents != 0) break;
    if (waits[2].fd >= 0 && waits[2].revents != 0) {
      char buffer[4096];
      const ssize_t got = ::recv(waits[2].fd, buffer, sizeof buffer, 0);
      if (got > 0) {
        received += static_cast<std::size_t>(got);
      } else {
        ::close(waits[2].fd);
        waits[2].fd = -1;
      }
    }
    if (waits[2].fd < 0 && waits[0].revents != 0)
      waits[2].fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
  }
  (void)!::write(result, &received, sizeof received);
  ::_exit(0);
}

}  // namespace

OtherUserListener::OtherUserListener(uid_t uid) {
  int ready[2];
  int hold[2];
  int result[2];
  if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(hold, O_CLOEXEC) != 0 ||
      ::pipe2(result, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe2");
  }
  pid_ = ::fork();
  if (pid_ == 0) {
    // The parent's ends go, or the child would never see the hold pipe close.
    ::close(ready[0]);
    ::close(hold[1]);
    ::close(result[0]);
    run_child(uid, ready[1], hold[0], result[1]);
  }
  ::close(ready[1]);
  ::close(hold[0]);
  ::close(result[1]);
  // The parent has closed its copy of the write end, so if the child exits early the read below
  // returns 0 instead of blocking, and `port_` is left as it was.
  const UniqueFd ready_read(ready[0]);
  hold_.reset(hold[1]);
  result_.reset(result[0]);
  if (pid_ < 0) throw std::runtime_error("fork");
  std::uint16_t port = 0;
  if (::read(ready_read.get(), &port, sizeof port) == sizeof port) port_ = port;
}

std::optional<std::size_t> OtherUserListener::finish() {
  // Must come first: the child writes its count only after it sees this pipe close, so reading
  // earlier would wait forever.
  hold_.reset();
  std::size_t received = 0;
  const bool read = result_ && ::read(result_.get(), &received, sizeof received) == sizeof received;
  result_.reset();
  if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  // Lets the destructor call this again without waiting for the same child twice.
  pid_ = -1;
  if (!read) return std::nullopt;
  return received;
}

OtherUserListener::~OtherUserListener() {
  (void)finish();
}

}  // namespace brisel::testing
