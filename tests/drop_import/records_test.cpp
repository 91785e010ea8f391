#include "drop_import/records.hpp"

#include <gtest/gtest.h>

#include "drop_import/notes.hpp"

namespace tovra::drop_import {
namespace {

DropCopyReport sample_report() {
  return {"/m/Tovra/clip", true, {{"/d/clip.mov", "/m/Tovra/clip/clip.mov"}},
          {{"/d/b.mov", "มีไฟล์นี้อยู่แล้ว"}}, {{"/d/c.mov", "ไม่พบไฟล์นี้แล้ว"}}};
}

TEST(DropRecords, CompactJsonKeepsFieldOrder) {
  EXPECT_EQ(to_json(sample_report()).dump(),
            R"({"folder":"/m/Tovra/clip","created":true,"copied":[{"from":"/d/clip.mov","to":"/m/Tovra/clip/clip.mov"}],)"
            R"("skipped":[{"from":"/d/b.mov","reason":"มีไฟล์นี้อยู่แล้ว"}],)"
            R"("failed":[{"from":"/d/c.mov","reason":"ไม่พบไฟล์นี้แล้ว"}]})");
  EXPECT_EQ(to_json(DropCopyProgress{"a.mov", 1, 3, 10, 20}).dump(),
            R"({"file":"a.mov","index":1,"count":3,"copiedBytes":10,"totalBytes":20})");
}

TEST(DropRecords, ReadsObjectAndArrayForms) {
  auto report = sample_report();
  auto back = read_report(to_json(report).dump());
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, report);

  auto from_array = read_report(R"(["/f", false, [["a","b"]], [], [{"from":"x","reason":"y","extra":1}]])");
  ASSERT_TRUE(from_array) << from_array.error().text();
  EXPECT_EQ(from_array->copied, (std::vector<CopiedFile>{{"a", "b"}}));
  EXPECT_EQ(from_array->failed, (std::vector<NotCopied>{{"x", "y"}}));
}

TEST(DropRecords, ReaderMessages) {
  struct Case {
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {R"({"created":true,"copied":[],"skipped":[],"failed":[]})", "missing field `folder` at line 1 column 53"},
      {R"({"skipped":[],"copied":[]})", "missing field `folder` at line 1 column 26"},
      {R"({"folder":3,"created":"yes","copied":[],"skipped":[],"failed":[]})",
       "invalid type: integer `3`, expected a string at line 1 column 11"},
      {R"({"folder":"f","created":"yes","copied":[],"skipped":[],"failed":[]})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 29"},
      {R"({"folder":"f","created":true,"copied":{},"skipped":[],"failed":[]})",
       "invalid type: map, expected a sequence at line 1 column 38"},
      {R"({"folder":"f","created":true,"copied":[3],"skipped":[],"failed":[]})",
       "invalid type: integer `3`, expected struct CopiedFile at line 1 column 40"},
      {R"({"folder":"f","created":true,"copied":[],"skipped":[{"from":"a"}],"failed":[]})",
       "missing field `reason` at line 1 column 64"},
      {R"({"folder":1.5e3,"created":true,"copied":[],"skipped":[],"failed":[]})",
       "invalid type: floating point `1500.0`, expected a string at line 1 column 15"},
      {R"({"folder":"a","created":true,"folder":"b","copied":[],"skipped":[],"failed":[]})",
       "duplicate field `folder` at line 1 column 38"},
      {R"({"folder":"f","created":true,"copied":[{"from":"a","to":"b","from":"c"}],"skipped":[],"failed":[]})",
       "duplicate field `from` at line 1 column 67"},
      {R"(["f", true, []])", "invalid length 3, expected struct DropCopyReport with 5 elements at line 1 column 15"},
      {R"(["f", true, [], [], [], 7])", "trailing characters at line 1 column 25"},
      {R"(["f", true, [["a"]], [], []])", "invalid length 1, expected struct CopiedFile with 2 elements at line 1 column 18"},
      {R"(["f", true, [], [["a","b","c"]], []])", "trailing characters at line 1 column 27"},
      {R"("report")", "invalid type: string \"report\", expected struct DropCopyReport at line 1 column 8"},
      {R"(null)", "invalid type: null, expected struct DropCopyReport at line 1 column 4"},
      {R"(["f", null])", "invalid type: null, expected a boolean at line 1 column 10"},
      {R"({"folder":"f",)", "EOF while parsing a value at line 1 column 14"},
  };
  for (const auto& c : cases) {
    auto r = read_report(c.json);
    ASSERT_FALSE(r) << c.json;
    EXPECT_EQ(r.error().kind(), AppError::Kind::Json);
    EXPECT_EQ(r.error().text(), c.message) << c.json;
  }
}

TEST(DropNotes, CopyNoteNamesFiveAndCounts) {
  DropCopyReport r;
  r.folder = "/p/footage";
  EXPECT_FALSE(ai_note(r));
  r.copied = {{"/x/a.mov", "/p/footage/a.mov"}};
  EXPECT_EQ(*ai_note(r),
            "[Tovra] The user dropped 1 file into the project folder: a.mov (copied into /p/footage).");

  r.created = true;
  r.copied.clear();
  const std::string long_name = std::string(46, 'n') + ".mov";  // 50 characters
  r.copied.push_back({"x", "/p/footage/" + long_name});
  for (int i = 2; i <= 7; ++i) r.copied.push_back({"x", "C:\\drop\\f" + std::to_string(i) + ".mov\\"});
  EXPECT_EQ(*ai_note(r), "[Tovra] The user dropped 7 files into a new project folder Tovra made for them: " +
                             std::string(39, 'n') + "…, f2.mov, f3.mov, f4.mov, f5.mov, +2 more (copied into /p/footage).");

  // 40 characters stay whole; Thai counts by character, not byte.
  r.copied = {{"x", "/p/" + std::string(40, 'k')}, {"x", "/p/" + std::string(30, 'a') + "คลิปงานแต่งงาน"}};
  EXPECT_EQ(*ai_note(r), "[Tovra] The user dropped 2 files into a new project folder Tovra made for them: " +
                             std::string(40, 'k') + ", " + std::string(30, 'a') +
                             "คลิปงานแต…" + " (copied into /p/footage).");
}

TEST(DropNotes, ReferenceNoteAndRefusalName) {
  EXPECT_FALSE(ai_reference_note({}));
  const std::string tail =
      ". To make the user's own look pack from it: look_pack action:measure path:<that file>, then look_pack "
      "action:preview and look_pack action:save. Borrow its grammar, never its content.";
  const std::string head = "[Tovra] The user marked ";
  const std::string mid =
      " as a REFERENCE clip, not footage (Tovra moved its copy out of the footage; never analyse it or cut it into "
      "the user's video; the user's original is untouched): ";
  EXPECT_EQ(*ai_reference_note({{"/f/a.mov", "/f/Tovra/references/a.mov"}}),
            head + "1 file" + mid + "/f/Tovra/references/a.mov" + tail);
  EXPECT_EQ(*ai_reference_note({{"/f/a.mov", "/r/a.mov"}, {"/f/b.mov", "/r/b.mov"}}),
            head + "these files" + mid + "/r/a.mov, /r/b.mov" + tail);

  EXPECT_EQ(last_piece("/Users/a/clip.mov"), "clip.mov");
  EXPECT_EQ(last_piece("C:\\clips\\b.mov\\"), "b.mov");
  EXPECT_EQ(last_piece("//"), "//");
  EXPECT_EQ(refusal_line({"/Users/a/mine.mov", "ไม่พบไฟล์แล้ว"}), "mine.mov (ไม่พบไฟล์แล้ว)");
}

}  // namespace
}  // namespace tovra::drop_import
