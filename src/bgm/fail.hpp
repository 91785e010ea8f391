// The failure of a background-music request; every case carries a detail.
#pragma once

#include <string>

#include "error.hpp"

namespace tovra::bgm {

struct BgmFail {
  // Order fixes the code of each kind.
  enum class Kind { UnknownTrack, Offline, Refused, Write };
  Kind kind;
  std::string detail;  // the track id for UnknownTrack

  const char* code() const;
  std::string display() const;
};

AppError to_app_error(const BgmFail& f);

}  // namespace tovra::bgm
