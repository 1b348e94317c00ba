#include "update/manifest.h"

#include <nlohmann/json.hpp>

#include "update/semver.h"

namespace brisel::update {
namespace {

using Json = nlohmann::json;

// A required member that must be a non-empty string.
Result<std::string> required_string(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
    return Error{std::string("manifest: missing or empty \"") + name + "\""};
  }
  return it->get<std::string>();
}

// An optional member: absent or null gives "", otherwise it must be a string.
Result<std::string> optional_string(const Json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return std::string();
  if (!it->is_string()) return Error{std::string("manifest: \"") + name + "\" is not text"};
  return it->get<std::string>();
}

}  // namespace

namespace {

Result<Manifest> read_manifest(std::string_view json_text, std::string_view platform_key) {
  Json root = Json::parse(json_text, nullptr, /*allow_exceptions=*/false);
  if (!root.is_object()) return Error{"manifest: not a JSON object"};

  Manifest manifest;
  auto version = required_string(root, "version");
  if (!version) return Error{version.error()};
  if (!parse_semver(*version)) return Error{"manifest: \"version\" is not a semantic version"};
  manifest.version = std::move(*version);

  auto notes = optional_string(root, "notes");
  if (!notes) return Error{notes.error()};
  manifest.notes = std::move(*notes);
  auto pub_date = optional_string(root, "pub_date");
  if (!pub_date) return Error{pub_date.error()};
  manifest.pub_date = std::move(*pub_date);

  const Json* package = &root;
  if (auto platforms = root.find("platforms"); platforms != root.end()) {
    if (!platforms->is_object()) return Error{"manifest: \"platforms\" is not an object"};
    auto entry = platforms->find(std::string(platform_key));
    if (entry == platforms->end()) return Error{"manifest: no package for " + std::string(platform_key)};
    if (!entry->is_object()) return Error{"manifest: platform entry is not an object"};
    package = &*entry;
  }
  auto url = required_string(*package, "url");
  if (!url) return Error{url.error()};
  auto signature = required_string(*package, "signature");
  if (!signature) return Error{signature.error()};
  manifest.url = std::move(*url);
  manifest.signature = std::move(*signature);
  return manifest;
}

}  // namespace

Result<Manifest> parse_manifest(std::string_view json_text, std::string_view platform_key) {
  try {
    return read_manifest(json_text, platform_key);
  } catch (const nlohmann::json::exception& e) {
    return Error{std::string("manifest: ") + e.what()};
  }
}

}  // namespace brisel::update
