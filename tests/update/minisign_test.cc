/*
 * Signs files with throwaway minisign keys, damages the package, the signature or the key in one
 * chosen place, and checks that verification refuses. Signature texts have four lines: untrusted
 * comment, signature, trusted comment and global signature. The helpers split them into lines and
 * decode a line to raw bytes, so that a test can change one field and put the text together again.
 * The fixture's verify then runs the same steps for all of them: parse the key, parse the
 * signature, open the file, verify it. Two key pairs exist so that signatures by a foreign key can
 * be made.
 */
#include "update/minisign.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include <sstream>
#include <vector>

#include "base/unique_fd.h"
#include "test_support.h"

namespace brisel::update {
namespace {

using testing::MinisignKeys;
using testing::TempDir;

// Splits at "\n" only, so a "\r" stays on its line, and a last line without a line end is kept.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Ends each line, the last included, with a newline; an empty list gives an empty text.
std::string join_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += line + "\n";
  return text;
}

// The buffer starts as long as the text, which is ample since four characters hold three bytes,
// and is then cut to the decoded length. With no characters to ignore, any stray one fails the
// decoding. EXPECT is used because ASSERT cannot return from a function with a result.
std::vector<unsigned char> decode(const std::string& b64) {
  std::vector<unsigned char> out(b64.size());
  std::size_t length = 0;
  EXPECT_EQ(sodium_base642bin(out.data(), out.size(), b64.data(), b64.size(), nullptr, &length,
                              nullptr, sodium_base64_VARIANT_ORIGINAL),
            0);
  out.resize(length);
  return out;
}

std::string encode(const std::vector<unsigned char>& bytes) {
  return testing::base64(
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// Replaces bytes [from, from+size) of the signature line with those of another signature file.
std::string splice_signature_line(const std::string& signature_file, std::size_t from,
                                  std::size_t size, const std::string& donor_file) {
  // Works on decoded bytes because a field such as the key id, at offset 2, does not begin on a
  // base64 character boundary. The range must lie within both decoded lines; nothing checks it.
  auto lines = lines_of(signature_file);
  auto donor = decode(lines_of(donor_file)[1]);
  auto raw = decode(lines[1]);
  std::copy(donor.begin() + static_cast<long>(from), donor.begin() + static_cast<long>(from + size),
            raw.begin() + static_cast<long>(from));
  lines[1] = encode(raw);
  return join_lines(lines);
}

class MinisignTest : public ::testing::Test {
 protected:
  MinisignTest() : keys_(dir_.path()), other_dir_(), other_keys_(other_dir_.path()) {}

  // Using the same name again overwrites the earlier file, which lets loops reuse one path.
  std::filesystem::path file_with(const std::string& name, const std::string& content) {
    auto path = dir_.path() / name;
    testing::write_file(path, content);
    return path;
  }

  // Parses the key and the signature texts and verifies the file with them.
  Status verify(const std::filesystem::path& file, const std::string& signature_text,
                const std::string& public_key_base64) {
    // Failures of every step come back as the same Status, so a bare EXPECT_FALSE does not tell a
    // parse error from a failed check; tests that need to know compare the message.
    auto key = parse_public_key_base64(public_key_base64);
    if (!key) return Error{key.error()};
    auto signature = parse_signature_base64(testing::base64(signature_text));
    if (!signature) return Error{signature.error()};
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) return Error{"open"};
    return verify_file(fd.get(), *signature, *key);
  }

  // Members are built in the order declared here, so each directory must stay above the keys that
  // are created in it.
  TempDir dir_;
  MinisignKeys keys_;
  TempDir other_dir_;
  MinisignKeys other_keys_;
};

TEST_F(MinisignTest, BothAlgorithmsMadeByMinisignVerify) {
  for (bool legacy : {false, true}) {
    // An empty file is a valid package to sign, so reading zero bytes must not be taken for a
    // failure.
    for (const std::string& content :
         {std::string(), std::string("package bytes"), std::string(300000, 'x')}) {
      auto file = file_with("package", content);
      std::string signature = keys_.sign(file, legacy);
      auto parsed = parse_signature_base64(testing::base64(signature));
      ASSERT_TRUE(parsed) << parsed.error();
      EXPECT_EQ(parsed->algorithm,
                legacy ? SignatureAlgorithm::legacy : SignatureAlgorithm::prehashed);
      EXPECT_EQ(parsed->trusted_comment, "test package");
      auto status = verify(file, signature, keys_.public_key_base64());
      EXPECT_TRUE(status) << (legacy ? "legacy" : "pre-hashed") << ", " << content.size()
                          << " bytes: " << status.error();
    }
  }
}

TEST_F(MinisignTest, ATamperedPackageIsRefused) {
  for (bool legacy : {false, true}) {
    auto file = file_with("package", std::string(100000, 'a'));
    std::string signature = keys_.sign(file, legacy);
    // The signature was made from the original content. This copy has the same length and one
    // changed byte, so only the content can give it away.
    std::string tampered(100000, 'a');
    tampered[54321] = 'b';
    testing::write_file(file, tampered);
    EXPECT_FALSE(verify(file, signature, keys_.public_key_base64()))
        << (legacy ? "legacy" : "pre-hashed");
    testing::write_file(file, std::string(99999, 'a'));  // truncated
    EXPECT_FALSE(verify(file, signature, keys_.public_key_base64()))
        << (legacy ? "legacy" : "pre-hashed");
  }
}

TEST_F(MinisignTest, ASignatureByAnotherKeyIsRefused) {
  auto file = file_with("package", "package bytes");
  std::string foreign = other_keys_.sign(file);
  // The foreign signature is intact, but its key id differs from our key's, and the error must say
  // so.
  auto status = verify(file, foreign, keys_.public_key_base64());
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().find("key id"), std::string::npos) << status.error();

  // The other key's signature relabelled with our key id: the signature itself must fail.
  std::string ours = keys_.sign(file);
  // Bytes 2 to 9 hold the key id, after the two algorithm bytes. With the id matching, the foreign
  // global signature would fail as well, but the message expected below is that of the package
  // signature, so that one is reported first.
  std::string relabelled = splice_signature_line(foreign, 2, 8, ours);
  status = verify(file, relabelled, keys_.public_key_base64());
  ASSERT_FALSE(status);
  EXPECT_EQ(status.error(), "signature does not verify");
}

TEST_F(MinisignTest, AKeyIdMismatchIsRefusedEvenWhenTheSignatureIsGood) {
  auto file = file_with("package", "package bytes");
  std::string ours = keys_.sign(file);
  std::string foreign = other_keys_.sign(file);
  // The reverse case: our good signature under the other key's id. The id is not part of the
  // signed bytes, so only comparing it with the key's id can refuse this.
  std::string wrong_id = splice_signature_line(ours, 2, 8, foreign);
  auto status = verify(file, wrong_id, keys_.public_key_base64());
  ASSERT_FALSE(status);
  EXPECT_NE(status.error().find("key id"), std::string::npos) << status.error();
}

TEST_F(MinisignTest, AnAlteredTrustedCommentOrGlobalSignatureIsRefused) {
  auto file = file_with("package", "package bytes");
  for (bool legacy : {false, true}) {
    auto lines = lines_of(keys_.sign(file, legacy, "version 0.1.8"));
    auto altered = lines;
    altered[2] = "trusted comment: version 9.9.9";
    auto status = verify(file, join_lines(altered), keys_.public_key_base64());
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error(), "trusted comment signature does not verify");

    altered = lines;
    auto global = decode(altered[3]);
    // Flips one bit in the decoded bytes and encodes them again, so the line stays well-formed
    // base64 of the right length and gets past the parser.
    global[10] ^= 1;
    altered[3] = encode(global);
    EXPECT_FALSE(verify(file, join_lines(altered), keys_.public_key_base64()));

    // The untrusted comment is not covered: changing it changes nothing.
    altered = lines;
    altered[0] = "untrusted comment: anything";
    EXPECT_TRUE(verify(file, join_lines(altered), keys_.public_key_base64()));
  }
}

TEST_F(MinisignTest, TheAlgorithmLabelIsBoundToTheSignature) {
  // A pre-hashed signature relabelled as legacy (and back) must not verify.
  auto file = file_with("package", "package bytes");
  for (bool legacy : {false, true}) {
    auto lines = lines_of(keys_.sign(file, legacy));
    auto raw = decode(lines[1]);
    // The second byte selects the algorithm: "Ed" signs the file's bytes, "ED" their BLAKE2b hash.
    // After the swap the verifier checks the signature against the wrong one of the two, while the
    // key id and global signature still match.
    raw[1] = legacy ? 'D' : 'd';
    lines[1] = encode(raw);
    EXPECT_FALSE(verify(file, join_lines(lines), keys_.public_key_base64()))
        << (legacy ? "legacy" : "pre-hashed");
  }
}

TEST_F(MinisignTest, PublicKeyParserRefusesMalformedKeys) {
  std::string good = keys_.public_key_file_text();
  // Padded base64 comes in groups of four, and 152 is 38 of them; the last case below cuts it to
  // 151 and so breaks the final group.
  ASSERT_EQ(keys_.public_key_base64().size(), 152u);
  ASSERT_TRUE(parse_public_key_base64(keys_.public_key_base64()));
  auto lines = lines_of(good);
  auto raw = decode(lines[1]);
  auto wrong_algorithm = raw;
  wrong_algorithm[1] = 'D';
  // A key line is 42 bytes (algorithm 2, id 8, key 32), which makes 56 characters without padding.
  // Cut to 40 characters it is still valid base64, of 30 bytes, and with "AAAA" added it holds 45,
  // so only a check of the exact length refuses these two.
  const std::string cases[] = {
      "",
      "not base64!",
      testing::base64(""),
      testing::base64(lines[1]),                                         // key line only
      testing::base64("comment: x\n" + lines[1] + "\n"),                 // not an untrusted comment
      testing::base64(lines[0] + "\n" + lines[1].substr(0, 40) + "\n"),  // short key line
      testing::base64(lines[0] + "\n" + lines[1] + "AAAA\n"),            // long key line
      testing::base64(lines[0] + "\n" + encode(wrong_algorithm) +
                      "\n"),  // "ED" is not a key algorithm
      testing::base64(lines[0] + "\n"),
      keys_.public_key_base64().substr(0, 151),  // broken outer base64
  };
  for (const auto& text : cases) EXPECT_FALSE(parse_public_key_base64(text)) << "input: " << text;
  // Windows line ends are accepted.
  EXPECT_TRUE(parse_public_key_base64(testing::base64(lines[0] + "\r\n" + lines[1] + "\r\n")));
}

TEST_F(MinisignTest, SignatureParserRefusesMalformedSignatures) {
  auto file = file_with("package", "package bytes");
  auto lines = lines_of(keys_.sign(file));
  auto raw = decode(lines[1]);
  auto unknown_algorithm = raw;
  unknown_algorithm[0] = 'X';
  // The shortened lines also stay valid base64: the signature line drops from 74 bytes to 71 and
  // the global signature from 64 to 63. The added "!" is instead outside the alphabet.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {lines[0], lines[1], lines[2]},                      // no global signature
      {"comment", lines[1], lines[2], lines[3]},           // untrusted prefix missing
      {lines[0], lines[1], "comment: x", lines[3]},        // trusted prefix missing
      {lines[0], lines[1].substr(4), lines[2], lines[3]},  // short signature line
      {lines[0], encode(unknown_algorithm), lines[2], lines[3]},
      {lines[0], lines[1], lines[2], lines[3].substr(0, 84)},  // short global signature
      {lines[0], lines[1] + "!", lines[2], lines[3]},
  };
  for (const auto& case_lines : cases) {
    std::string text = join_lines(case_lines);
    EXPECT_FALSE(parse_signature_base64(testing::base64(text))) << "input: " << text;
  }
  // Here the outer base64 layer itself is broken, so no lines are ever reached.
  EXPECT_FALSE(parse_signature_base64("%%%"));
  // The outer layer is valid this time, but it decodes to one long line with none of the required
  // parts.
  EXPECT_FALSE(parse_signature_base64(testing::base64(std::string(20000, 'a'))));
}

}  // namespace
}  // namespace brisel::update
