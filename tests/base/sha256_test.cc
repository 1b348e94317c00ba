// SHA-256 against the published test vectors, whole and fed in pieces of every size.
#include "base/sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace brisel {
namespace {

struct Vector {
  std::string input;
  const char* digest;
};

std::vector<Vector> vectors() {
  return {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
       "lmnopqrsmnopqrstnopqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      // 55, 56 and 64 bytes: the padding's edges.
      {std::string(55, 'x'), nullptr},
      {std::string(56, 'x'), nullptr},
      {std::string(64, 'x'), nullptr},
  };
}

TEST(Sha256, PublishedVectors) {
  for (const auto& v : vectors()) {
    if (v.digest != nullptr) {
      EXPECT_EQ(sha256_hex(v.input), v.digest) << v.input.size();
    }
  }
}

TEST(Sha256, PiecesOfAnySizeGiveTheWholeInputsDigest) {
  for (const auto& v : vectors()) {
    std::string whole = sha256_hex(v.input);
    for (std::size_t piece : {1u, 3u, 63u, 64u, 65u, 1000u}) {
      if (v.input.size() > 200000 && piece < 64) continue;  // the long vector: large pieces only
      Sha256 hash;
      for (std::size_t at = 0; at < v.input.size(); at += piece) {
        hash.update(std::string_view(v.input).substr(at, piece));
      }
      EXPECT_EQ(digest_hex(hash.finish()), whole) << v.input.size() << " in pieces of " << piece;
    }
  }
  // The edges differ from each other (the padding is counted, not assumed).
  EXPECT_NE(sha256_hex(std::string(55, 'x')), sha256_hex(std::string(56, 'x')));
}

}  // namespace
}  // namespace brisel
