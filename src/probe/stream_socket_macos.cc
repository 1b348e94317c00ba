#include <fcntl.h>
#include <sys/socket.h>

#include "probe/stream_socket.h"

namespace brisel::probe {

UniqueFd open_stream_socket() {
  // No atomic close-on-exec flag for sockets on this platform.
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM, 0));
  if (!fd || ::fcntl(fd.get(), F_SETFD, FD_CLOEXEC) != 0) return UniqueFd();
  int on = 1;
  if (::setsockopt(fd.get(), SOL_SOCKET, SO_NOSIGPIPE, &on, sizeof on) != 0) return UniqueFd();
  return fd;
}

int stream_send_flags() {
  return MSG_DONTWAIT;  // SO_NOSIGPIPE on the socket instead
}

}  // namespace brisel::probe
