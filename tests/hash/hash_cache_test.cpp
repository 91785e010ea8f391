#include "analysis/hash_cache.hpp"

#include <sys/time.h>

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "hash/sha256.hpp"

namespace tovra::analysis {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

const std::string kAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(HashCache, RemembersOnDiskAndTrustsOnlyUnchangedFiles) {
  TempDir project;
  fs::create_directories(project.path() / "Tovra" / "analysis");
  write_file(project.path() / "day1" / "a.mov", "abc");
  auto h = cached_hash(project.path() / "day1" / "a.mov", {});
  ASSERT_TRUE(h) << h.error().display();
  EXPECT_EQ(*h, kAbc);

  auto file = load_hash_cache(project.path() / "Tovra" / "analysis" / "hash-cache.json");
  ASSERT_EQ(file.entries.size(), 1u);
  EXPECT_EQ(file.entries.begin()->first, "day1/a.mov");
  EXPECT_EQ(file.entries.begin()->second.hash, kAbc);
  const std::string text = test::read_file(project.path() / "Tovra" / "analysis" / "hash-cache.json");
  EXPECT_EQ(text.rfind(R"({"version":1,"entries":{"day1/a.mov":{"size":3,"mtimeNs":)", 0), 0u) << text;

  EXPECT_EQ(unchanged_hash(project.path(), project.path() / "day1" / "a.mov"), kAbc);
  EXPECT_TRUE(size_and_mtime_vouch_for(project.path(), project.path() / "day1" / "a.mov", "BA7816BF" + kAbc.substr(8)));
  write_file(project.path() / "day1" / "a.mov", "abcd");
  EXPECT_FALSE(unchanged_hash(project.path(), project.path() / "day1" / "a.mov"));
  EXPECT_EQ(*cached_hash(project.path() / "day1" / "a.mov", {}), hash::sha256_hex("abcd"));
  EXPECT_TRUE(*verify_hash(project.path() / "day1" / "a.mov", hash::sha256_hex("abcd"), {}));
}

TEST(HashCache, KeptEntryIsTrustedWithoutReading) {
  TempDir project;
  fs::create_directories(project.path() / "Tovra" / "analysis");
  write_file(project.path() / "b.mov", "abc");
  auto st = size_and_mtime(project.path() / "b.mov");
  ASSERT_TRUE(st);
  // A seeded (deliberately different) hash with matching size and time is what comes back.
  ASSERT_TRUE(seed_hash_cache(project.path(), project.path() / "b.mov", st->first, st->second, std::string(64, 'F')));
  EXPECT_EQ(*cached_hash(project.path() / "b.mov", {}), std::string(64, 'f'));
  const std::string text = test::read_file(project.path() / "Tovra" / "analysis" / "hash-cache.json");
  EXPECT_NE(text.find("\n  \"entries\""), std::string::npos);  // the seeding path writes it indented
}

TEST(HashCache, UnusableCacheFilesReadAsEmpty) {
  TempDir dir;
  const auto f = dir.path() / "hash-cache.json";
  for (const char* text : {"{", R"({"version":2,"entries":{}})", R"({"version":1})",
                           R"({"version":1,"entries":{"a":{"size":1,"hash":"x"}}})",
                           R"({"version":1,"entries":{"a":{"size":"1","mtimeNs":1,"hash":"x"}}})",
                           R"({"version":1,"entries":{"a":{"size":-1,"mtimeNs":1,"hash":"x"}}})",
                           R"({"version":1.0,"entries":{}})"}) {
    write_file(f, text);
    EXPECT_TRUE(load_hash_cache(f).entries.empty()) << text;
  }
  // Nesting far past the reader's depth limit is refused, not followed down.
  write_file(f, R"({"version":1,"entries":{"a":)" + std::string(200000, '[') + std::string(200000, ']') + "}}");
  EXPECT_TRUE(load_hash_cache(f).entries.empty());
  write_file(f, R"({"version":1,"entries":{"a":{"size":1,"mtimeNs":-5,"hash":"x","extra":true}},"more":1})");
  EXPECT_EQ(load_hash_cache(f).entries.at("a"), (HashEntry{1, -5, "x"}));
}

TEST(HashCache, CancelAndNoProjectFolder) {
  TempDir dir;
  write_file(dir.path() / "c.mov", "abc");
  EXPECT_EQ(cached_hash(dir.path() / "c.mov", [] { return true; }).error().display(), "invalid: CANCELED");
  EXPECT_EQ(*cached_hash(dir.path() / "c.mov", {}), kAbc);  // memory only
  EXPECT_FALSE(fs::exists(dir.path() / "Tovra"));
}

}  // namespace
}  // namespace tovra::analysis
