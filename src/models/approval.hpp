// Where the user's approval of a scene or subtitle cue stands; stored by its wire name.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "json/enum_names.hpp"

namespace tovra::models {

enum class Approval { Draft, Approved, Rejected };

}  // namespace tovra::models

template <>
struct tovra::json::EnumNames<tovra::models::Approval> {
  static constexpr std::array<std::string_view, 3> names{"draft", "approved", "rejected"};
};

namespace tovra::models {

// The approval a stored text names exactly; none for any other text.
inline std::optional<Approval> approval_named(std::string_view text) { return json::enum_named<Approval>(text); }
inline std::string_view wire_name(Approval approval) { return json::enum_name(approval); }

}  // namespace tovra::models
