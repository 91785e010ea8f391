// The one failure type of the back-end, its wire form, and the quoting used
// to put outside values into messages.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tovra {

class AppError {
 public:
  // Order fixes the wire code of each kind.
  enum class Kind { Db, Io, Json, NotFound, RevisionConflict, Invalid, Other };

  static AppError db(std::string text, int sqlite_code = 1);
  static AppError io(std::error_code code, std::string context = {});
  static AppError io_text(std::string text);
  static AppError json(std::string text);
  static AppError not_found(std::string text);
  static AppError revision_conflict(std::string text);
  static AppError invalid(std::string text);
  static AppError other(std::string text);
  // A coded domain failure of another subsystem: Invalid carrying code, " · " and text.
  static AppError invalid_coded(std::string_view code, std::string_view text);

  Kind kind() const { return kind_; }
  // The carried text, without the kind's prefix.
  const std::string& text() const { return text_; }
  // The SQLite result code of a Db error (0 for other kinds).
  int sqlite_code() const { return sqlite_code_; }
  // The operating-system error of an Io error, when it came from one.
  std::error_code io_code() const { return io_code_; }

  // The one-line display text: prefix plus carried text.
  std::string display() const;
  const char* code() const;

  bool operator==(const AppError&) const = default;

 private:
  AppError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
  int sqlite_code_ = 0;
  std::error_code io_code_{};
};

// A failure must be looked at: GCC 12 does not warn on a dropped
// std::expected, so the result type is a thin class that does.
template <class T>
class [[nodiscard]] Result : public std::expected<T, AppError> {
 public:
  using std::expected<T, AppError>::expected;
  Result(std::expected<T, AppError>&& e) : std::expected<T, AppError>(std::move(e)) {}
  Result(const std::expected<T, AppError>& e) : std::expected<T, AppError>(e) {}
};

inline std::unexpected<AppError> fail(AppError e) { return std::unexpected(std::move(e)); }

// The wire object of a failure: `code` then `message` (display text).
struct WireError {
  std::string code;
  std::string message;
  static WireError from_ref(const AppError& e) { return {e.code(), e.display()}; }
  nlohmann::ordered_json to_json() const;
};

std::string quoted(std::string_view text);
std::string quoted_list(const std::vector<std::string>& items);

}  // namespace tovra

// Propagates a failed Result out of the enclosing function; yields the value otherwise.
#define TOVRA_CONCAT_INNER(a, b) a##b
#define TOVRA_CONCAT(a, b) TOVRA_CONCAT_INNER(a, b)
#define TRY(expr)                                                               \
  __extension__({                                                               \
    auto&& TOVRA_CONCAT(try_result_, __LINE__) = (expr);                        \
    if (!TOVRA_CONCAT(try_result_, __LINE__))                                   \
      return std::unexpected(std::move(TOVRA_CONCAT(try_result_, __LINE__)).error()); \
    std::move(TOVRA_CONCAT(try_result_, __LINE__)).value();                     \
  })
