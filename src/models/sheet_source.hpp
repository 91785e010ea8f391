// Where a contact-sheet item comes from; stored by its wire name.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "json/enum_names.hpp"

namespace tovra::models {

// Footage: a file in the footage folder; salepage: taken from the sale page;
// generated: made by the app or an agent.
enum class SheetSource { Footage, Salepage, Generated };

}  // namespace tovra::models

template <>
struct tovra::json::EnumNames<tovra::models::SheetSource> {
  static constexpr std::array<std::string_view, 3> names{"footage", "salepage", "generated"};
};

namespace tovra::models {

// The source a stored text names exactly; none for any other text.
inline std::optional<SheetSource> sheet_source(std::string_view text) { return json::enum_named<SheetSource>(text); }

}  // namespace tovra::models
