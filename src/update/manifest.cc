/*
 * Turns the update manifest's JSON text into a Manifest, or into an error that says which member
 * is at fault. The version and the optional texts come from the top level, the address and
 * signature from the platform's entry or the top level. Reading stops at the first fault, so no
 * half-filled manifest is returned.
 */
#include "update/manifest.h"

#include "base/json_reader.h"
#include "update/semver.h"

namespace brisel::update {
namespace {

using Json = json::Value;

// A required member that must be a non-empty string.
Result<std::string> required_string(const Json& object, const char* name) {
  std::optional<std::string> value = json::string_member(&object, name);
  if (!value || value->empty())
    return Error{std::string("manifest: missing or empty \"") + name + "\""};
  return std::move(*value);
}

// An optional member: absent or null gives "", otherwise it must be a string.
Result<std::string> optional_string(const Json& object, const char* name) {
  const Json* value = json::member(object, name);
  // Absent and null look the same to the caller; a number or an object is an error.
  if (value == nullptr || value->is_null()) return std::string();
  if (!value->is_string()) return Error{std::string("manifest: \"") + name + "\" is not text"};
  return value->get<std::string>();
}

}  // namespace

namespace {

Result<Manifest> read_manifest(std::string_view json_text, std::string_view platform_key) {
  const std::optional<Json> document = json::read_document(json_text);
  if (!document || !document->is_object()) return Error{"manifest: not a JSON object"};
  const Json& root = *document;

  Manifest manifest;
  auto version = required_string(root, "version");
  if (!version) return Error{version.error()};
  // Rejected here, so a returned manifest has a version that parse_semver accepts.
  if (!parse_semver(*version)) return Error{"manifest: \"version\" is not a semantic version"};
  manifest.version = std::move(*version);

  auto notes = optional_string(root, "notes");
  if (!notes) return Error{notes.error()};
  manifest.notes = std::move(*notes);
  auto pub_date = optional_string(root, "pub_date");
  if (!pub_date) return Error{pub_date.error()};
  manifest.pub_date = std::move(*pub_date);

  // Without "platforms" the top level describes the package itself. Once "platforms" is present
  // there is no way back: a missing key is an error even if the top level has a "url".
  const Json* package = &root;
  if (const Json* platforms = json::member(root, "platforms")) {
    if (!platforms->is_object()) return Error{"manifest: \"platforms\" is not an object"};
    const Json* entry = json::member(*platforms, platform_key);
    if (entry == nullptr) return Error{"manifest: no package for " + std::string(platform_key)};
    if (!entry->is_object()) return Error{"manifest: platform entry is not an object"};
    package = entry;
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
  // Exceptions of the JSON library become ordinary errors here, so callers have one way of failure
  // to handle for bad input.
  try {
    return read_manifest(json_text, platform_key);
  } catch (const json::Value::exception& e) {
    return Error{std::string("manifest: ") + e.what()};
  }
}

}  // namespace brisel::update
