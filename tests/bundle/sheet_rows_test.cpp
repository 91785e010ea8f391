#include <gtest/gtest.h>

#include "bundle/sheet_rows.hpp"
#include "json/write.hpp"

namespace tovra::bundle {
namespace {

SheetItemB item(std::string id, std::optional<std::string> path, std::optional<std::string> url = std::nullopt) {
  return SheetItemB{std::move(id), "footage", "video", "", std::move(path), std::move(url)};
}

SheetSource source(std::string path, std::string hash, std::string kind = "video") {
  SheetSource s;
  s.source_path = std::move(path);
  s.source_hash = std::move(hash);
  s.kind = std::move(kind);
  s.duration_ms = 4200;
  s.speech_state = "ok";
  return s;
}

json::Value moment(const char* flag) { return json::Value{{"flag", flag}}; }

TEST(BundleSheetRows, RowsStatesFlagsAndDuplicates) {
  ProjectBundle b;
  b.sheet_items = {item("a", "Day 1\\cam A\\take2.mov"), item("b", "Day 1/cam A/take3.mov"), item("c", "loose.mp4"),
                   item("d", std::nullopt, "https://shop/x"), item("e", "dir/"), item("f", "gone.mp4"),
                   item("g", "Day 1/cam A/take2.mov")};
  b.proj.captions = {{"a", "first caption"}};
  b.proj.excluded = {{"b", true}, {"c", false}};
  SheetIndex index;
  index.assets = {source("Day 1\\cam A\\take2.mov", "h-a"), source("Day 1/cam A/take2.mov", "h-dup"),
                  source("Day 1/cam A/take3.mov", "h-b"), source("loose.mp4", "h-c", "audio")};
  index.assets[2].speech_state = "no_audio";
  index.assets[2].speech_error = "อ่านเสียงในไฟล์นี้ไม่ได้ ใช้ได้แค่ภาพ เหมือนคลิปไม่มีเสียง (decoder)";
  index.audio_only_paths = {"Day 1/cam A/take3.mov"};
  SheetTagLookups tags;
  tags.flagged_moments = [](const SheetSource&) {
    return std::vector<json::Value>{moment("price"), moment("price"), moment("other_brand"), json::Value{{"x", 1}}};
  };
  tags.likely_duplicate_of = [](const std::string& hash) -> std::optional<std::string> {
    if (hash == "h-a") return "Day 1\\cam A\\take3.mov";
    if (hash == "h-b") return "elsewhere\\x.mov";
    return std::nullopt;
  };
  const auto paths = sheet_paths(b.sheet_items);
  EXPECT_EQ(paths[0], "Day 1/cam A/take2.mov");
  std::vector<std::string> folders;
  auto rows = sheet_footage_rows(b, index, {"gone.mp4"}, tags, paths, folders);
  ASSERT_EQ(rows.size(), 7u);
  std::vector<std::string> got;
  for (const auto& [row, caption] : rows) got.push_back(json::compact(row) + " " + caption);
  EXPECT_EQ(got, (std::vector<std::string>{
                     R"([0,"take2.mov","h-a",4200,null,"","p2 b1",1] first caption)",
                     R"([0,"take3.mov","h-b",4200,null,"excluded","","elsewhere/x.mov"] )",
                     R"([1,"loose.mp4","h-c",4200,null,"","",null] )",
                     R"([1,"https://shop/x","",null,null,"no_evidence","",null] )",
                     R"([2,"","",null,null,"no_evidence","",null] )",
                     R"([1,"gone.mp4","",null,null,"skipped","",null] )",
                     R"([0,"take2.mov","h-a",4200,null,"","p2 b1",1] )",
                 }));
  EXPECT_EQ(folders, (std::vector<std::string>{"Day 1/cam A", "", "dir"}));
}

TEST(BundleSheetRows, PicturesOnlyNeedsTheWholeAnalysisText) {
  SheetSource s = source("a", "h");
  s.speech_state = "no_audio";
  s.speech_error = "อ่านเสียงในไฟล์นี้ไม่ได้ ใช้ได้แค่ภาพ เหมือนคลิปไม่มีเสียง";
  EXPECT_TRUE(sound_unreadable(s));
  s.speech_error = "อ่านเสียงในไฟล์นี้ไม่ได้";
  EXPECT_FALSE(sound_unreadable(s));
  s.speech_error.reset();
  EXPECT_FALSE(sound_unreadable(s));

  ProjectBundle b;
  b.sheet_items = {item("a", "a")};
  SheetIndex index;
  index.assets = {source("a", "h")};
  index.assets[0].speech_state = "no_audio";
  index.assets[0].speech_error = "อ่านเสียงในไฟล์นี้ไม่ได้ ใช้ได้แค่ภาพ เหมือนคลิปไม่มีเสียง";
  std::vector<std::string> folders;
  auto rows = sheet_footage_rows(b, index, {}, SheetTagLookups{}, sheet_paths(b.sheet_items), folders);
  EXPECT_EQ(rows[0].first[5], "pictures_only");
}

}  // namespace
}  // namespace tovra::bundle
