// The failure of an export to the CapCut editor.
#pragma once

#include <string>

#include "error.hpp"

namespace tovra::capcut {

struct CapCutFail {
  // Order fixes the code of each kind.
  enum class Kind { NotInstalled, Running, TemplateMissing, WriteFailed };
  Kind kind;
  std::string detail;  // unused by Running

  const char* code() const;
  std::string display() const;
};

AppError to_app_error(const CapCutFail& f);

}  // namespace tovra::capcut
