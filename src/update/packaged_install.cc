#include "update/packaged_install.h"

#include <unicode/ustring.h>
#include <unicode/utypes.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "base/executable_path.h"

namespace brisel::update {

bool is_packaged_install_path(std::string_view path_bytes) {
  if (path_bytes.size() > INT32_MAX / 4) return false;
  auto length = static_cast<int32_t>(path_bytes.size());

  // UTF-8 to UTF-16: never more code units than bytes; invalid sequences become U+FFFD.
  std::vector<UChar> text(static_cast<std::size_t>(length) + 1);
  int32_t text_length = 0;
  UErrorCode status = U_ZERO_ERROR;
  u_strFromUTF8WithSub(text.data(), static_cast<int32_t>(text.size()), &text_length,
                       path_bytes.data(), length, 0xFFFD, nullptr, &status);
  if (U_FAILURE(status)) return false;

  // Full lower-case mapping (root locale); a code point may grow into several, so ask for the size.
  status = U_ZERO_ERROR;
  int32_t lower_length = u_strToLower(nullptr, 0, text.data(), text_length, "", &status);
  if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return false;
  std::vector<UChar> lower(static_cast<std::size_t>(lower_length) + 1);
  status = U_ZERO_ERROR;
  u_strToLower(lower.data(), static_cast<int32_t>(lower.size()), text.data(), text_length, "",
               &status);
  if (U_FAILURE(status)) return false;

  std::u16string_view haystack(reinterpret_cast<const char16_t*>(lower.data()),
                               static_cast<std::size_t>(lower_length));
  return haystack.find(u"\\windowsapps\\") != std::u16string_view::npos;
}

PackagedInstall packaged_install_of(std::string_view path_bytes, bool folder_writable) {
  if (is_packaged_install_path(path_bytes)) return PackagedInstall::msix;
  for (std::string_view owned : {"/opt/brisel/", "/usr/"}) {
    if (path_bytes.starts_with(owned)) return PackagedInstall::manager;
  }
  return folder_writable ? PackagedInstall::none : PackagedInstall::manager;
}

PackagedInstall packaged_install() {
  auto path = executable_path();
  if (!path) return PackagedInstall::none;
  // An update swaps the whole tree with one unpacked beside it: both the tree's folder and the
  // folder holding it must be writable.
  const std::filesystem::path tree = path->parent_path();
  const bool writable =
      ::access(tree.c_str(), W_OK) == 0 && ::access(tree.parent_path().c_str(), W_OK) == 0;
  return packaged_install_of(path->native(), writable);
}

bool is_packaged_install() {
  return packaged_install() != PackagedInstall::none;
}

}  // namespace brisel::update
