// The request that probe_agent writes and the judgement of the response it reads: pure text work.

#include <string>

#include "base/utf8.h"
#include "probe/probe.h"

namespace brisel::probe {

// The token line is written only when a token is given; an empty token still yields the header.
std::string build_probe_request(std::string_view path,
                                std::optional<std::string_view> bearer_token) {
  std::string request;
  // The fixed text comes to 58 bytes with the token header and 34 without it, so 64 plus the two
  // variable parts holds the whole request in one allocation.
  request.reserve(64 + path.size() + (bearer_token ? bearer_token->size() : 0));
  // HTTP/1.0 with no keep-alive asks the server to close after its answer, and that close is how
  // receive_all knows the response is complete.
  request.append("GET ").append(path).append(" HTTP/1.0\r\nHost: 127.0.0.1\r\n");
  if (bearer_token) request.append("Authorization: Bearer ").append(*bearer_token).append("\r\n");
  request.append("\r\n");
  return request;
}

std::optional<std::string> parse_probe_response(std::string_view response) {
  // The check covers the body as well as the head, so one malformed byte anywhere rejects the
  // response.
  if (!is_valid_utf8(response)) return std::nullopt;
  const std::size_t split = response.find("\r\n\r\n");
  if (split == std::string_view::npos) return std::nullopt;
  const std::string_view head = response.substr(0, split);
  if (head.empty()) return std::nullopt;

  std::string_view status_line = head;
  if (const std::size_t lf = head.find('\n'); lf != std::string_view::npos) {
    status_line = head.substr(0, lf);
    if (!status_line.empty() && status_line.back() == '\r') status_line.remove_suffix(1);
  }
  // The code needs a space on both sides: "HTTP/1.1 200 OK" passes, a line ending in "200" does
  // not.
  if (status_line.find(" 200 ") == std::string_view::npos) return std::nullopt;
  // Skips the four bytes of the blank line. An empty body gives an empty string, which differs
  // from the nothing returned on failure.
  return std::string(response.substr(split + 4));
}

}  // namespace brisel::probe
