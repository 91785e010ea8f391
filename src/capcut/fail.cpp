#include "capcut/fail.hpp"

namespace tovra::capcut {

const char* CapCutFail::code() const {
  static constexpr const char* kCodes[] = {"CAPCUT_NOT_INSTALLED", "CAPCUT_RUNNING", "CAPCUT_TEMPLATE_MISSING",
                                           "CAPCUT_WRITE_FAILED"};
  return kCodes[static_cast<int>(kind)];
}

std::string CapCutFail::display() const {
  switch (kind) {
    case Kind::NotInstalled:
      return "ยังไม่เจอ CapCut ในเครื่องนี้ ติดตั้ง CapCut แล้วเปิดสักครั้งก่อน แล้วค่อยกดใหม่ \u00b7 " + detail;
    case Kind::Running:
      return "CapCut เปิดอยู่ ปิด CapCut ให้สนิทก่อน แล้วสั่งส่งเข้า CapCut อีกครั้ง ไม่งั้น draft "
             "ที่เพิ่งสร้างจะหายตอนปิดโปรแกรม";
    case Kind::TemplateMissing:
      return "อ่านโครงสร้างตั้งต้นของ CapCut ไม่สำเร็จ อัปเดต Tovra หรือ CapCut แล้วลองใหม่ \u00b7 " + detail;
    case Kind::WriteFailed: return "เขียนไฟล์ draft ไม่สำเร็จ \u00b7 " + detail;
  }
  return {};
}

AppError to_app_error(const CapCutFail& f) { return AppError::invalid_coded(f.code(), f.display()); }

}  // namespace tovra::capcut
