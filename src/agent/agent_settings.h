#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace brisel::agent {

inline constexpr std::uint16_t kDefaultAgentPort = 8754;

// What the shell takes from the agent's config.json: the loopback port and the status token.
struct AgentSettings {
  std::uint16_t port = kDefaultAgentPort;
  std::string pill_token;
};

// Interprets the bytes of a config.json. "port": a non-negative integer of any size, of which the
// low 16 bits are taken; "secrets"."pill_token": a string, kept exactly. Anything else (not UTF-8,
// a leading byte-order mark, not one JSON document, wrong types) yields the defaults for that
// member or all. Members not read here may hold any JSON value, even numbers no double can hold.
AgentSettings parse_agent_settings(std::string_view file_bytes);

// parse_agent_settings over `config.json` in the agent home; a missing or unreadable file gives the
// defaults. Never fails.
AgentSettings read_agent_settings();

// The settings with where they came from: when config.json exists but cannot be used, `problem`
// says why (the system's error, or the JSON reader's reason with its line and column), and the
// settings are the defaults. A missing file is no problem: the first-run setup makes it.
struct SettingsRead {
  AgentSettings settings;
  std::filesystem::path file;
  std::optional<std::string> problem;
};
SettingsRead read_agent_settings_explained();

}  // namespace brisel::agent
