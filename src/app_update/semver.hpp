// Semantic versions (major.minor.patch[-pre][+build]) and their precedence.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::app_update {

struct Version {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> pre;  // pre-release identifiers; build metadata is dropped
  std::string text;              // as given

  static std::optional<Version> parse(std::string_view text);
};

// Precedence order; build metadata does not take part.
std::strong_ordering compare(const Version& a, const Version& b);
inline bool newer_than(const Version& a, const Version& b) { return compare(a, b) == std::strong_ordering::greater; }

}  // namespace tovra::app_update
