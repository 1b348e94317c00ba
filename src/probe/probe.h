#pragma once
// The one way the shell talks HTTP to the agent: a single HTTP/1.0 GET to 127.0.0.1 on the
// agent's port, written directly on a TCP socket. Success means status 200 and yields the body.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace brisel::probe {

// Time allowed for the TCP connect.
inline constexpr std::chrono::milliseconds kProbeConnectTimeout{800};
// Longest silence allowed during any single receive.
inline constexpr std::chrono::milliseconds kProbeReceiveTimeout{4000};
// Bounds no healthy agent comes near, so that no peer can hold a caller long or exhaust memory:
// the whole call (connect, send, read) ends by this deadline, and a longer response fails.
inline constexpr std::chrono::milliseconds kProbeTotalDeadline{10000};
inline constexpr std::size_t kProbeMaxResponseBytes = 1024 * 1024;

// How long a peer that holds the port may take to accept the connection before its owner is
// judged by what the kernel says of the waiting connection.
inline constexpr std::chrono::milliseconds kPeerAcceptBound{500};

// Who accepted the connection to the port.
enum class PortHolder {
  nobody,      // nothing accepted the connection
  own_user,    // a program of this user: the exchange went ahead
  other_user,  // another user's program: nothing was sent to it
  unknown,     // the kernel could not say whose it is: nothing was sent to it
};

// What one exchange with the agent's port found.
struct ProbeAnswer {
  PortHolder holder = PortHolder::nobody;
  std::optional<std::uint32_t> holder_uid;  // the owner the kernel named, when it named one
  std::uint64_t peer_inode = 0;             // the accepting socket's inode, 0 when not known
  std::optional<std::string> body;          // the body of an answer with status 200
};

// Whether the exchange first asks the kernel who holds the port. Every use in the program checks;
// measuring the cost of the check is the one reason to skip it.
enum class OwnerCheck { required, skipped };

// GET `path` on 127.0.0.1:`port`, with "Authorization: Bearer <token>" when a token is given
// (even an empty one), once the kernel has said that the socket which accepted the connection is
// this user's: to any other peer nothing is sent, and no answer is read. The body on status 200;
// nothing on every kind of failure. Blocks the calling thread; shares no state, so any thread may
// call it. A stop requested on `stop` ends the exchange at once, with nothing; a connect under
// way first runs to its own bound (kProbeConnectTimeout).
// `bound` limits the whole exchange, as kProbeTotalDeadline does by default (a shorter one also
// limits each receive).
ProbeAnswer ask_agent(std::uint16_t port, std::string_view path,
                      std::optional<std::string_view> bearer_token,
                      const std::stop_token& stop = {}, OwnerCheck check = OwnerCheck::required,
                      std::chrono::milliseconds bound = kProbeTotalDeadline);

// ask_agent's body alone.
std::optional<std::string> probe_agent(std::uint16_t port, std::string_view path,
                                       std::optional<std::string_view> bearer_token,
                                       const std::stop_token& stop = {});

// Who accepts a TCP connection on 127.0.0.1:`port` within the connect timeout; nothing is sent.
// Tells "nothing listens" apart from "something listens but is not the agent", and this user's
// program from another's.
ProbeAnswer loopback_port_holder(std::uint16_t port);

// The exact request bytes that probe_agent sends.
std::string build_probe_request(std::string_view path,
                                std::optional<std::string_view> bearer_token);

// Judges a complete response (everything read until the peer closed the connection): the body
// when it is UTF-8, has a head ended by the first "\r\n\r\n", and its status line contains " 200 ".
std::optional<std::string> parse_probe_response(std::string_view response);

}  // namespace brisel::probe
