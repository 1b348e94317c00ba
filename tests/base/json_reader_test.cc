/*
 * Checks the reading of a whole JSON document and the lookup of its members. One table sends each
 * text through both the strict and the tolerant reader, which differ on numbers too large for a
 * double and on lone surrogates in values. A second test looks at what the tolerant reader puts in
 * place of such values. The last one follows the lookups, which take a pointer that may be null,
 * so that a chain of them ends in "absent" without a check at each step.
 */
#include "base/json_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace brisel::json {
namespace {

using namespace std::string_literals;

struct EdgeCase {
  const char* name;
  std::string text;
  bool strict_reads;    // read_document gives a value
  bool tolerant_reads;  // read_document_tolerant gives a value
};

// The edges of a document, read strictly and tolerantly.
TEST(ReadDocument, EdgesOfADocument) {
  // Texts with a NUL carry the s suffix: it keeps the length of the literal, where a plain literal
  // would end at the first NUL and the case would test only the valid part before it.
  const std::vector<EdgeCase> cases = {
      {"an object", R"({"a": 1})", true, true},
      {"a bare value", "7", true, true},
      {"white space around", " \t\r\n{\"a\": 1}\n\r\t ", true, true},
      {"empty", "", false, false},
      {"only white space", " \n", false, false},
      {"NUL after the value", "{\"a\": 1}\0"s, false, false},
      {"NUL and trailing text", "{\"a\": 1}\0{\"b\": 2}"s, false, false},
      {"NUL inside a string", "{\"a\": \"x\0y\"}"s, false, false},
      {"byte-order mark", "\xEF\xBB\xBF{\"a\": 1}", false, false},
      {"byte-order mark after white space", " \xEF\xBB\xBF{\"a\": 1}", false, false},
      {"trailing text", R"({"a": 1} x)", false, false},
      {"two documents", R"({"a": 1}{"a": 2})", false, false},
      {"two values on two lines", "1\n2", false, false},
      {"form feed is not JSON white space", "\f{\"a\": 1}", false, false},
      {"not UTF-8 in a string", "{\"a\": \"\xFF\"}", false, false},
      {"a comment", R"({"a": 1 /* c */})", false, false},
      {"1e400 in a member", R"({"a": 1, "b": 1e400})", false, true},
      {"-1e400 deep in an array", R"({"b": [[-1e400]]})", false, true},
      {"an integer beyond 64 bits", R"({"b": 18446744073709551616})", true, true},
      {"an integer beyond a double", "{\"b\": 1" + std::string(400, '0') + "}", false, true},
      {"a lone high surrogate in a member", R"({"a": 1, "b": "\ud800"})", false, true},
      {"a lone low surrogate in a member", R"({"b": ["x\udc00y"]})", false, true},
      {"a lone surrogate as a member name", R"({"\ud800": 1})", false, false},
      {"a surrogate pair", R"({"b": "\ud83d\ude00"})", true, true},
      {"a malformed number stays malformed", R"({"b": 01})", false, false},
      {"a malformed huge number stays malformed", R"({"b": 1.e400})", false, false},
      {"leading zeros on a huge integer stay malformed", "{\"b\": 0" + std::string(30, '1') + "}",
       false, false},
      {"unterminated string", R"({"b": "\ud800)", false, false},
  };
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(read_document(c.text).has_value(), c.strict_reads);
    // No row is read strictly but refused tolerantly: the tolerant reader accepts more values, not
    // another grammar, so 01 and 1.e400 fail in both.
    EXPECT_EQ(read_document_tolerant(c.text).has_value(), c.tolerant_reads);
  }
}

TEST(ReadDocumentTolerant, ReplacesOnlyWhatTheLibraryCannotHold) {
  const std::optional<Value> document = read_document_tolerant(
      R"({"huge": 1e400, "lone": "\ud800", "wide": 18446744073709560716, "neg": -18446744073709560716,)"
      R"( "pair": "\ud83d\ude00", "plain": 9100, "small": 1e-400, "text": "1e400 \"\\ud800\""})");
  ASSERT_TRUE(document);
  EXPECT_TRUE(document->at("huge").is_null());
  EXPECT_TRUE(document->at("lone").is_null());
  // An unsigned integer too wide for 64 bits keeps its low 64 bits instead of becoming null or a
  // double.
  EXPECT_EQ(document->at("wide").get<std::uint64_t>(), 9100u);  // 2^64 + 9100, modulo 2^64
  EXPECT_TRUE(document->at("neg").is_number_float());           // the library's own reading
  EXPECT_EQ(document->at("pair").get<std::string>(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(document->at("plain").get<int>(), 9100);
  // Too small is not too large: 1e-400 underflows to zero and stays a number, while 1e400 above
  // became null.
  EXPECT_EQ(document->at("small").get<double>(), 0.0);
  // Inside a string, 1e400 is mere text, and the doubled backslash is an escaped backslash
  // followed by "ud800", not a surrogate. Neither may be replaced.
  EXPECT_EQ(document->at("text").get<std::string>(), R"(1e400 "\ud800")");
}

TEST(Members, SayAbsentForAMissingMemberOrAWrongType) {
  const std::optional<Value> document = read_document(
      R"({"s": "text", "b": true, "o": {"s": "inner"}, "a": [1], "n": null, "i": 5})");
  ASSERT_TRUE(document);
  const Value* root = &*document;
  EXPECT_EQ(string_member(root, "s"), "text");
  EXPECT_EQ(string_member(root, "i"), std::nullopt);
  EXPECT_EQ(string_member(root, "missing"), std::nullopt);
  EXPECT_EQ(bool_member(root, "b"), true);
  EXPECT_EQ(bool_member(root, "n"), std::nullopt);
  EXPECT_EQ(string_member(object_member(root, "o"), "s"), "inner");
  // An array is not taken for an object; the null pointer can go straight into the next lookup.
  EXPECT_EQ(object_member(root, "a"), nullptr);
  EXPECT_EQ(string_member(object_member(root, "a"), "s"), std::nullopt);  // absent all the way down
  ASSERT_NE(array_member(root, "a"), nullptr);
  EXPECT_EQ(array_member(root, "a")->size(), 1u);
  EXPECT_EQ(array_member(root, "o"), nullptr);
  // member() tells a null value from a missing one: "n" is present, although bool_member calls it
  // absent.
  ASSERT_NE(member(root, "n"), nullptr);
  EXPECT_EQ(member(nullptr, "s"), nullptr);
  const Value array = Value::array({1});
  // Looking up a name in an array gives null rather than the exception that the library's own at()
  // would throw.
  EXPECT_EQ(member(array, "s"), nullptr);
}

}  // namespace
}  // namespace brisel::json
