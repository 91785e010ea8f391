// Why the backend could not put a new version in place.
#pragma once

#include <string>

namespace tovra::app_update {

struct InstallError {
  enum class Kind {
    PermissionDenied,  // the install folder or file refuses writing
    StorageFull,       // the volume (or quota) is full
    StagingFailed,     // the staging copy could not be made beside the install (read-only disk, …)
    CrossVolume,       // the staging copy is not on the install's volume
    Other,
  };
  Kind kind = Kind::Other;
  std::string text;
};

}  // namespace tovra::app_update
