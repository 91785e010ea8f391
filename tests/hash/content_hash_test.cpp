#include "analysis/content_hash.hpp"

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "hash/sha256.hpp"

namespace tovra::analysis {
namespace {

TEST(ContentHash, KnownDigests) {
  test::TempDir dir;
  test::write_file(dir.path() / "empty", "");
  test::write_file(dir.path() / "abc", "abc");
  EXPECT_EQ(*hash_file(dir.path() / "empty", {}), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(*hash_file(dir.path() / "abc", {}), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(hash::sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // Larger than one read: the same digest as hashing it at once.
  std::string big(200000, 'x');
  test::write_file(dir.path() / "big", big);
  EXPECT_EQ(*hash_file(dir.path() / "big", {}), hash::sha256_hex(big));
}

TEST(ContentHash, CancelAndMissingFile) {
  test::TempDir dir;
  test::write_file(dir.path() / "a", "a");
  auto cancelled = hash_file(dir.path() / "a", [] { return true; });
  ASSERT_FALSE(cancelled);
  EXPECT_EQ(cancelled.error().display(), "invalid: CANCELED");
  auto missing = hash_file(dir.path() / "none", {});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind(), AppError::Kind::Io);
}

}  // namespace
}  // namespace tovra::analysis
