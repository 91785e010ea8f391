// The rows of the command table whose command has not landed yet.
#pragma once

#include <string_view>

#include "error.hpp"

namespace tovra::ipc {

class Registry;

// "invalid: NOT_AVAILABLE · <command> is not available in this version yet".
AppError not_available(std::string_view command);

// Registers every such row: its arguments are read as the real command will
// read them, then the call answers `not_available`.
void register_not_available(Registry& registry);

}  // namespace tovra::ipc
