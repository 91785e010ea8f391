#include "tts/fail.hpp"

#include "text/utf8.hpp"

namespace tovra::tts {
namespace {

constexpr std::string_view kGooglePrefix = "AIza";
constexpr std::string_view kOpenRouterPrefix = "sk-or-";

bool token_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '%' || c == '-' ||
         c == '.' || c == '_' || c == '~';
}
bool alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

bool starts_key_eq(std::string_view s, size_t i) {
  if (s.size() - i < 4) return false;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(s[i]) == 'k' && lower(s[i + 1]) == 'e' && lower(s[i + 2]) == 'y' && s[i + 3] == '=';
}

size_t skip_token(std::string_view s, size_t i) {
  while (i < s.size() && token_byte(s[i])) ++i;
  return i;
}

}  // namespace

std::string redact_key(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (starts_key_eq(s, i) && (i == 0 || !alnum(s[i - 1]))) {
      out += "key=***";
      i = skip_token(s, i + 4);
    } else if (s.substr(i).starts_with(kGooglePrefix) || s.substr(i).starts_with(kOpenRouterPrefix)) {
      out += "***";
      i = skip_token(s, i);
    } else {
      out += s[i++];
    }
  }
  if (!text::is_valid_utf8(out)) return "(ข้อความอ่านไม่ออก)";
  return out;
}

const char* TtsFail::code() const {
  static constexpr const char* kCodes[] = {"CREDITS_EXHAUSTED", "CREDITS_UNAVAILABLE", "TTS_NO_KEY",
                                           "TTS_AUTH",          "TTS_RATE_LIMIT",      "TTS_QUOTA",
                                           "TTS_REFUSED",       "TTS_UNREACHABLE",     "TTS_NO_AUDIO",
                                           "TTS_TRANSCODE"};
  return kCodes[static_cast<int>(kind)];
}

std::string TtsFail::display() const {
  auto with = [&](const char* sentence) { return std::string(sentence) + " \u00b7 " + redact_key(detail); };
  switch (kind) {
    case Kind::CreditsExhausted: return "เครดิต Tovra หมด เติมเครดิตแล้วลองอีกครั้ง";
    case Kind::CreditsUnavailable: return "ระบบเครดิตของโทฟราปิดปรับปรุงชั่วคราว ลองใหม่อีกสักครู่";
    case Kind::NoKey: return "ยังไม่ได้ใส่คีย์เสียงพากย์ ใส่คีย์ที่ขั้นตอนเสียงหรือหน้าตั้งค่าก่อน";
    case Kind::Auth: return with("ผู้ให้บริการไม่รับคีย์นี้ ลองใส่คีย์ใหม่ที่ขั้นตอนเสียงหรือหน้าตั้งค่า");
    case Kind::RateLimit: return with("เรียกถี่ไป รอสักครู่แล้วลองใหม่");
    case Kind::Quota: return with("โควตาหรือเครดิตของคีย์นี้หมดแล้ว ไปเติมหรือเช็คที่บัญชีผู้ให้บริการของคุณ");
    case Kind::Refused: return with("ผู้ให้บริการไม่รับคำสั่งนี้");
    case Kind::Unreachable: return with("ต่อผู้ให้บริการเสียงไม่ได้ ลองใหม่อีกครั้ง");
    case Kind::NoAudio: return with("รอบนี้ไม่ได้เสียงกลับมา ลองใหม่อีกครั้ง");
    case Kind::Transcode: return with("แปลงไฟล์เสียงไม่สำเร็จ");
  }
  return {};
}

AppError to_app_error(const TtsFail& f) { return AppError::invalid_coded(f.code(), f.display()); }

}  // namespace tovra::tts
