#include "recovery/refusal.hpp"

#include <gtest/gtest.h>

namespace tovra::recovery {
namespace {

TEST(RecoveryRefusal, IsRefusalTable) {
  struct Case {
    const char* message;
    bool refusal;
  } cases[] = {
      {"PROJECT_AI_CONTROLLED: AI controls this project; ask the AI in chat to make the change", true},
      {"invalid: TTS_NO_SCRIPT \xC2\xB7 no script to read", true},
      {"TTS_NO_SCRIPT \xC2\xB7 no script", true},
      {"A_B: three characters", true},
      {"R2_D2: digits inside", true},
      {"database error: disk I/O error", false},
      {"NOCODE: no underscore", false},
      {"A_: two characters", false},
      {"_LEADING_UNDERSCORE: bad", false},
      {"9_NINE: digit first", false},
      {"TTS_NO_SCRIPT", false},
      {"invalid: TTS_NO_SCRIPT", false},
      {"TTS_NO_SCRIPT - dash", false},
      {"TTS_NO_SCRIPT \xC2\xB7", true},
      {"TTS_NO_SCRIPT\xC2\xB7 no space", false},
      {"Tts_NO: lower case ends the code", false},
      {"invalid: ", false},
      {"invalid:X_Y_Z: prefix without its space is part of the text", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_refusal(c.message), c.refusal) << c.message;
}

TEST(RecoveryRefusal, LegacyRefusals) {
  struct Case {
    const char* message;
    bool refusal;
  } cases[] = {
      {"การปรับอัตโนมัติต้องมีไฟล์เสียงพากย์ที่สร้างไว้ก่อน", true},
      {"ไม่พบแผนตัดของคลิปนี้", true},
      {"invalid: ไม่พบเสียงพูดในไฟล์พากย์", true},
      {"ซับถูกแบ่งหรือรวมต่างจากประโยคเสียงแล้ว กรุณาจัดใหม่", true},
      {"ไม่พบแผนตัดของคลิปนี้ เพิ่มเติม", false},
      {" ไม่พบแผนตัดของคลิปนี้", false},
      {"something else", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_uncoded_legacy_refusal(c.message), c.refusal) << c.message;
}

}  // namespace
}  // namespace tovra::recovery
