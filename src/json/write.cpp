#include "json/write.hpp"
#include "text/utf8.hpp"

#include <string>

#include "json/number.hpp"

namespace tovra::json {

namespace {

}  // namespace

void append_quoted(std::string& out, std::string_view s, Escapes escapes) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      std::size_t n = text::sequence_length(s, i);
      if (n == 0) {
        out += "\xEF\xBF\xBD";
        ++i;
      } else if (n == 3 && escapes == Escapes::LineSeparators && s.substr(i, 2) == "\xE2\x80" &&
                 (s[i + 2] == '\xA8' || s[i + 2] == '\xA9')) {
        out += s[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
        i += n;
      } else {
        out.append(s.substr(i, n));
        i += n;
      }
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

Writer::Writer(Layout layout, Escapes escapes) : layout_(layout), escapes_(escapes) { out_.reserve(128); }

void Writer::newline_indent() {
  out_ += '\n';
  out_.append(counts_.size() * 2, ' ');
}

void Writer::before_value() {
  if (after_key_) {
    after_key_ = false;
    return;
  }
  if (counts_.empty()) return;
  if (counts_.back()++ > 0) out_ += ',';
  if (layout_ == Layout::Pretty) newline_indent();
}

void Writer::begin_object() {
  before_value();
  out_ += '{';
  counts_.push_back(0);
}

void Writer::key(std::string_view k) {
  if (counts_.back()++ > 0) out_ += ',';
  if (layout_ == Layout::Pretty) newline_indent();
  append_quoted(out_, k, escapes_);
  out_ += layout_ == Layout::Pretty ? ": " : ":";
  after_key_ = true;
}

void Writer::end_object() {
  std::size_t n = counts_.back();
  counts_.pop_back();
  if (layout_ == Layout::Pretty && n > 0) newline_indent();
  out_ += '}';
}

void Writer::begin_array() {
  before_value();
  out_ += '[';
  counts_.push_back(0);
}

void Writer::end_array() {
  std::size_t n = counts_.back();
  counts_.pop_back();
  if (layout_ == Layout::Pretty && n > 0) newline_indent();
  out_ += ']';
}

void Writer::null() {
  before_value();
  out_ += "null";
}

void Writer::boolean(bool v) {
  before_value();
  out_ += v ? "true" : "false";
}

void Writer::integer(std::int64_t v) {
  before_value();
  out_ += std::to_string(v);
}

void Writer::unsigned_integer(std::uint64_t v) {
  before_value();
  out_ += std::to_string(v);
}

void Writer::number(double v) {
  before_value();
  out_ += float_text(v);
}

void Writer::string(std::string_view v) {
  before_value();
  append_quoted(out_, v, escapes_);
}

namespace {

// Both value types: a generic value's std::map gives ascending byte order, an
// ordered value's members come in the order they were added.
template <class J>
void write_value(Writer& w, const J& v) {
  switch (v.type()) {
    case J::value_t::object:
      w.begin_object();
      for (auto it = v.begin(); it != v.end(); ++it) {
        w.key(it.key());
        write_value(w, *it);
      }
      w.end_object();
      return;
    case J::value_t::array:
      w.begin_array();
      for (const auto& e : v) write_value(w, e);
      w.end_array();
      return;
    case J::value_t::string: w.string(v.template get_ref<const std::string&>()); return;
    case J::value_t::boolean: w.boolean(v.template get<bool>()); return;
    case J::value_t::number_integer: w.integer(v.template get<std::int64_t>()); return;
    case J::value_t::number_unsigned: w.unsigned_integer(v.template get<std::uint64_t>()); return;
    case J::value_t::number_float: w.number(v.template get<double>()); return;
    default: w.null(); return;
  }
}

}  // namespace

void Writer::value(const Value& v) { write_value(*this, v); }
void Writer::value(const OrderedValue& v) { write_value(*this, v); }

std::string compact(const Value& v) {
  Writer w(Layout::Compact);
  w.value(v);
  return w.take();
}

std::string compact(const OrderedValue& v) {
  Writer w(Layout::Compact);
  w.value(v);
  return w.take();
}

std::string pretty(const Value& v) {
  Writer w(Layout::Pretty);
  w.value(v);
  return w.take();
}

}  // namespace tovra::json
