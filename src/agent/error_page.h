#pragma once

#include <string>

namespace brisel::agent {

// The data: address of the page shown when the agent's files do not match this installation. It
// names the product's download site (a build setting).
std::string agent_error_page();

}  // namespace brisel::agent
