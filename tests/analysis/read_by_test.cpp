#include "analysis/read_by.hpp"

#include <gtest/gtest.h>

#include "../support/result.hpp"
#include "../support/temp_dir.hpp"

namespace tovra::analysis::read_by {
namespace {

namespace fs = std::filesystem;
using test::IsErr;
using test::read_file;
using test::TempDir;
using test::write_file;

const std::string kHash = std::string(64, 'a');

fs::path store_file(const fs::path& project) { return project / "Tovra" / "analysis" / "read-by.json"; }

TEST(ReadBy, MissingOrMalformedStoresReadAsEmpty) {
  TempDir dir;
  EXPECT_TRUE(ReadBy::load(dir.path()).stamps.empty());
  for (const char* text : {"", "not json", "{}", R"({"other":1})", R"({"stamps":{"a":"s"},"stamps":{}})",
                           R"({"stamps":{"a":1}})", R"({"stamps":null})", R"({"stamps":{"a":"s"}} x)"}) {
    write_file(store_file(dir.path()), text);
    const ReadBy store = ReadBy::load(dir.path());
    EXPECT_TRUE(store.stamps.empty()) << text;
    EXPECT_FALSE(store.by("a", "s")) << text;
  }
  write_file(store_file(dir.path()), R"({"version":3,"stamps":{"a":"s"}})");
  EXPECT_TRUE(ReadBy::load(dir.path()).by("a", "s"));
  EXPECT_FALSE(ReadBy::load(dir.path()).by("a", "S"));
  EXPECT_FALSE(ReadBy::load(dir.path()).by("b", "s"));
}

TEST(ReadBy, RecordingTheHeldStampWritesNothingAndOthersRewriteInKeyOrder) {
  TempDir dir;
  const fs::path file = store_file(dir.path());
  const std::string hand = R"({"stamps":{")" + kHash + R"(":"s1"}})";
  write_file(file, hand);
  ReadBy store = ReadBy::load(dir.path());
  ASSERT_THAT(store.record(dir.path(), kHash, "s1"), test::IsOk());
  EXPECT_EQ(read_file(file), hand);  // not rewritten

  ASSERT_THAT(store.record(dir.path(), kHash + "-audio-only", "s2"), test::IsOk());
  ASSERT_THAT(store.record(dir.path(), "0" + kHash.substr(1), "s3"), test::IsOk());
  ASSERT_THAT(store.record(dir.path(), kHash, "s4"), test::IsOk());
  EXPECT_EQ(read_file(file), "{\n  \"stamps\": {\n"
                             "    \"0" + kHash.substr(1) + "\": \"s3\",\n"
                             "    \"" + kHash + "\": \"s4\",\n"
                             "    \"" + kHash + "-audio-only\": \"s2\"\n"
                             "  }\n}");
  EXPECT_TRUE(ReadBy::load(dir.path()).by(kHash, "s4"));
}

TEST(ReadBy, FailedWriteKeepsTheEntryInMemory) {
  TempDir dir;
  ReadBy store;
  EXPECT_THAT(store.record(dir.path(), kHash, "s1"),
              IsErr("IO_ERROR", "save analysis checkpoint " + store_file(dir.path()).string()));
  EXPECT_TRUE(store.by(kHash, "s1"));
  EXPECT_FALSE(fs::exists(dir.path() / "Tovra"));
}

}  // namespace
}  // namespace tovra::analysis::read_by
