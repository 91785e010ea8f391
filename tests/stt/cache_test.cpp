#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "stt/cache.hpp"
#include "support/temp_dir.hpp"

namespace tovra::stt {
namespace {

std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_file(const std::filesystem::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

TEST(SttCache, SharedWhileHeldAndReadAgainAfter) {
  test::TempDir dir;
  auto a = Cache::open(dir.path());
  auto b = Cache::open(dir.path() / "." / "");
  EXPECT_EQ(a.get(), b.get());
  a->put("k1", Reply{"one", "th", {{"o", 0, 0.5}}});
  EXPECT_EQ(b->get("k1")->text, "one");
  EXPECT_FALSE(b->get("k2"));
  // Changed by hand while held: the open cache does not see it.
  write_file(dir.path() / "stt-cache.json", R"({"k2":{"text":"two","language":null}})");
  EXPECT_FALSE(Cache::open(dir.path())->get("k2"));
  a.reset();
  b.reset();
  auto c = Cache::open(dir.path());
  EXPECT_EQ(c->get("k2")->text, "two");
  EXPECT_FALSE(c->get("k1"));
}

TEST(SttCache, DamagedFilesOpenEmptyAndAreReplaced) {
  for (std::string damaged : {"[]", "{", R"({"k":3})", R"({"k":{"language":"th"}})"}) {
    test::TempDir dir;
    write_file(dir.path() / "stt-cache.json", damaged);
    auto c = Cache::open(dir.path());
    EXPECT_FALSE(c->get("k")) << damaged;
    c->put("n", Reply{"new", std::nullopt, {}});
    EXPECT_EQ(read_file(dir.path() / "stt-cache.json"), R"({"n":{"text":"new","language":null}})");
  }
}

TEST(SttCache, KeysAndOverwrites) {
  const std::string audio = "mp3 bytes";
  const auto first = cache_key(audio, "x-ai/grok-stt-1.0", std::string("th"));
  EXPECT_EQ(first.size(), 64u + 1 + 17 + 1 + 2);
  EXPECT_EQ(first.substr(64), "|x-ai/grok-stt-1.0|th");
  EXPECT_NE(first, cache_key(audio, "google/gemini-3.1-flash-lite", std::string("th")));
  EXPECT_EQ(cache_key(audio, "m", std::nullopt).substr(64), "|m|auto");
  test::TempDir dir;
  auto c = Cache::open(dir.path());
  c->put("k", Reply{"first", std::nullopt, {}});
  c->put("k", Reply{"second", std::nullopt, {}});
  EXPECT_EQ(c->get("k")->text, "second");
  EXPECT_EQ(read_file(dir.path() / "stt-cache.json"), R"({"k":{"text":"second","language":null}})");
}

TEST(SttCache, UnwritableFolderKeepsEntriesInMemory) {
  test::TempDir dir;
  const auto missing = dir.path() / "gone";
  auto c = Cache::open(missing);
  c->put("k", Reply{"kept", std::nullopt, {}});
  EXPECT_EQ(c->get("k")->text, "kept");
  EXPECT_FALSE(std::filesystem::exists(missing / "stt-cache.json"));
}

}  // namespace
}  // namespace tovra::stt
