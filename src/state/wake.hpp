// The workers' wake-up notifier under the names the application state uses.
#pragma once

#include "wake_notifier.hpp"

namespace tovra::state {
using WakeNotifier = tovra::WakeNotifier;
using SharedWake = tovra::SharedWake;
}  // namespace tovra::state
