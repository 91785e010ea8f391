#include "json/source.hpp"
#include "text/utf8.hpp"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>

#include "json/number.hpp"

namespace tovra::json {

std::string DecodeError::text() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string describe(const Scalar& s) {
  if (std::holds_alternative<std::monostate>(s)) return "null";
  if (const bool* b = std::get_if<bool>(&s)) return *b ? "boolean `true`" : "boolean `false`";
  if (const Number* n = std::get_if<Number>(&s)) {
    switch (n->tag) {
      case Number::Tag::I64: return "integer `" + std::to_string(n->i) + "`";
      case Number::Tag::U64: return "integer `" + std::to_string(n->u) + "`";
      case Number::Tag::F64: return "floating point `" + float_display(n->f) + "`";
    }
  }
  return "string " + tovra::quoted(std::get<std::string>(s));
}

namespace {

Scalar scalar_of(const Value& v) {
  switch (v.type()) {
    case Value::value_t::boolean: return v.get<bool>();
    case Value::value_t::string: return v.get<std::string>();
    case Value::value_t::number_integer: return Number{Number::Tag::I64, v.get<std::int64_t>(), 0, 0.0};
    case Value::value_t::number_unsigned: {
      auto u = v.get<std::uint64_t>();
      if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return Number{Number::Tag::I64, static_cast<std::int64_t>(u), 0, 0.0};
      return Number{Number::Tag::U64, 0, u, 0.0};
    }
    case Value::value_t::number_float: return Number{Number::Tag::F64, 0, 0, v.get<double>()};
    default: return std::monostate{};
  }
}

Value value_of(Scalar s) {
  if (std::holds_alternative<std::monostate>(s)) return nullptr;
  if (const bool* b = std::get_if<bool>(&s)) return *b;
  if (const Number* n = std::get_if<Number>(&s)) {
    switch (n->tag) {
      case Number::Tag::I64: return n->i;
      case Number::Tag::U64: return n->u;
      case Number::Tag::F64: return n->f;
    }
  }
  return std::move(std::get<std::string>(s));
}

bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Correctly rounded decimal to double, whatever the process locale.
double to_double(const std::string& text) {
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  return strtod_l(text.c_str(), nullptr, c_locale);
}

}  // namespace

std::string describe(const Value& v) {
  if (v.is_array()) return "sequence";
  if (v.is_object()) return "map";
  return describe(scalar_of(v));
}

DecodeError Source::invalid_type(std::string_view expected) {
  auto kind = peek();
  if (!kind) return kind.error();
  std::string found;
  if (*kind == Kind::Array) {
    found = "sequence";
  } else if (*kind == Kind::Object) {
    found = "map";
  } else {
    auto s = take_scalar();
    if (!s) return s.error();
    found = describe(*s);
  }
  return error("invalid type: " + found + ", expected " + std::string(expected));
}

// ---- text reader ----

DecodeError TextSource::error_at(std::string message, std::size_t index) const {
  std::size_t start_of_line = 0;
  std::size_t line = 1;
  for (std::size_t i = 0; i < index; ++i) {
    if (text_[i] == '\n') {
      ++line;
      start_of_line = i + 1;
    }
  }
  return DecodeError{std::move(message), line, index - start_of_line};
}

DecodeError TextSource::error(std::string message) const { return error_at(std::move(message), pos_); }

DecodeError TextSource::peek_error(std::string message) const {
  return error_at(std::move(message), pos_ < text_.size() ? pos_ + 1 : text_.size());
}

int TextSource::peek_byte() {
  while (pos_ < text_.size()) {
    char c = text_[pos_];
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return static_cast<unsigned char>(c);
    ++pos_;
  }
  return -1;
}

Decoded<Kind> TextSource::peek() {
  int b = peek_byte();
  switch (b) {
    case -1: return decode_fail(peek_error("EOF while parsing a value"));
    case 'n': return Kind::Null;
    case 't':
    case 'f': return Kind::Bool;
    case '"': return Kind::String;
    case '[': return Kind::Array;
    case '{': return Kind::Object;
    default:
      if (b == '-' || is_digit(b)) return Kind::Number;
      return decode_fail(peek_error("expected value"));
  }
}

Decoded<void> TextSource::parse_ident(std::string_view rest) {
  for (char c : rest) {
    if (pos_ >= text_.size()) return decode_fail(error("EOF while parsing a value"));
    if (text_[pos_++] != c) return decode_fail(error("expected ident"));
  }
  return {};
}

Decoded<Scalar> TextSource::take_scalar() {
  int b = peek_byte();
  switch (b) {
    case -1: return decode_fail(peek_error("EOF while parsing a value"));
    case 'n': ++pos_; TRY(parse_ident("ull")); return Scalar{};
    case 't': ++pos_; TRY(parse_ident("rue")); return Scalar{true};
    case 'f': ++pos_; TRY(parse_ident("alse")); return Scalar{false};
    case '"': {
      ++pos_;
      std::string s = TRY(parse_string());
      return Scalar{std::move(s)};
    }
    default:
      if (b == '-' || is_digit(b)) {
        Number n = TRY(parse_number());
        return Scalar{n};
      }
      return decode_fail(peek_error("expected value"));
  }
}

Decoded<Number> TextSource::parse_number() {
  std::size_t start = pos_;
  bool negative = false;
  if (text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (pos_ >= text_.size()) return decode_fail(error("EOF while parsing a value"));
  char c = text_[pos_];
  std::size_t int_start = pos_;
  if (c == '0') {
    ++pos_;
    if (pos_ < text_.size() && is_digit(text_[pos_])) return decode_fail(peek_error("invalid number"));
  } else if (is_digit(c)) {
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
  } else {
    ++pos_;
    return decode_fail(error("invalid number"));
  }
  std::size_t int_end = pos_;
  bool is_float = false;
  if (pos_ < text_.size() && text_[pos_] == '.') {
    ++pos_;
    if (pos_ >= text_.size()) return decode_fail(peek_error("EOF while parsing a value"));
    if (!is_digit(text_[pos_])) return decode_fail(peek_error("invalid number"));
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    is_float = true;
  }
  if (pos_ < text_.size() && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    if (pos_ < text_.size() && (text_[pos_] == '+' || text_[pos_] == '-')) ++pos_;
    if (pos_ >= text_.size()) return decode_fail(error("EOF while parsing a value"));
    if (!is_digit(text_[pos_])) {
      ++pos_;
      return decode_fail(error("invalid number"));
    }
    while (pos_ < text_.size() && is_digit(text_[pos_])) ++pos_;
    is_float = true;
  }
  Number n;
  if (!is_float) {
    std::uint64_t mag = 0;
    bool overflow = false;
    for (std::size_t i = int_start; i < int_end; ++i) {
      auto d = static_cast<std::uint64_t>(text_[i] - '0');
      if (mag > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
        overflow = true;
        break;
      }
      mag = mag * 10 + d;
    }
    if (!overflow) {
      constexpr std::uint64_t kMinMag = std::uint64_t{1} << 63;
      if (!negative) {
        if (mag <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          n.tag = Number::Tag::I64;
          n.i = static_cast<std::int64_t>(mag);
        } else {
          n.tag = Number::Tag::U64;
          n.u = mag;
        }
        return n;
      }
      // "-0" and magnitudes past the signed range become floats.
      if (mag != 0 && mag <= kMinMag) {
        n.tag = Number::Tag::I64;
        n.i = mag == kMinMag ? std::numeric_limits<std::int64_t>::min() : -static_cast<std::int64_t>(mag);
        return n;
      }
    }
  }
  n.tag = Number::Tag::F64;
  n.f = to_double(std::string(text_.substr(start, pos_ - start)));
  if (!std::isfinite(n.f)) return decode_fail(error("number out of range"));
  return n;
}

Decoded<std::string> TextSource::parse_string() {
  std::string out;
  while (true) {
    if (pos_ >= text_.size()) return decode_fail(error("EOF while parsing a string"));
    auto c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      return out;
    }
    if (c == '\\') {
      ++pos_;
      if (pos_ >= text_.size()) return decode_fail(error("EOF while parsing a string"));
      char e = text_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          auto hex4 = [&]() -> Decoded<std::uint32_t> {
            if (text_.size() - pos_ < 4) {
              pos_ = text_.size();
              return decode_fail(error("EOF while parsing a string"));
            }
            std::uint32_t v = 0;
            for (int k = 0; k < 4; ++k) {
              int h = hex_value(text_[pos_++]);
              if (h < 0) return decode_fail(error("invalid escape"));
              v = (v << 4) | static_cast<std::uint32_t>(h);
            }
            return v;
          };
          std::uint32_t cp = TRY(hex4());
          if (cp >= 0xDC00 && cp <= 0xDFFF) return decode_fail(error("lone leading surrogate in hex escape"));
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (text_.size() - pos_ < 2 || text_[pos_] != '\\' || text_[pos_ + 1] != 'u') {
              if (pos_ < text_.size()) ++pos_;
              return decode_fail(error("unexpected end of hex escape"));
            }
            pos_ += 2;
            std::uint32_t low = TRY(hex4());
            if (low < 0xDC00 || low > 0xDFFF) return decode_fail(error("lone leading surrogate in hex escape"));
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
          }
          text::append_utf8(out, cp);
          break;
        }
        default: return decode_fail(error("invalid escape"));
      }
      continue;
    }
    if (c < 0x20) {
      ++pos_;
      return decode_fail(error("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    if (c >= 0x80) {
      std::size_t n = text::sequence_length(text_, pos_);
      if (n == 0) {
        ++pos_;
        return decode_fail(error("invalid unicode code point"));
      }
      out.append(text_.substr(pos_, n));
      pos_ += n;
      continue;
    }
    out += static_cast<char>(c);
    ++pos_;
  }
}

Decoded<void> TextSource::enter() {
  if (--remaining_depth_ == 0) return decode_fail(peek_error("recursion limit exceeded"));
  ++pos_;
  first_.push_back(true);
  return {};
}

Decoded<void> TextSource::begin_array() {
  if (peek_byte() != '[') return decode_fail(invalid_type("a sequence"));
  return enter();
}

Decoded<void> TextSource::begin_object() {
  if (peek_byte() != '{') return decode_fail(invalid_type("a map"));
  return enter();
}

void TextSource::leave() {
  ++pos_;
  first_.pop_back();
  ++remaining_depth_;
}

// Before a member: the first needs no comma, every later one does. Answers the byte after it.
Decoded<int> TextSource::past_separator(int b, char close, const char* eof_text) {
  if (b == ',' && !first_.back()) {
    ++pos_;
    return peek_byte();
  }
  if (b != -1 && first_.back()) {
    first_.back() = false;
    return b;
  }
  if (b == -1) return decode_fail(peek_error(eof_text));
  return decode_fail(peek_error(std::string("expected `,` or `") + close + "`"));
}

Decoded<bool> TextSource::next_element() {
  int b = peek_byte();
  if (b == ']') {
    leave();
    return false;
  }
  b = TRY(past_separator(b, ']', "EOF while parsing a list"));
  if (b == ']') return decode_fail(peek_error("trailing comma"));
  if (b == -1) return decode_fail(peek_error("EOF while parsing a value"));
  return true;
}

Decoded<void> TextSource::finish_array() {
  int b = peek_byte();
  if (b == ']') {
    leave();
    return {};
  }
  if (b == ',') {
    ++pos_;
    if (peek_byte() == ']') return decode_fail(peek_error("trailing comma"));
    return decode_fail(peek_error("trailing characters"));
  }
  if (b == -1) return decode_fail(peek_error("EOF while parsing a list"));
  return decode_fail(peek_error("trailing characters"));
}

Decoded<std::optional<std::string>> TextSource::next_key() {
  int b = peek_byte();
  if (b == '}') {
    leave();
    return std::nullopt;
  }
  b = TRY(past_separator(b, '}', "EOF while parsing an object"));
  if (b == '"') {
    ++pos_;
    std::string key = TRY(parse_string());
    int c = peek_byte();
    if (c == ':') {
      ++pos_;
    } else if (c == -1) {
      return decode_fail(peek_error("EOF while parsing an object"));
    } else {
      return decode_fail(peek_error("expected `:`"));
    }
    return std::optional<std::string>(std::move(key));
  }
  if (b == '}') return decode_fail(peek_error("trailing comma"));
  if (b == -1) return decode_fail(peek_error("EOF while parsing a value"));
  return decode_fail(peek_error("key must be a string"));
}

Decoded<void> TextSource::skip() { return skip_inner(); }

Decoded<void> TextSource::skip_inner() {
  Kind k = TRY(peek());
  if (k == Kind::Array) {
    TRY(begin_array());
    while (TRY(next_element())) TRY(skip_inner());
    return {};
  }
  if (k == Kind::Object) {
    TRY(begin_object());
    while (TRY(next_key())) TRY(skip_inner());
    return {};
  }
  TRY(take_scalar());
  return {};
}

Decoded<Value> TextSource::take_value() {
  Kind k = TRY(peek());
  if (k == Kind::Array) {
    TRY(begin_array());
    Value out = Value::array();
    while (TRY(next_element())) out.push_back(TRY(take_value()));
    return out;
  }
  if (k == Kind::Object) {
    TRY(begin_object());
    Value out = Value::object();
    while (true) {
      auto key = TRY(next_key());
      if (!key) break;
      // A repeated key keeps its later value.
      out[*key] = TRY(take_value());
    }
    return out;
  }
  return value_of(TRY(take_scalar()));
}

Decoded<void> TextSource::finish() {
  if (peek_byte() != -1) return decode_fail(peek_error("trailing characters"));
  return {};
}

// ---- value reader ----

Decoded<Kind> ValueSource::peek() {
  switch (next_->type()) {
    case Value::value_t::boolean: return Kind::Bool;
    case Value::value_t::string: return Kind::String;
    case Value::value_t::number_integer:
    case Value::value_t::number_unsigned:
    case Value::value_t::number_float: return Kind::Number;
    case Value::value_t::array: return Kind::Array;
    case Value::value_t::object: return Kind::Object;
    default: return Kind::Null;
  }
}

Decoded<Scalar> ValueSource::take_scalar() { return scalar_of(*next_); }

Decoded<void> ValueSource::skip() { return {}; }

Decoded<Value> ValueSource::take_value() { return *next_; }

Decoded<void> ValueSource::begin_array() {
  if (!next_->is_array()) return decode_fail(invalid_type("a sequence"));
  frames_.push_back(Frame{next_, 0, {}});
  return {};
}

Decoded<bool> ValueSource::next_element() {
  Frame& f = frames_.back();
  if (f.index < f.container->size()) {
    next_ = &(*f.container)[f.index++];
    return true;
  }
  frames_.pop_back();
  return false;
}

Decoded<void> ValueSource::finish_array() {
  Frame f = frames_.back();
  frames_.pop_back();
  if (f.index < f.container->size()) {
    return decode_fail(error("invalid length " + std::to_string(f.container->size()) +
                             ", expected fewer elements in array"));
  }
  return {};
}

Decoded<void> ValueSource::begin_object() {
  if (!next_->is_object()) return decode_fail(invalid_type("a map"));
  frames_.push_back(Frame{next_, 0, next_->begin()});
  return {};
}

Decoded<std::optional<std::string>> ValueSource::next_key() {
  Frame& f = frames_.back();
  if (f.it != f.container->end()) {
    std::string key = f.it.key();
    next_ = &*f.it;
    ++f.it;
    return std::optional<std::string>(std::move(key));
  }
  frames_.pop_back();
  return std::nullopt;
}

Decoded<Value> parse(std::string_view text) {
  TextSource src(text);
  Value v = TRY(src.take_value());
  TRY(src.finish());
  return v;
}

}  // namespace tovra::json
