// The wire names of an enumeration, without the codec: headers that only
// declare an enumeration's names include this, not json/codec.hpp.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <type_traits>

namespace tovra::json {

// Specialised next to each enumeration with its names in member order:
//   template <> struct EnumNames<Fit> { static constexpr std::array<std::string_view, 2> names{"fill", "fit"}; };
template <class E>
struct EnumNames;

template <class E>
constexpr std::string_view enum_name(E e) {
  return EnumNames<E>::names[static_cast<std::size_t>(e)];
}

// The member of that exact wire name; none for any other text.
template <class E>
constexpr std::optional<E> enum_named(std::string_view name) {
  const auto& names = EnumNames<E>::names;
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<E>(i);
  return std::nullopt;
}

}  // namespace tovra::json
