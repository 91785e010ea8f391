// Evidence records in their three written forms, read back by the strict
// rules, and the speech reuse tests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "analysis/evidence.hpp"
#include "analysis/index.hpp"
#include "stt/phrases.hpp"
#include "support/result.hpp"
#include "support/temp_dir.hpp"

namespace tovra::analysis {
namespace {

using test::ok;

Evidence sample() {
  Evidence e = new_record("abc", "คลิป/หนึ่ง.mp4", "video");
  e.visual_layout_version = 4;
  e.duration_ms = 1500;
  e.visual_complete = true;
  e.speech_state = "failed";
  e.speech_error = "อ่านไม่ได้\nบรรทัดสอง";
  e.frames = {{"f1", 0, "Tovra/analysis/abc/frames/f1.jpg"}};
  e.pages = {"Tovra/analysis/abc/sheet-0001.jpg"};
  Segment s;
  s.id = "s1";
  s.end_ms = 900;
  s.text = "สวัสดี\x1f";
  Phrase p;
  p.end_ms = 400;
  p.text = "สวัส";
  p.timing = "window";
  p.letters = std::vector<std::optional<std::int64_t>>{120, std::nullopt, 180};
  s.phrases = std::vector<Phrase>{p};
  s.heard_also = HeardAlso{"สวัสดีครับ", "gemini"};
  e.segments = {s};
  return e;
}

constexpr std::string_view kSamplePretty = R"({
  "schema": 2,
  "sourceHash": "abc",
  "sourcePath": "คลิป/หนึ่ง.mp4",
  "kind": "video",
  "visualLayoutVersion": 4,
  "durationMs": 1500,
  "visualComplete": true,
  "speechState": "failed",
  "speechError": "อ่านไม่ได้\nบรรทัดสอง",
  "frames": [
    {
      "id": "f1",
      "timeMs": 0,
      "path": "Tovra/analysis/abc/frames/f1.jpg"
    }
  ],
  "pages": [
    "Tovra/analysis/abc/sheet-0001.jpg"
  ],
  "segments": [
    {
      "id": "s1",
      "startMs": 0,
      "endMs": 900,
      "text": "สวัสดี\u001f",
      "editedText": null,
      "phrases": [
        {
          "startMs": 0,
          "endMs": 400,
          "text": "สวัส",
          "timing": "window",
          "letters": [
            120,
            null,
            180
          ]
        }
      ],
      "heardAlso": {
        "text": "สวัสดีครับ",
        "by": "gemini"
      }
    }
  ],
  "engine": "whisper.cpp-v1.8.7+tovra-dense-context1/thonburian-large-v3-f16",
  "error": null,
  "previewPath": null
})";

TEST(EvidenceRecord, PrettyAndCompactBytesAreExactAndReadBack) {
  auto e = sample();
  EXPECT_EQ(json::to_pretty(e), kSamplePretty);
  EXPECT_EQ(json::to_compact(e),
            R"({"schema":2,"sourceHash":"abc","sourcePath":"คลิป/หนึ่ง.mp4","kind":"video","visualLayoutVersion":4,)"
            R"("durationMs":1500,"visualComplete":true,"speechState":"failed","speechError":"อ่านไม่ได้\nบรรทัดสอง",)"
            R"("frames":[{"id":"f1","timeMs":0,"path":"Tovra/analysis/abc/frames/f1.jpg"}],)"
            R"("pages":["Tovra/analysis/abc/sheet-0001.jpg"],"segments":[{"id":"s1","startMs":0,"endMs":900,)"
            R"("text":"สวัสดี\u001f","editedText":null,"phrases":[{"startMs":0,"endMs":400,"text":"สวัส",)"
            R"("timing":"window","letters":[120,null,180]}],"heardAlso":{"text":"สวัสดีครับ","by":"gemini"}}],)"
            R"("engine":"whisper.cpp-v1.8.7+tovra-dense-context1/thonburian-large-v3-f16","error":null,"previewPath":null})");
  EXPECT_EQ(ok(json::read_text<Evidence>(kSamplePretty)), e);
  // Same values, same bytes: the signature relies on it.
  EXPECT_EQ(json::to_compact(ok(json::read_text<Evidence>(json::to_compact(e)))), json::to_compact(e));
}

TEST(EvidenceRecord, OptionalMembersAreLeftOutOrWrittenAsTheyAre) {
  auto e = new_record("h", "a.mp4", "video");
  // None is left out; present but empty stays an empty list.
  Segment plain{"s1", 0, 10, "x", std::nullopt, std::nullopt, std::nullopt};
  Segment empty_phrases = plain;
  empty_phrases.phrases = std::vector<Phrase>{};
  e.segments = {plain, empty_phrases};
  auto compact = json::to_compact(e);
  EXPECT_NE(compact.find(R"({"id":"s1","startMs":0,"endMs":10,"text":"x","editedText":null})"), std::string::npos);
  EXPECT_NE(compact.find(R"("editedText":null,"phrases":[]})"), std::string::npos);
  EXPECT_EQ(compact.find("speechError"), std::string::npos);
  EXPECT_NE(compact.find(R"("frames":[],"pages":[],"segments":[)"), std::string::npos);
  EXPECT_NE(compact.find(R"("error":null,"previewPath":null})"), std::string::npos);
  EXPECT_EQ(ok(json::read_text<Evidence>(compact)), e);

  auto bare = new_record("h", "a.mp4", "audio");
  auto pretty = json::to_pretty(bare);
  EXPECT_NE(pretty.find("\"frames\": [],\n  \"pages\": [],\n  \"segments\": [],"), std::string::npos) << pretty;
  EXPECT_TRUE(pretty.ends_with("}"));

  // The value form: same keys and omissions, members in byte order.
  auto v = json::to_value(sample());
  EXPECT_EQ(json::compact(v).substr(0, 40), R"({"durationMs":1500,"engine":"whisper.cpp)");
  EXPECT_FALSE(v["segments"][0]["phrases"][0].contains("heardAlso"));
  EXPECT_EQ(json::compact(SpeechWarning{.message = "ไม่มีเสียง"}.to_value()),
            R"({"code":"SPEECH_NOT_TRANSCRIBED","message":"ไม่มีเสียง"})");
}

// A valid stored record to break one rule at a time.
std::string stored(std::string_view replace_from = {}, std::string_view replace_to = {}) {
  std::string s = json::to_compact(sample());
  if (!replace_from.empty()) {
    auto at = s.find(replace_from);
    EXPECT_NE(at, std::string::npos) << replace_from;
    if (at != std::string::npos) s.replace(at, replace_from.size(), replace_to);
  }
  return s;
}

std::string cut(std::string s, std::initializer_list<std::string> parts) {
  for (const auto& p : parts) {
    auto at = s.find(p);
    EXPECT_NE(at, std::string::npos) << p;
    if (at != std::string::npos) s.erase(at, p.size());
  }
  return s;
}

TEST(EvidenceRecord, StoredTextThatBreaksARuleIsRefusedWithItsMessageAndPlace) {
  struct Case {
    const char* name;
    std::string text;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"a string in place of the record", R"("x")", "invalid type: string \"x\", expected struct Evidence"},
      {"visualComplete missing", stored(R"("visualComplete":true,)", ""), "missing field `visualComplete`"},
      {"kind and engine missing, kind named",
       cut(stored(), {R"("kind":"video",)", R"("engine":")" + std::string(kLocalEngine) + "\","}),
       "missing field `kind`"},
      {"durationMs with a fraction", stored("\"durationMs\":1500", "\"durationMs\":1500.0"),
       "invalid type: floating point `1500.0`, expected i64"},
      {"durationMs with an exponent", stored("\"durationMs\":1500", "\"durationMs\":1.5e3"),
       "invalid type: floating point `1500.0`, expected i64"},
      {"schema below zero", stored("\"schema\":2", "\"schema\":-1"), "invalid value: integer `-1`, expected u32"},
      {"schema above 32 bits", stored("\"schema\":2", "\"schema\":4294967296"),
       "invalid value: integer `4294967296`, expected u32"},
      {"schema as a float", stored("\"schema\":2", "\"schema\":2.0"), "invalid type: floating point `2.0`, expected u32"},
      {"a key given twice", stored("\"kind\":\"video\"", "\"kind\":\"video\",\"kind\":\"audio\""),
       "duplicate field `kind`"},
      {"a key in another case is foreign", stored("\"sourceHash\"", "\"SourceHash\""), "missing field `sourceHash`"},
      {"text after the record", stored() + " x", "trailing characters"},
      {"a segment's note as a string", stored(R"("heardAlso":{"text":"สวัสดีครับ","by":"gemini"})", R"("heardAlso":"x")"),
       "invalid type: string \"x\", expected struct HeardAlso"},
      {"a phrase's note as an object", stored(R"("timing":"window")", R"("heardAlso":{},"timing":"window")"),
       "invalid type: map, expected a string"},
      {"a note without by", stored(R"(,"by":"gemini")", ""), "missing field `by`"},
      {"a frame without timeMs", stored(R"("timeMs":0,)", ""), "missing field `timeMs`"},
      {"a frame time with a fraction", stored(R"("timeMs":0)", R"("timeMs":40.0)"),
       "invalid type: floating point `40.0`, expected i64"},
      {"a segment as a number", stored(R"("segments":[{)", R"("segments":[7,{)"),
       "invalid type: integer `7`, expected struct Segment"},
      {"a phrase as null", stored(R"("phrases":[{)", R"("phrases":[null,{)"),
       "invalid type: null, expected struct Phrase"},
      {"a frame as a string", stored(R"("frames":[{)", R"("frames":["f",{)"),
       "invalid type: string \"f\", expected struct Frame"},
  };
  for (const auto& c : cases) {
    auto r = json::from_text<Evidence>(c.text);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error().message, c.message) << c.name;
    EXPECT_GT(r.error().line, 0u) << c.name;
    EXPECT_THAT(r.error().text(), testing::HasSubstr(" at line ")) << c.name;
    EXPECT_EQ(r.error().to_app_error().display().rfind("json error: " + c.message, 0), 0u) << c.name;
  }
}

TEST(EvidenceRecord, AbsentOptionalKeysDefaultAndForeignKeysAreDropped) {
  auto text = stored("\"visualLayoutVersion\":4,", "\"other\":{\"deep\":[1,2]},");
  text = text.replace(text.find(",\"error\":null,\"previewPath\":null"), 32, "");
  text.replace(text.find("\"durationMs\":1500"), 17, "\"durationMs\":-1");
  text.replace(text.find(R"("id":"f1",)"), 10, R"("id":"f1","x":true,)");
  auto e = ok(json::read_text<Evidence>(text));
  EXPECT_EQ(e.visual_layout_version, 0u);
  EXPECT_EQ(e.duration_ms, -1);
  EXPECT_FALSE(e.error);
  EXPECT_FALSE(e.preview_path);
  auto again = json::to_compact(e);
  EXPECT_EQ(again.find("other"), std::string::npos);
  EXPECT_EQ(again.find("\"x\""), std::string::npos);
  EXPECT_NE(again.find("\"error\":null,\"previewPath\":null"), std::string::npos);
}

Evidence speech(std::string engine, std::vector<std::pair<std::int64_t, std::int64_t>> spans) {
  auto e = new_record("h", "a.mp4", "video");
  e.speech_state = "speech";
  e.engine = std::move(engine);
  int n = 0;
  for (auto [a, b] : spans) e.segments.push_back({"s" + std::to_string(++n), a, b, "x", {}, {}, {}});
  return e;
}

TEST(SpeechReuse, TheFourTestsFollowStateEngineAndSegments) {
  const std::string cloud = "openrouter/x-ai/grok-stt-1.0+align4+tovra-vad-windows1";
  const std::string old_cloud = "openrouter/x-ai/grok-stt-1.0+align3+tovra-vad-windows1";
  auto no_speech = [](std::string engine) {
    auto e = new_record("h", "a", "video");
    e.speech_state = "no_speech";
    e.engine = std::move(engine);
    return e;
  };
  EXPECT_TRUE(speech_cache_reusable(no_speech(std::string(kLocalEngine))));
  EXPECT_TRUE(speech_cache_reusable(no_speech(cloud)));
  EXPECT_FALSE(speech_cache_reusable(no_speech("other")));
  EXPECT_FALSE(speech_cache_reusable(no_speech("openrouter/x")));  // no cloud ending
  EXPECT_TRUE(speech_cache_reusable(speech(cloud, {{0, 16000}})));
  EXPECT_FALSE(speech_cache_reusable(speech(cloud, {{0, 5000}, {10, 16011}})));
  auto edited = speech("other", {{0, 99999}});
  edited.segments[0].edited_text = "";
  EXPECT_TRUE(speech_cache_reusable(edited));
  for (auto state : {"pending", "failed"}) {
    auto e = speech(std::string(kLocalEngine), {{0, 10}});
    e.speech_state = state;
    EXPECT_FALSE(speech_cache_reusable(e)) << state;
  }
  // Stored times far apart do not overflow into a short window.
  EXPECT_FALSE(speech_cache_reusable(speech(cloud, {{INT64_MIN, INT64_MAX}})));

  EXPECT_TRUE(needs_phrase_rederive(speech(old_cloud, {{0, 10}})));
  EXPECT_FALSE(needs_phrase_rederive(speech(cloud, {{0, 10}})));
  auto edited_old = speech(old_cloud, {{0, 10}});
  edited_old.segments[0].edited_text = "y";
  EXPECT_FALSE(needs_phrase_rederive(edited_old));
  auto phrased = speech(old_cloud, {{0, 10}});
  phrased.segments[0].phrases = std::vector<Phrase>{{0, 10, "x", {}, {}, {}}};
  EXPECT_FALSE(needs_phrase_rederive(phrased));
  EXPECT_FALSE(needs_phrase_rederive(speech(old_cloud, {})));

  EXPECT_TRUE(local_evidence_cloud_can_replace(speech(std::string(kLocalEngine), {{0, 10}})));
  EXPECT_FALSE(local_evidence_cloud_can_replace(speech(cloud, {{0, 10}})));
  EXPECT_FALSE(local_evidence_cloud_can_replace(edited));

  auto now = speech(cloud, {{0, 10}});
  now.error = "boom";
  auto before = sample();
  restore_speech(now, before);
  EXPECT_EQ(now.segments, before.segments);
  EXPECT_EQ(now.speech_state, "failed");
  EXPECT_EQ(now.speech_error, before.speech_error);
  EXPECT_FALSE(now.error);
}

TEST(SpeechReuse, PhrasesAreCurrentOnlyWithTheAlign4Marker) {
  EXPECT_TRUE(stt::phrases_current("openrouter/x-ai/grok-stt-1.0+align4+tovra-vad-windows1"));
  EXPECT_FALSE(stt::phrases_current("openrouter/x-ai/grok-stt-1.0+tovra-vad-windows1"));
  EXPECT_FALSE(stt::phrases_current("openrouter/x-ai/grok-stt-1.0+align3+tovra-vad-windows1"));
  EXPECT_TRUE(stt::phrases_current(kLocalEngine));
}

}  // namespace
}  // namespace tovra::analysis
