// The update helper's reply as the program reads it: any bytes give a reply or a refusal, never a
// crash; a reply that is accepted reads back the same once written again, and an offer always has
// its three parts.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "update/helper_protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace brisel::update;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto reply = parse_reply(text);
  if (!reply) return 0;
  if ((reply->outcome == ReplyOutcome::offer) != reply->offer.has_value()) __builtin_trap();
  if (reply->offer && (reply->offer->version.empty() || reply->offer->url.empty() ||
                       reply->offer->signature.empty()))
    __builtin_trap();
  auto again = parse_reply(format_reply(*reply));
  if (!again || again->outcome != reply->outcome || again->message != reply->message ||
      again->confinement != reply->confinement || again->write != reply->write ||
      again->read != reply->read || again->connect != reply->connect ||
      again->offer.has_value() != reply->offer.has_value()) {
    __builtin_trap();
  }
  if (again->offer &&
      (again->offer->version != reply->offer->version || again->offer->url != reply->offer->url ||
       again->offer->signature != reply->offer->signature)) {
    __builtin_trap();
  }
  return 0;
}
