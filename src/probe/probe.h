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

// GET `path` on 127.0.0.1:`port`, with "Authorization: Bearer <token>" when a token is given
// (even an empty one). Returns the body on status 200; nothing on every kind of failure.
// Blocks the calling thread; shares no state, so any thread may call it. A stop requested on
// `stop` ends the exchange at once, with nothing; a connect under way first runs to its own
// bound (kProbeConnectTimeout).
std::optional<std::string> probe_agent(std::uint16_t port, std::string_view path,
                                       std::optional<std::string_view> bearer_token,
                                       const std::stop_token& stop = {});

// True when something accepts a TCP connection on 127.0.0.1:`port` within the connect timeout;
// nothing is sent. Tells "nothing listens" apart from "something listens but is not the agent".
bool loopback_port_accepts(std::uint16_t port);

// The exact request bytes that probe_agent sends.
std::string build_probe_request(std::string_view path,
                                std::optional<std::string_view> bearer_token);

// Judges a complete response (everything read until the peer closed the connection): the body
// when it is UTF-8, has a head ended by the first "\r\n\r\n", and its status line contains " 200 ".
std::optional<std::string> parse_probe_response(std::string_view response);

}  // namespace brisel::probe
