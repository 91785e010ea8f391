#pragma once

#include <functional>

#include "ai_provider/install.hpp"
#include "ipc/registry.hpp"

namespace tovra::speech {

// The speech model status and download; `installed` names the payers start-up installed.
void register_commands(ipc::Registry& registry, std::function<const ai_provider::Installed*()> installed);

}  // namespace tovra::speech
