// parse_agent_settings on arbitrary bytes: never crashes, and an accepted port is only ever taken
// from a document that starts without a byte-order mark.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "agent/agent_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const brisel::agent::AgentSettings settings = brisel::agent::parse_agent_settings(bytes);
  const bool defaults =
      settings.port == brisel::agent::kDefaultAgentPort && settings.pill_token.empty();
  if (bytes.starts_with("\xEF\xBB\xBF") && !defaults) std::abort();
  if (settings.pill_token.size() > bytes.size()) std::abort();
  return 0;
}
