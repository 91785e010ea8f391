#include "stt/fail.hpp"

#include "credits/amount.hpp"

namespace tovra::stt {

SttFail SttFail::credits_exhausted_from(const json::Value& body) {
  auto amount = [&](const char* key) -> std::optional<std::string> {
    if (!body.is_object()) return std::nullopt;
    auto it = body.find(key);
    if (it == body.end() || !it->is_string()) return std::nullopt;
    const auto& text = it->get_ref<const std::string&>();
    if (!credits::micro(text)) return std::nullopt;
    return text;
  };
  return credits_exhausted(amount("balanceMicro"), amount("requiredMicro"));
}

std::string SttFail::display() const {
  auto provider_detail = [&] { return detail ? " (OpenRouter: " + *detail + ")" : std::string(); };
  switch (kind) {
    case Kind::NoKey: return "ยังไม่ได้ใส่คีย์ OpenRouter";
    case Kind::CreditsExhausted: return "เครดิต Tovra หมด เติมเครดิตแล้วลองอีกครั้ง ช่วงที่ถอดเสร็จแล้วไม่ต้องจ่ายซ้ำ";
    case Kind::CreditsUnavailable:
      return "ระบบเครดิตของโทฟราปิดปรับปรุงชั่วคราว ลองใหม่อีกสักครู่ หรือใช้คีย์ OpenRouter ของตัวเอง";
    case Kind::DailyCap:
      return "วันนี้ใช้เครดิตครบเพดานต่อวันแล้ว (กันเครดิตหายถ้ามีคนแอบใช้เครื่อง) พรุ่งนี้ทำต่อได้";
    case Kind::KeyRejected: return "OpenRouter ไม่รับคีย์นี้ ลองใส่คีย์ใหม่ที่หน้าตั้งค่า" + provider_detail();
    case Kind::OpenRouterCredits: return "เครดิตใน OpenRouter หมด เติมเครดิตแล้วลองอีกครั้ง" + provider_detail();
    case Kind::Unreachable:
      return "ติดต่อ OpenRouter ไม่ได้ ตรวจอินเทอร์เน็ตแล้วลองใหม่ ช่วงที่ถอดเสร็จแล้วไม่ต้องจ่ายซ้ำ "
             "หรือโหลดตัวถอดเสียงในเครื่องที่หน้าตั้งค่า เพื่อถอดได้โดยไม่ต้องต่อเน็ต (" +
             detail.value_or("") + ")";
    case Kind::Failed: return "ถอดเสียงผ่าน OpenRouter ไม่สำเร็จ: " + detail.value_or("");
  }
  return {};
}

bool SttFail::slow_down() const {
  if (kind == Kind::OpenRouterCredits) return true;
  if (kind != Kind::Unreachable || !detail) return false;
  return detail->size() >= 8 && detail->starts_with("HTTP 429");
}

bool SttFail::payer_kind() const { return kind != Kind::Unreachable && kind != Kind::Failed; }

AppError to_app_error(const SttFail& f) { return AppError::invalid(f.display()); }

}  // namespace tovra::stt
