#include "bgm/fail.hpp"

namespace tovra::bgm {

const char* BgmFail::code() const {
  static constexpr const char* kCodes[] = {"BGM_UNKNOWN_TRACK", "BGM_OFFLINE", "BGM_REFUSED", "BGM_WRITE"};
  return kCodes[static_cast<int>(kind)];
}

std::string BgmFail::display() const {
  switch (kind) {
    case Kind::UnknownTrack: return "ไม่มีเพลงรหัส " + detail + " ในรายการแล้ว เลือกเพลงอื่นในลิสต์ได้เลย";
    case Kind::Offline:
      return "โหลดเพลงไม่ได้ เพลงเก็บอยู่บนเน็ต ไม่ได้ฝังมากับแอป ลองเช็คอินเทอร์เน็ตแล้วกดใหม่ \u00b7 " + detail;
    case Kind::Refused: return "เพลงนี้โหลดไม่ได้แล้ว ลองเพลงอื่นก่อน เดี๋ยวเราอัปเดตรายชื่อให้ \u00b7 " + detail;
    case Kind::Write: return "เก็บไฟล์เพลงลงเครื่องไม่สำเร็จ \u00b7 " + detail;
  }
  return {};
}

AppError to_app_error(const BgmFail& f) { return AppError::invalid_coded(f.code(), f.display()); }

}  // namespace tovra::bgm
