// Environment switches and values. Each variable has one named reader here so
// the rule (and whether it is read once or on each call) lives in one place.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tovra::env {

// The value of a variable, when set and valid UTF-8.
std::optional<std::string> get(const char* name);
// The common switch rule: trimmed value exactly "1", "yes" or "true" (case-sensitive).
bool yes(std::string_view value);
bool switch_on(const char* name);

// The maker's website, named in texts that send the user there to top up:
// TOVRA_WEBSITE_URL when set and not blank, else the built-in address.
inline constexpr std::string_view kDefaultWebsite = "https://tovra.app";
std::string website();

}  // namespace tovra::env
