#pragma once
// The TCP socket the probe talks through, opened as this operating system allows: no child
// process inherits it, and a write after the peer has gone fails with EPIPE rather than raising
// SIGPIPE. One file per system (stream_socket_<system>.cc): Linux sets SOCK_CLOEXEC at creation
// and sends with MSG_NOSIGNAL; macOS sets FD_CLOEXEC and SO_NOSIGPIPE on the socket after it.

#include "base/unique_fd.h"

namespace brisel::probe {

// An IPv4 TCP socket of that kind; invalid when one cannot be made.
UniqueFd open_stream_socket();

// The flags for send() on it: never waits, never raises SIGPIPE.
int stream_send_flags();

}  // namespace brisel::probe
