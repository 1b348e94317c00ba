#pragma once
// The one way this program reads JSON: a strict document, then members looked up by type.

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace brisel::json {

using Value = nlohmann::json;

// Exactly one JSON value with only JSON white space (space, tab, line feed, carriage return)
// around it, in valid UTF-8. Anything else is an error (nothing): a NUL byte anywhere, a leading
// byte-order mark, trailing text, a second value.
std::optional<Value> read_document(std::string_view text);

// The same, for a document of which the caller reads only a few members, so that what it does not
// read cannot spoil the rest. Numbers and strings the library cannot hold are accepted as null
// (a number beyond a double's range, a string with a lone surrogate escape), except that a
// non-negative integer beyond 64 bits is kept modulo 2^64, its low bits exact.
std::optional<Value> read_document_tolerant(std::string_view text);

// The member `name` of `value` when `value` is an object that has it; otherwise nothing.
const Value* member(const Value* value, std::string_view name);
const Value* member(const Value& value, std::string_view name);

// Typed members: absent (nothing) when missing, or when present with another type.
const Value* object_member(const Value* value, std::string_view name);
const Value* array_member(const Value* value, std::string_view name);
std::optional<std::string> string_member(const Value* value, std::string_view name);
std::optional<bool> bool_member(const Value* value, std::string_view name);

}  // namespace brisel::json
