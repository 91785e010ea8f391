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
  auto back = read_report(nlohmann::json::parse(to_json(report).dump()));
  ASSERT_TRUE(back) << back.error().text();
  EXPECT_EQ(*back, report);

  auto arr = nlohmann::json::parse(R"(["/f", false, [["a","b"]], [], [{"from":"x","reason":"y","extra":1}]])");
  auto from_array = read_report(arr);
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
      {R"({"created":true,"copied":[],"skipped":[],"failed":[]})", "missing field `folder`"},
      {R"({"skipped":[],"copied":[]})", "missing field `folder`"},
      {R"({"folder":3,"created":"yes","copied":[],"skipped":[],"failed":[]})",
       "invalid type: string \"yes\", expected a boolean"},
      {R"({"folder":"f","created":true,"copied":{},"skipped":[],"failed":[]})",
       "invalid type: map, expected a sequence"},
      {R"({"folder":"f","created":true,"copied":[3],"skipped":[],"failed":[]})",
       "invalid type: integer `3`, expected struct CopiedFile"},
      {R"({"folder":"f","created":true,"copied":[],"skipped":[{"from":"a"}],"failed":[]})",
       "missing field `reason`"},
      {R"({"folder":1.5e3,"created":true,"copied":[],"skipped":[],"failed":[]})",
       "invalid type: floating point `1500.0`, expected a string"},
      {R"(["f", true, []])", "invalid length 3, expected struct DropCopyReport with 5 elements"},
      {R"(["f", true, [], [], [], 7])", "invalid length 6, expected fewer elements in array"},
      {R"(["f", true, [["a"]], [], []])", "invalid length 1, expected struct CopiedFile with 2 elements"},
      {R"(["f", true, [], [["a","b","c"]], []])", "invalid length 3, expected fewer elements in array"},
      {R"("report")", "invalid type: string \"report\", expected struct DropCopyReport"},
      {R"(null)", "invalid type: null, expected struct DropCopyReport"},
      {R"(["f", null])", "invalid type: null, expected a boolean"},
  };
  for (const auto& c : cases) {
    auto r = read_report(nlohmann::json::parse(c.json));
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
