// The one JSON text writer: compact or pretty (two-space) layout, minimal
// escaping, the float rule, and generic objects in byte order of their keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace tovra::json {

enum class Layout { Compact, Pretty };

// Escapes beyond the minimal set, for peers that read JSON line by line and
// would take U+2028 and U+2029 as line breaks.
enum class Escapes { Minimal, LineSeparators };

// Appends JSON tokens to one growing byte buffer. The caller drives the
// structure (begin/key/end); the writer places commas, colons and, in the
// pretty layout, line breaks and indentation. Writing never fails: text that
// is not valid UTF-8 has each bad byte written as U+FFFD, and a float that is
// not finite is written as null.
class Writer {
 public:
  explicit Writer(Layout layout = Layout::Compact, Escapes escapes = Escapes::Minimal);

  void begin_object();
  void key(std::string_view k);
  void end_object();
  void begin_array();
  void end_array();

  void null();
  void boolean(bool v);
  void integer(std::int64_t v);
  void unsigned_integer(std::uint64_t v);
  void number(double v);
  void string(std::string_view v);
  // A generic value: objects in ascending byte order of their keys at every
  // depth, numbers in the kind they hold (a float stays a float: 1.0).
  void value(const Value& v);
  // An ordered value: members in the order they were added, at every depth.
  void value(const OrderedValue& v);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  void newline_indent();

  std::string out_;
  Layout layout_;
  Escapes escapes_;
  std::vector<std::size_t> counts_;  // members written so far, per open container
  bool after_key_ = false;
};

// Appends `s` as a JSON string literal with the minimal escaping.
void append_quoted(std::string& out, std::string_view s, Escapes escapes = Escapes::Minimal);

std::string compact(const Value& v);
std::string compact(const OrderedValue& v);
std::string pretty(const Value& v);

}  // namespace tovra::json
