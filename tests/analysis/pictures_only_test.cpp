#include "analysis/pictures_only.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "../support/result.hpp"
#include "../support/temp_dir.hpp"

namespace tovra::analysis::pictures_only {
namespace {

namespace fs = std::filesystem;
using test::IsErr;
using test::ok;
using test::read_file;
using test::TempDir;
using test::write_file;

fs::path store_file(const fs::path& project) { return project / "Tovra" / "analysis" / "pictures-only.json"; }

void set_mtime(const fs::path& p, int64_t sec, long nsec) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

ino_t inode_of(const fs::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return st.st_ino;
}

TEST(PicturesOnly, StampIsSizeAndNanosecondsAsTextAndNothingBefore1970) {
  TempDir dir;
  const fs::path f = dir.path() / "a.mov";
  write_file(f, "12345");
  set_mtime(f, 1'700'000'000, 5);
  EXPECT_EQ(stamp(f), (FileStamp{5, "1700000000000000005"}));
  set_mtime(f, 0, 0);
  EXPECT_EQ(stamp(f), (FileStamp{5, "0"}));
  set_mtime(f, -1, 999'999'999);
  EXPECT_FALSE(stamp(f));
  EXPECT_FALSE(stamp(dir.path() / "missing.mov"));
}

TEST(PicturesOnly, YesTwiceWritesOnceInKeyOrder) {
  TempDir dir;
  const fs::path project = dir.path();
  write_file(project / "b.mov", "bb");
  write_file(project / "A.mov", "a");
  set_mtime(project / "b.mov", 1'600'000'000, 1);
  set_mtime(project / "A.mov", 1'600'000'000, 2);
  PicturesOnly store;
  ASSERT_THAT(store.set(project, "b.mov", true), test::IsOk());
  ASSERT_THAT(store.set(project, "A.mov", true), test::IsOk());
  const std::string expected =
      "{\n  \"sources\": {\n"
      "    \"A.mov\": {\n      \"size\": 1,\n      \"modified_ns\": \"1600000000000000002\"\n    },\n"
      "    \"b.mov\": {\n      \"size\": 2,\n      \"modified_ns\": \"1600000000000000001\"\n    }\n"
      "  }\n}";
  EXPECT_EQ(read_file(store_file(project)), expected);
  const ino_t written = inode_of(store_file(project));
  ASSERT_THAT(store.set(project, "b.mov", true), test::IsOk());
  EXPECT_EQ(inode_of(store_file(project)), written);  // not replaced
  EXPECT_EQ(PicturesOnly::load(project).sources, store.sources);
}

TEST(PicturesOnly, NoForAnUnknownKeyCreatesNothingAndNoForAKnownOneRewrites) {
  TempDir dir;
  const fs::path project = dir.path();
  write_file(project / "clip.mov", "x");
  PicturesOnly store;
  ASSERT_THAT(store.set(project, "clip.mov", false), test::IsOk());
  ASSERT_THAT(store.set(project, "gone.mov", true), test::IsOk());  // no stamp counts as no
  EXPECT_FALSE(fs::exists(project / "Tovra"));
  ASSERT_THAT(store.set(project, "clip.mov", true), test::IsOk());
  EXPECT_TRUE(judged(project / "clip.mov"));
  ASSERT_THAT(store.set(project, "clip.mov", false), test::IsOk());
  EXPECT_EQ(read_file(store_file(project)), "{\n  \"sources\": {}\n}");
  EXPECT_FALSE(judged(project / "clip.mov"));
}

TEST(PicturesOnly, TouchedOrPre1970FileIsNotJudged) {
  TempDir dir;
  const fs::path project = dir.path();
  write_file(project / "day1" / "clip.mov", "x");
  PicturesOnly store;
  ASSERT_THAT(store.set(project, "day1/clip.mov", true), test::IsOk());
  EXPECT_TRUE(judged(project / "day1" / "clip.mov"));
  set_mtime(project / "day1" / "clip.mov", 1'800'000'000, 0);  // same content, new time
  EXPECT_FALSE(judged(project / "day1" / "clip.mov"));
  EXPECT_EQ(PicturesOnly::load(project).sources.count("day1/clip.mov"), 1u);  // kept, no longer matching

  ASSERT_THAT(store.set(project, "day1/clip.mov", true), test::IsOk());
  EXPECT_TRUE(judged(project / "day1" / "clip.mov"));
  set_mtime(project / "day1" / "clip.mov", -86400, 0);
  ASSERT_THAT(store.set(project, "day1/clip.mov", true), test::IsOk());  // removes the entry
  EXPECT_EQ(PicturesOnly::load(project).sources.count("day1/clip.mov"), 0u);
  EXPECT_FALSE(judged(project / "day1" / "clip.mov"));
}

TEST(PicturesOnly, NestedProjectsAnOuterMatchIsNotHiddenByAnInnerStore) {
  TempDir dir;
  const fs::path outer = dir.path();
  const fs::path inner = outer / "shoot";
  write_file(inner / "cam" / "clip.mov", "x");
  write_file(inner / "other.mov", "y");
  PicturesOnly outer_store;
  ASSERT_THAT(outer_store.set(outer, "shoot/cam/clip.mov", true), test::IsOk());
  PicturesOnly inner_store;
  ASSERT_THAT(inner_store.set(inner, "other.mov", true), test::IsOk());
  EXPECT_TRUE(judged(inner / "cam" / "clip.mov"));
  EXPECT_TRUE(judged(inner / "other.mov"));
  EXPECT_TRUE(judged(inner / "cam" / ".." / "cam" / "clip.mov"));
  // A folder named like the store file is no store.
  fs::remove(store_file(outer));
  fs::create_directories(store_file(outer));
  EXPECT_FALSE(judged(inner / "cam" / "clip.mov"));
}

TEST(PicturesOnly, UnreadableStoresReadAsEmpty) {
  TempDir dir;
  const fs::path project = dir.path();
  EXPECT_TRUE(PicturesOnly::load(project).sources.empty());
  for (const char* text : {"", "[", R"({"sources":{"a":{"size":1,"modified_ns":5}}})",
                           R"({"sources":{"a":{"size":-1,"modified_ns":"5"}}})",
                           R"({"sources":{"a":{"size":1}}})", R"({"sources":{},"sources":{}})",
                           R"({"sources":{"a":null}})"}) {
    write_file(store_file(project), text);
    EXPECT_TRUE(PicturesOnly::load(project).sources.empty()) << text;
  }
  write_file(store_file(project), R"({"v":1,"sources":{"a":{"size":1,"modified_ns":"5","x":[]}}})");
  EXPECT_EQ(PicturesOnly::load(project).sources.at("a"), (FileStamp{1, "5"}));
  write_file(store_file(project), R"({"other":true})");
  EXPECT_TRUE(PicturesOnly::load(project).sources.empty());
}

TEST(PicturesOnly, FailedFolderCreationIsReturnedAndTheStoreKeepsTheChange) {
  TempDir dir;
  const fs::path project = dir.path() / "project";
  write_file(project / "clip.mov", "x");
  write_file(project / "Tovra", "a file where the folder belongs");
  PicturesOnly store;
  EXPECT_THAT(store.set(project, "clip.mov", true), IsErr("IO_ERROR", ""));
  EXPECT_EQ(store.sources.count("clip.mov"), 1u);
}

TEST(PicturesOnly, OptionalStampOfOtherStoresIsNullWhenAbsent) {
  EXPECT_EQ(json::to_compact(std::optional<FileStamp>{}), "null");
  EXPECT_EQ(json::to_compact(std::optional<FileStamp>{FileStamp{3, "7"}}), R"({"size":3,"modified_ns":"7"})");
  EXPECT_FALSE(ok(json::read_text<std::optional<FileStamp>>("null")));
  EXPECT_EQ(json::compact(json::to_value(FileStamp{3, "7"})), R"({"modified_ns":"7","size":3})");
}

}  // namespace
}  // namespace tovra::analysis::pictures_only
