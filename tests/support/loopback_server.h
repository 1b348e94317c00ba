#pragma once
// A one-connection server on 127.0.0.1 (a port the system picks) for probing in tests: it accepts
// one connection, reads the request head, records it and hands the socket to a behaviour.

#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "base/unique_fd.h"

namespace brisel::testing {

class LoopbackServer {
 public:
  // `behaviour` gets the connected socket after the request (up to its blank line) has been read,
  // or at once when `read_request` is false.
  explicit LoopbackServer(std::function<void(int socket)> behaviour, bool read_request = true);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  std::uint16_t port() const { return port_; }
  // The bytes received before the behaviour ran; valid after the probe has returned.
  std::string request();

 private:
  UniqueFd listener_;
  std::uint16_t port_ = 0;
  std::string request_;
  std::thread thread_;
};

// Behaviours.
std::function<void(int)> reply_and_close(std::string response);
std::function<void(int)> reply_and_keep_open(std::string response);
std::function<void(int)> drip(std::string response_start, std::chrono::milliseconds every);

// Sends everything (no SIGPIPE); false once the peer has gone.
bool send_all(int socket, std::string_view bytes);

// A TCP socket listening on `address` (host byte order; 127.0.0.1, 0.0.0.0, ...) on a port the
// system picks, which is stored in `port`. Throws when it cannot listen.
UniqueFd listen_on(std::uint32_t address, std::uint16_t& port, int backlog = 4);

// A port on 127.0.0.1 on which nothing listens (bound, then released).
std::uint16_t unused_port();

}  // namespace brisel::testing
