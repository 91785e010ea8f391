#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "bgm/fail.hpp"
#include "capcut/fail.hpp"
#include "error.hpp"
#include "stt/fail.hpp"
#include "tts/fail.hpp"

namespace tovra {
namespace {

TEST(ErrorConversions, CodedFailuresBecomeInvalidWithCodeDotText) {
  using TK = tts::TtsFail::Kind;
  struct Case {
    AppError err;
    std::string message;
  };
  const Case cases[] = {
      {tts::to_app_error({TK::CreditsExhausted, ""}),
       "invalid: CREDITS_EXHAUSTED · เครดิต Tovra หมด เติมเครดิตแล้วลองอีกครั้ง"},
      {tts::to_app_error({TK::NoKey, ""}),
       "invalid: TTS_NO_KEY · ยังไม่ได้ใส่คีย์เสียงพากย์ ใส่คีย์ที่ขั้นตอนเสียงหรือหน้าตั้งค่าก่อน"},
      {tts::to_app_error({TK::Auth, "http 401 · bad key=AIzaSyXYZ"}),
       "invalid: TTS_AUTH · ผู้ให้บริการไม่รับคีย์นี้ ลองใส่คีย์ใหม่ที่ขั้นตอนเสียงหรือหน้าตั้งค่า · http 401 · bad "
       "key=***"},
      {tts::to_app_error({TK::Transcode, "disk full"}), "invalid: TTS_TRANSCODE · แปลงไฟล์เสียงไม่สำเร็จ · disk full"},
      {bgm::to_app_error({bgm::BgmFail::Kind::UnknownTrack, "t42"}),
       "invalid: BGM_UNKNOWN_TRACK · ไม่มีเพลงรหัส t42 ในรายการแล้ว เลือกเพลงอื่นในลิสต์ได้เลย"},
      {bgm::to_app_error({bgm::BgmFail::Kind::Write, "EACCES"}),
       "invalid: BGM_WRITE · เก็บไฟล์เพลงลงเครื่องไม่สำเร็จ · EACCES"},
      {capcut::to_app_error({capcut::CapCutFail::Kind::Running, ""}),
       "invalid: CAPCUT_RUNNING · CapCut เปิดอยู่ ปิด CapCut ให้สนิทก่อน แล้วสั่งส่งเข้า CapCut อีกครั้ง ไม่งั้น draft "
       "ที่เพิ่งสร้างจะหายตอนปิดโปรแกรม"},
      {capcut::to_app_error({capcut::CapCutFail::Kind::WriteFailed, "x"}),
       "invalid: CAPCUT_WRITE_FAILED · เขียนไฟล์ draft ไม่สำเร็จ · x"},
      // Speech-to-text texts carry no code.
      {stt::to_app_error(stt::SttFail::of(stt::SttFail::Kind::NoKey, std::nullopt)), "invalid: ยังไม่ได้ใส่คีย์ OpenRouter"},
      {stt::to_app_error(stt::SttFail::of(stt::SttFail::Kind::KeyRejected, "expired")),
       "invalid: OpenRouter ไม่รับคีย์นี้ ลองใส่คีย์ใหม่ที่หน้าตั้งค่า (OpenRouter: expired)"},
      {stt::to_app_error(stt::SttFail::of(stt::SttFail::Kind::OpenRouterCredits, std::nullopt)),
       "invalid: เครดิตใน OpenRouter หมด เติมเครดิตแล้วลองอีกครั้ง"},
      {stt::to_app_error(stt::SttFail::of(stt::SttFail::Kind::Failed, "500")), "invalid: ถอดเสียงผ่าน OpenRouter ไม่สำเร็จ: 500"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.err.kind(), AppError::Kind::Invalid);
    EXPECT_EQ(c.err.display(), c.message);
    auto wire = WireError::from_ref(c.err).to_json();
    EXPECT_EQ(wire["code"], "INVALID");
    EXPECT_EQ(wire["message"], c.message);
  }
}

TEST(ErrorConversions, CodesFollowTheOrderOfTheKinds) {
  const std::vector<std::string> tts_codes = {"CREDITS_EXHAUSTED", "CREDITS_UNAVAILABLE", "TTS_NO_KEY", "TTS_AUTH",
                                              "TTS_RATE_LIMIT",    "TTS_QUOTA",           "TTS_REFUSED", "TTS_UNREACHABLE",
                                              "TTS_NO_AUDIO",      "TTS_TRANSCODE"};
  for (size_t i = 0; i < tts_codes.size(); ++i)
    EXPECT_EQ((tts::TtsFail{static_cast<tts::TtsFail::Kind>(i), ""}.code()), tts_codes[i]);
  const std::vector<std::string> bgm_codes = {"BGM_UNKNOWN_TRACK", "BGM_OFFLINE", "BGM_REFUSED", "BGM_WRITE"};
  for (size_t i = 0; i < bgm_codes.size(); ++i)
    EXPECT_EQ((bgm::BgmFail{static_cast<bgm::BgmFail::Kind>(i), ""}.code()), bgm_codes[i]);
  const std::vector<std::string> capcut_codes = {"CAPCUT_NOT_INSTALLED", "CAPCUT_RUNNING", "CAPCUT_TEMPLATE_MISSING",
                                                 "CAPCUT_WRITE_FAILED"};
  for (size_t i = 0; i < capcut_codes.size(); ++i)
    EXPECT_EQ((capcut::CapCutFail{static_cast<capcut::CapCutFail::Kind>(i), ""}.code()), capcut_codes[i]);
}

TEST(ErrorConversions, KeyMasking) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"https://x/v1?KEY=abc-123&alt=sse", "https://x/v1?key=***&alt=sse"},
      {"apikey=secret", "apikey=secret"},  // a letter before "key=" is no boundary
      {"the key AIzaSyA_b.c~d%2 leaked", "the key *** leaked"},
      {"Bearer sk-or-v1-abcdef", "Bearer ***"},
      {"plain ภาษาไทย", "plain ภาษาไทย"},
      {std::string("bad \xff"), "(ข้อความอ่านไม่ออก)"},
  };
  for (const auto& c : cases) EXPECT_EQ(tts::redact_key(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tovra
