#include "analysis/atomic.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/result.hpp"
#include "../support/temp_dir.hpp"

namespace tovra::analysis {
namespace {

namespace fs = std::filesystem;
using test::IsErr;
using test::read_file;
using test::TempDir;

struct Note {
  std::string title;
  std::vector<std::string> tags;
  std::optional<std::string> remark;
  std::vector<std::string> extra;  // left out when empty
  static const json::Schema<Note>& json_schema() {
    static const json::Schema<Note> s(
        "Note", json::UnknownKeys::Skip,
        {json::field<&Note::title>("title", json::Need::Required),
         json::field<&Note::tags>("tags"),
         json::field<&Note::remark>("remark"),
         json::field<&Note::extra>("extra", json::Need::Defaulted, json::Emit::UnlessEmpty)});
    return s;
  }
};

std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

TEST(AnalysisAtomic, WritesPrettyTwoSpaceFormWithoutFinalLineBreak) {
  TempDir dir;
  const fs::path dest = dir.path() / "index.json";
  Note n{"ภาพ\x1f\"q\"\b\t\n\f\r\x01/\\\x7f", {}, std::nullopt, {}};
  ASSERT_THAT(atomic(dest, n), test::IsOk());
  EXPECT_EQ(read_file(dest),
            "{\n"
            "  \"title\": \"ภาพ\\u001f\\\"q\\\"\\b\\t\\n\\f\\r\\u0001/\\\\\x7f\",\n"
            "  \"tags\": [],\n"
            "  \"remark\": null\n"
            "}");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"index.json"});

  Note m{"b", {"x", "y"}, "ok", {"z"}};
  ASSERT_THAT(atomic(dest, m), test::IsOk());
  EXPECT_EQ(read_file(dest),
            "{\n"
            "  \"title\": \"b\",\n"
            "  \"tags\": [\n"
            "    \"x\",\n"
            "    \"y\"\n"
            "  ],\n"
            "  \"remark\": \"ok\",\n"
            "  \"extra\": [\n"
            "    \"z\"\n"
            "  ]\n"
            "}");
}

TEST(AnalysisAtomic, MissingFolderFailsWithCheckpointTextAndLeavesNoTemporary) {
  TempDir dir;
  const fs::path dest = dir.path() / "Tovra" / "analysis" / "index.json";
  auto r = atomic(dest, Note{"a", {}, {}, {}});
  EXPECT_THAT(r, IsErr("IO_ERROR", "io error: save analysis checkpoint " + dest.string() +
                                       ": No such file or directory"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().io_code(), std::errc::no_such_file_or_directory);
  EXPECT_TRUE(names_in(dir.path()).empty());
}

TEST(AnalysisAtomic, FailedRenameKeepsDestinationAndRemovesTemporary) {
  TempDir dir;
  // A destination that is a folder with content cannot be renamed over.
  const fs::path dest = dir.path() / "read-by.json";
  fs::create_directory(dest);
  test::write_file(dest / "keep", "kept");
  auto r = atomic_bytes(dest, "{}");
  EXPECT_THAT(r, IsErr("IO_ERROR", "save analysis checkpoint " + dest.string() + ": "));
  EXPECT_EQ(read_file(dest / "keep"), "kept");
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"read-by.json"});
}

TEST(AnalysisAtomic, ConcurrentWritersLeaveOneWholeVersion) {
  TempDir dir;
  const fs::path dest = dir.path() / "pictures-only.json";
  const Note a{std::string(200000, 'a'), {"first"}, {}, {}};
  const Note b{std::string(300000, 'b'), {"second"}, {}, {}};
  const std::string text_a = json::to_pretty(a);
  const std::string text_b = json::to_pretty(b);
  ASSERT_THAT(atomic(dest, a), test::IsOk());
  std::atomic<bool> done{false};
  std::atomic<int> mixed{0};
  std::thread reader([&] {
    while (!done) {
      const std::string seen = read_file(dest);
      if (seen != text_a && seen != text_b) ++mixed;
    }
  });
  std::vector<std::thread> writers;
  for (int w = 0; w < 2; ++w) {
    writers.emplace_back([&, w] {
      for (int i = 0; i < 20; ++i) (void)atomic(dest, w == 0 ? a : b);
    });
  }
  for (auto& t : writers) t.join();
  done = true;
  reader.join();
  EXPECT_EQ(mixed.load(), 0);
  const std::string last = read_file(dest);
  EXPECT_TRUE(last == text_a || last == text_b);
  EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"pictures-only.json"});
}

}  // namespace
}  // namespace tovra::analysis
