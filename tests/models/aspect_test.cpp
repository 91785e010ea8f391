#include "models/aspect.hpp"

#include <gtest/gtest.h>

namespace tovra::models {
namespace {

TEST(ValidateAspect, AcceptedForms) {
  struct Case {
    const char* text;
    double w, h;
  };
  const Case cases[] = {
      {"9:16", 9, 16},          {"4:5", 4, 5},           {"1920:1080", 1920, 1080}, {"2.39:1", 2.39, 1},
      {".5:1", 0.5, 1},         {"960:1", 960, 1},       {"1:960", 1, 960},         {"1080x1350", 1080, 1350},
      {" 1080 X 1351 ", 1080, 1350}, {"+16x8192", 16, 8192}, {"1081\u00D71921", 1080, 1920}, {"17x17", 16, 16},
  };
  for (const auto& c : cases) {
    auto r = validate_aspect(c.text);
    ASSERT_TRUE(r.has_value()) << c.text;
    EXPECT_EQ(*r, (AspectSize{c.w, c.h})) << c.text;
  }
}

TEST(ValidateAspect, RefusedForms) {
  for (const char* text : {"", "   ", "16", "0:1", "1:0", "-1:1", "+1:1", "1 :1", "1:1:1", "a:b", ":", "1:", ".:1",
                           "1.2.3:1", "961:1", "1:961", "1e3:1", "15x100", "100x8193", "-100x200", "x", "100x",
                           "100x200x300", "100.5x200", "square"}) {
    auto r = validate_aspect(text);
    ASSERT_FALSE(r.has_value()) << text;
    EXPECT_EQ(r.error().display(),
              "invalid: ระบุสัดส่วนคลิปเป็น กว้าง:สูง เช่น 4:5 หรือ 1920:1080 หรือขนาดพิกเซลเป๊ะ เช่น 1080x1350 — "
              "ถ้ายังไม่ทราบ ให้ถามผู้ใช้ก่อนเริ่มงาน")
        << text;
  }
}

}  // namespace
}  // namespace tovra::models
