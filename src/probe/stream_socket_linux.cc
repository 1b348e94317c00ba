/*
 * Gets close-on-exec in the socket() call itself, leaving no gap for a concurrent fork.
 */
#include <sys/socket.h>

#include "probe/stream_socket.h"

namespace brisel::probe {

UniqueFd open_stream_socket() {
  return UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
}

int stream_send_flags() {
  return MSG_NOSIGNAL | MSG_DONTWAIT;
}

}  // namespace brisel::probe
