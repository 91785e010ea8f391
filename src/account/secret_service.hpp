// The desktop's Secret Service (through libsecret): one item per key slot in
// the default collection, found by its attributes `service` (the application's
// identifier) and `account` (the slot name).
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"

namespace tovra::account::secret_service {

// Whether a Secret Service answers on the session bus within `limit`: a
// session is opened and one lookup made, and both are given up after the limit.
bool probe(std::chrono::milliseconds limit);

// Nothing when the item is missing or the service fails.
std::optional<std::string> lookup(std::string_view slot);
// Creates the item or replaces its secret; a failure reads "keychain: " and the service's message.
Result<void> store(std::string_view slot, std::string_view value);
void clear(std::string_view slot);

}  // namespace tovra::account::secret_service
