#include "url/idna.h"

#include <unicode/uidna.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "url/ascii.h"
#include "url/byte_set.h"
#include "url/utf8.h"

namespace brisel::url::detail {
namespace {

struct UidnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// One converter for the process: ICU's UTS #46 object is immutable and safe to share.
const UIDNA* uts46() {
  static const std::unique_ptr<UIDNA, UidnaCloser> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* opened =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    return std::unique_ptr<UIDNA, UidnaCloser>(U_SUCCESS(status) ? opened : nullptr);
  }();
  return idna.get();
}

// Errors that ICU reports but the URL Standard's settings do not check: hyphen placement
// (CheckHyphens off) and label or name lengths, empty labels included (VerifyDnsLength off).
constexpr std::uint32_t kIgnoredErrors =
    UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG |
    UIDNA_ERROR_LEADING_HYPHEN | UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

std::optional<std::string> uts46_to_ascii(std::string_view domain) {
  const UIDNA* idna = uts46();
  if (idna == nullptr || domain.size() > INT32_MAX / 4) return std::nullopt;
  std::string out(domain.size() * 2 + 64, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(length) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0 || length < 0) {
      return std::nullopt;
    }
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return std::nullopt;
}

constexpr std::string_view kForbiddenHostBytes{"\0\t\n\r #/:<>?@[\\]^|", 17};
constexpr ByteSet kForbiddenHost = byte_set(kForbiddenHostBytes);
// Forbidden host code points, C0 controls, '%' and DEL.
constexpr ByteSet kForbiddenDomain = [] {
  ByteSet set = with_bytes(kForbiddenHost, "%\x7F");
  for (std::size_t b = 0; b < 0x20; ++b) set[b] = true;
  return set;
}();

}  // namespace

bool is_forbidden_host_code_point(char c) {
  return contains(kForbiddenHost, c);
}

bool is_forbidden_domain_code_point(char c) {
  return contains(kForbiddenDomain, c);
}

std::optional<std::string> domain_to_ascii(std::string_view domain) {
  std::optional<std::string> result;
  if (is_ascii(domain)) {
    // An ASCII domain is taken as it is, lower-cased: its "xn--" labels are not decoded or
    // checked, as browsers do.
    result.emplace(domain);
    for (char& c : *result) c = to_ascii_lower(c);
  } else {
    result = uts46_to_ascii(domain);
  }
  if (!result || result->empty()) return std::nullopt;
  for (char c : *result) {
    if (is_forbidden_domain_code_point(c)) return std::nullopt;
  }
  return result;
}

}  // namespace brisel::url::detail
