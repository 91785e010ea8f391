// Reading results in tests: `ok(r)` gives the value or fails the test with the
// error's text; `IsErr(code, text)` matches a failure by its wire code and a
// piece of its display text. A bare `.value()` would only say
// "bad_expected_access".
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <expected>
#include <optional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "error.hpp"

namespace tovra::test {

[[noreturn]] inline void fail_at(const std::source_location& at, const std::string& why) {
  ADD_FAILURE_AT(at.file_name(), static_cast<int>(at.line())) << why;
  throw std::runtime_error(why);
}

// The error's text, whatever error type the result carries.
template <class E>
std::string error_text(const E& e) {
  if constexpr (requires { e.display(); }) return e.display();
  else if constexpr (requires { e.text(); }) return e.text();
  else if constexpr (requires { std::string(e); }) return std::string(e);
  else return "an error";
}

// A result held by the test gives a reference to its value, as `.value()`
// did; a temporary gives the value itself (no reference into a dead result).
template <class T>
T ok(Result<T>&& r, std::source_location at = std::source_location::current()) {
  if (!r) fail_at(at, "expected a value, got the error: " + r.error().display());
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

template <class T>
decltype(auto) ok(Result<T>& r, std::source_location at = std::source_location::current()) {
  if (!r) fail_at(at, "expected a value, got the error: " + r.error().display());
  if constexpr (!std::is_void_v<T>) return static_cast<T&>(*r);
}

template <class T>
decltype(auto) ok(const Result<T>& r, std::source_location at = std::source_location::current()) {
  if (!r) fail_at(at, "expected a value, got the error: " + r.error().display());
  if constexpr (!std::is_void_v<T>) return static_cast<const T&>(*r);
}

// The same with a label saying what the value was for ("create clip: ...").
template <class T>
T ok(Result<T>&& r, std::string_view what, std::source_location at = std::source_location::current()) {
  if (!r) fail_at(at, std::string(what) + ": " + r.error().display());
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

template <class T, class E>
T ok(std::expected<T, E>&& r, std::source_location at = std::source_location::current()) {
  if (!r) fail_at(at, "expected a value, got the error: " + error_text(r.error()));
  if constexpr (!std::is_void_v<T>) return std::move(*r);
}

template <class T, class E>
decltype(auto) ok(std::expected<T, E>& r, std::source_location at = std::source_location::current()) {
  if (!r) fail_at(at, "expected a value, got the error: " + error_text(r.error()));
  if constexpr (!std::is_void_v<T>) return static_cast<T&>(*r);
}

template <class T, class E>
decltype(auto) ok(const std::expected<T, E>& r, std::source_location at = std::source_location::current()) {
  if (!r) fail_at(at, "expected a value, got the error: " + error_text(r.error()));
  if constexpr (!std::is_void_v<T>) return static_cast<const T&>(*r);
}

template <class T>
T ok(std::optional<T>&& o, std::source_location at = std::source_location::current()) {
  if (!o) fail_at(at, "expected a value, got nothing");
  return std::move(*o);
}

template <class T>
T& ok(std::optional<T>& o, std::source_location at = std::source_location::current()) {
  if (!o) fail_at(at, "expected a value, got nothing");
  return *o;
}

template <class T>
const T& ok(const std::optional<T>& o, std::source_location at = std::source_location::current()) {
  if (!o) fail_at(at, "expected a value, got nothing");
  return *o;
}

// Matches a failed Result whose wire code is `code` and whose display text
// contains `text` (an empty `text` matches any).
MATCHER_P2(IsErr, code, text,
           std::string("is an error ") + std::string(code) + (std::string(text).empty() ? "" : " containing \"" + std::string(text) + "\"")) {
  if (arg) {
    *result_listener << "which holds a value";
    return false;
  }
  const auto& e = arg.error();
  *result_listener << "which is " << e.code() << " \"" << e.display() << "\"";
  return std::string(e.code()) == std::string(code) && e.display().find(std::string(text)) != std::string::npos;
}

// Matches any successful Result, and prints the error of a failed one.
MATCHER(IsOk, "holds a value") {
  if (arg) return true;
  *result_listener << "which is the error " << arg.error().code() << " \"" << arg.error().display() << "\"";
  return false;
}

}  // namespace tovra::test
