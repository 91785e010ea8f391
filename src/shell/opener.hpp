// Hands an address or a file to the desktop's default handler.
#pragma once

#include <string>
#include <string_view>

#include "error.hpp"

namespace tovra::shell {

// The URI to hand over: "http", "https" and "mailto" addresses as given, an
// absolute path as a "file" URI. Anything else (other schemes, relative paths,
// control characters) is refused, so page input cannot start arbitrary
// handlers.
Result<std::string> openable_uri(std::string_view target);

// Opens `target` with the default handler: GIO's launcher when the desktop
// libraries are built in, else `xdg-open` with an argument vector (no shell).
Result<void> open_external(std::string_view target);

}  // namespace tovra::shell
