// Strict JSON readers: a text reader that decodes straight from the text
// (so it sees repeated keys and knows line and column) and a value reader over
// a value already built. Both offer one pull interface, so a record declares
// its fields once and is read from either.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error.hpp"
#include "json/value.hpp"

namespace tovra::json {

// A decoding failure: the message and, for the text reader, where it stood.
struct DecodeError {
  std::string message;
  std::size_t line = 0;  // 0: no position (value reader)
  std::size_t column = 0;

  // The message, then " at line L column C" when there is a position.
  std::string text() const;
  AppError to_app_error() const { return AppError::json(text()); }
};

template <class T>
using Decoded = std::expected<T, DecodeError>;

inline std::unexpected<DecodeError> decode_fail(DecodeError e) { return std::unexpected(std::move(e)); }

enum class Kind { Null, Bool, Number, String, Array, Object };

struct Number {
  enum class Tag { I64, U64, F64 } tag = Tag::I64;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double f = 0.0;
};

// A null (monostate), boolean, number or string.
using Scalar = std::variant<std::monostate, bool, Number, std::string>;

// Nesting at which an array or object is refused ("recursion limit exceeded").
inline constexpr int kMaxDepth = 128;

class Source {
 public:
  virtual ~Source() = default;

  // Kind of the next value, without consuming it.
  virtual Decoded<Kind> peek() = 0;
  // Consumes the next value, which must be a null, boolean, number or string.
  virtual Decoded<Scalar> take_scalar() = 0;
  // Consumes the next value whatever it is.
  virtual Decoded<void> skip() = 0;
  virtual Decoded<Value> take_value() = 0;

  // Enters the array that peek() announced.
  virtual Decoded<void> begin_array() = 0;
  // True when another element follows; false when the array ended (then left).
  virtual Decoded<bool> next_element() = 0;
  // Leaves an array of which a record took all the elements it has fields for;
  // more elements are refused.
  virtual Decoded<void> finish_array() = 0;

  // Enters the object that peek() announced.
  virtual Decoded<void> begin_object() = 0;
  // The next member's key (its value comes next); nullopt when the object
  // ended (then left).
  virtual Decoded<std::optional<std::string>> next_key() = 0;

  // A failure at the reader's place (the text reader adds the position).
  virtual DecodeError error(std::string message) const = 0;
  // A failure at the next character (the text reader's column points at it).
  virtual DecodeError peek_error(std::string message) const { return error(std::move(message)); }
  // True for the text reader, whose enumeration syntax differs.
  virtual bool reads_text() const = 0;

  // "invalid type: {found}, expected {expected}" for the next value; the text
  // reader consumes a scalar to describe it.
  DecodeError invalid_type(std::string_view expected);
};

// What the messages say was found: "null", "boolean `true`", "integer `3`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe(const Scalar& s);
std::string describe(const Value& v);

class TextSource final : public Source {
 public:
  explicit TextSource(std::string_view text) : text_(text) {}
  // A reader whose nesting limit is `max_depth` instead of kMaxDepth (an
  // envelope around values that may themselves use the usual depth).
  TextSource(std::string_view text, int max_depth) : text_(text), remaining_depth_(max_depth) {}

  Decoded<Kind> peek() override;
  Decoded<Scalar> take_scalar() override;
  Decoded<void> skip() override;
  Decoded<Value> take_value() override;
  Decoded<void> begin_array() override;
  Decoded<bool> next_element() override;
  Decoded<void> finish_array() override;
  Decoded<void> begin_object() override;
  Decoded<std::optional<std::string>> next_key() override;
  DecodeError error(std::string message) const override;
  DecodeError peek_error(std::string message) const override;
  bool reads_text() const override { return true; }

  // After the one value: only white space may follow.
  Decoded<void> finish();
  // Bytes read so far (a caller may keep the text of one value it skipped).
  std::size_t offset() const { return pos_; }

 private:
  int peek_byte();  // after white space; -1 at the end
  DecodeError error_at(std::string message, std::size_t index) const;
  Decoded<Number> parse_number();
  Decoded<std::string> parse_string();  // after the opening quote
  Decoded<void> parse_ident(std::string_view rest);
  Decoded<void> enter();
  void leave();  // past the closing bracket of the innermost container
  Decoded<int> past_separator(int b, char close, const char* eof_text);
  Decoded<void> skip_inner();

  std::string_view text_;
  std::size_t pos_ = 0;
  int remaining_depth_ = kMaxDepth;
  std::vector<bool> first_;  // per open container: no member read yet
};

class ValueSource final : public Source {
 public:
  explicit ValueSource(const Value& root) : next_(&root) {}

  Decoded<Kind> peek() override;
  Decoded<Scalar> take_scalar() override;
  Decoded<void> skip() override;
  Decoded<Value> take_value() override;
  Decoded<void> begin_array() override;
  Decoded<bool> next_element() override;
  Decoded<void> finish_array() override;
  Decoded<void> begin_object() override;
  Decoded<std::optional<std::string>> next_key() override;
  DecodeError error(std::string message) const override { return DecodeError{std::move(message)}; }
  bool reads_text() const override { return false; }

 private:
  struct Frame {
    const Value* container;
    std::size_t index = 0;              // arrays
    Value::const_iterator it;           // objects
  };
  const Value* next_;
  std::vector<Frame> frames_;
};

// Parses one JSON text into a value with the text reader's rules: nesting
// refused from the 128th level, nothing but white space after the value, a
// repeated key keeps its later value, numbers keep their kind.
Decoded<Value> parse(std::string_view text);

}  // namespace tovra::json
