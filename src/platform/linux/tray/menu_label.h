#pragma once
// A menu text as a menu label: panels read "_" as the mark of a keyboard mnemonic, so a literal
// underscore is written twice. The menu has no shortcuts, so no label carries a mnemonic.

#include <string>
#include <string_view>

namespace brisel::platform::linux_backend {

std::string menu_label(std::string_view text);

}  // namespace brisel::platform::linux_backend
