/*
 * Gives a test a real TCP peer whose conduct it chooses. The constructor opens the listener,
 * learns its port and starts a thread; that thread accepts one client, gathers its request up to
 * the blank line and hands the socket to a behaviour, which decides what the client sees. The
 * connection closes when the behaviour returns, and the destructor joins the thread.
 */
#include "loopback_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <stdexcept>

namespace brisel::testing {

UniqueFd listen_on(std::uint32_t address, std::uint16_t& port, int backlog) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  // The port stays 0, which asks the system to pick one; `getsockname` then reports its choice.
  sockaddr_in where{};
  where.sin_family = AF_INET;
  where.sin_addr.s_addr = htonl(address);
  socklen_t length = sizeof where;
  if (!fd || ::bind(fd.get(), reinterpret_cast<sockaddr*>(&where), sizeof where) != 0 ||
      ::listen(fd.get(), backlog) != 0 ||
      ::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&where), &length) != 0) {
    throw std::runtime_error("cannot listen on an IPv4 address");
  }
  port = ntohs(where.sin_port);
  return fd;
}

LoopbackServer::LoopbackServer(std::function<void(int)> behaviour, bool read_request) {
  // Listening starts before the thread does, so a client may connect as soon as the constructor
  // returns: the backlog holds it until the accept.
  listener_ = listen_on(INADDR_LOOPBACK, port_);
  thread_ = std::thread([this, behaviour = std::move(behaviour), read_request] {
    UniqueFd connection(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) return;
    char chunk[4096];
    // Searches all the bytes so far, so a blank line split between two reads is still found. Bytes
    // that arrive with the end of the head are kept too.
    while (read_request && request_.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = ::recv(connection.get(), chunk, sizeof chunk, 0);
      // A client that leaves before its head is complete never reaches the behaviour.
      if (got <= 0) return;
      request_.append(chunk, static_cast<std::size_t>(got));
    }
    behaviour(connection.get());
  });
}

LoopbackServer::~LoopbackServer() {
  // Wakes an accept that never got a connection.
  ::shutdown(listener_.get(), SHUT_RDWR);
  // Waits for the behaviour to end. One that keeps the connection open ends only once the client
  // has closed, so the client must go first.
  thread_.join();
}

std::string LoopbackServer::request() {
  return request_;
}

bool send_all(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    // A send may take only part of the bytes; the rest goes in the next round.
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

std::function<void(int)> reply_and_close(std::string response) {
  return [response = std::move(response)](int socket) { send_all(socket, response); };
}

std::function<void(int)> reply_and_keep_open(std::string response) {
  return [response = std::move(response)](int socket) {
    send_all(socket, response);
    char byte;
    while (::recv(socket, &byte, 1, 0) > 0) {  // until the client gives up and closes
    }
  };
}

std::function<void(int)> drip(std::string response_start, std::chrono::milliseconds every) {
  return [response_start = std::move(response_start), every](int socket) {
    if (!send_all(socket, response_start)) return;
    // One byte at a time, each well within the receive timeout, until the client hangs up.
    while (send_all(socket, "x")) std::this_thread::sleep_for(every);
  };
}

std::uint16_t unused_port() {
  std::uint16_t port = 0;
  listen_on(INADDR_LOOPBACK, port);  // closed again at once
  return port;
}

}  // namespace brisel::testing
