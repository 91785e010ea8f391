// Declarative JSON codecs. A type T is read and written through Codec<T>;
// a record declares its fields once (key, whether required, when written) in
// a Schema and gets the three written forms and both readers from it:
//   compact text / pretty text: keys in declaration order;
//   value form: an object (members in byte order of the keys);
//   readers: from text (repeated keys seen, line and column) or from a value
//   (keys visited in byte order), with the shared message texts.
//
// Declaring a record:
//   struct Hold {
//     std::int64_t at_ms = 0;
//     std::optional<std::string> note;
//     static const json::Schema<Hold>& json_schema() {
//       static const json::Schema<Hold> s("Hold", json::UnknownKeys::Refuse,
//           {json::field<&Hold::at_ms>("atMs", json::Need::Required),
//            json::field<&Hold::note>("note", json::Need::Defaulted, json::Emit::UnlessNull)});
//       return s;
//     }
//   };
//   json::read_text<Hold>(text), json::read_value<Hold>(v),
//   json::to_compact(h), json::to_pretty(h), json::to_value(h).
// Absent keys keep the record's default member values (or `json_start()`).
#pragma once

#include <algorithm>
#include <array>
#include <type_traits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "error.hpp"
#include "json/source.hpp"
#include "json/value.hpp"
#include "json/write.hpp"

namespace tovra::json {

template <class T>
struct Codec;

// ---- scalars ----

template <>
struct Codec<std::string> {
  static constexpr std::string_view expected = "a string";
  static Decoded<std::string> read(Source& s) {
    if (TRY(s.peek()) != Kind::String) return decode_fail(s.invalid_type(expected));
    return std::get<std::string>(TRY(s.take_scalar()));
  }
  static void write(Writer& w, const std::string& v) { w.string(v); }
  static Value to_value(const std::string& v) { return v; }
};

template <>
struct Codec<bool> {
  static constexpr std::string_view expected = "a boolean";
  static Decoded<bool> read(Source& s) {
    if (TRY(s.peek()) != Kind::Bool) return decode_fail(s.invalid_type(expected));
    return std::get<bool>(TRY(s.take_scalar()));
  }
  static void write(Writer& w, bool v) { w.boolean(v); }
  static Value to_value(bool v) { return v; }
};

template <>
struct Codec<std::int64_t> {
  static constexpr std::string_view expected = "i64";
  static Decoded<std::int64_t> read(Source& s) {
    if (TRY(s.peek()) != Kind::Number) return decode_fail(s.invalid_type(expected));
    Number n = std::get<Number>(TRY(s.take_scalar()));
    switch (n.tag) {
      case Number::Tag::I64: return n.i;
      case Number::Tag::U64:
        return decode_fail(s.error("invalid value: integer `" + std::to_string(n.u) + "`, expected i64"));
      case Number::Tag::F64: break;
    }
    return decode_fail(s.error(
        "invalid type: " + describe(Scalar{n}) + ", expected " + std::string(expected)));
  }
  static void write(Writer& w, std::int64_t v) { w.integer(v); }
  static Value to_value(std::int64_t v) { return v; }
};

template <>
struct Codec<std::uint16_t> {
  static constexpr std::string_view expected = "u16";
  static Decoded<std::uint16_t> read(Source& s) {
    if (TRY(s.peek()) != Kind::Number) return decode_fail(s.invalid_type(expected));
    Number n = std::get<Number>(TRY(s.take_scalar()));
    if (n.tag == Number::Tag::F64) {
      return decode_fail(s.error("invalid type: " + describe(Scalar{n}) + ", expected u16"));
    }
    if (n.tag == Number::Tag::I64 && n.i >= 0 && n.i <= 65535) return static_cast<std::uint16_t>(n.i);
    return decode_fail(s.error("invalid value: " + describe(Scalar{n}) + ", expected u16"));
  }
  static void write(Writer& w, std::uint16_t v) { w.integer(v); }
  static Value to_value(std::uint16_t v) { return static_cast<std::int64_t>(v); }
};

template <>
struct Codec<std::uint32_t> {
  static constexpr std::string_view expected = "u32";
  static Decoded<std::uint32_t> read(Source& s) {
    if (TRY(s.peek()) != Kind::Number) return decode_fail(s.invalid_type(expected));
    Number n = std::get<Number>(TRY(s.take_scalar()));
    if (n.tag == Number::Tag::F64) {
      return decode_fail(s.error("invalid type: " + describe(Scalar{n}) + ", expected u32"));
    }
    if (n.tag == Number::Tag::I64 && n.i >= 0 && n.i <= 4294967295) return static_cast<std::uint32_t>(n.i);
    if (n.tag == Number::Tag::U64 && n.u <= 4294967295u) return static_cast<std::uint32_t>(n.u);
    return decode_fail(s.error("invalid value: " + describe(Scalar{n}) + ", expected u32"));
  }
  static void write(Writer& w, std::uint32_t v) { w.integer(v); }
  static Value to_value(std::uint32_t v) { return static_cast<std::int64_t>(v); }
};

template <>
struct Codec<std::uint64_t> {
  static constexpr std::string_view expected = "u64";
  static Decoded<std::uint64_t> read(Source& s) {
    if (TRY(s.peek()) != Kind::Number) return decode_fail(s.invalid_type(expected));
    Number n = std::get<Number>(TRY(s.take_scalar()));
    if (n.tag == Number::Tag::F64) {
      return decode_fail(s.error("invalid type: " + describe(Scalar{n}) + ", expected u64"));
    }
    if (n.tag == Number::Tag::U64) return n.u;
    if (n.tag == Number::Tag::I64 && n.i >= 0) return static_cast<std::uint64_t>(n.i);
    return decode_fail(s.error("invalid value: " + describe(Scalar{n}) + ", expected u64"));
  }
  static void write(Writer& w, std::uint64_t v) { w.unsigned_integer(v); }
  static Value to_value(std::uint64_t v) { return v; }
};

// A float field: any JSON number (an integer becomes the nearest double);
// always written as a float (-16 is written -16.0), null when not finite.
template <>
struct Codec<double> {
  static constexpr std::string_view expected = "f64";
  static Decoded<double> read(Source& s) {
    if (TRY(s.peek()) != Kind::Number) return decode_fail(s.invalid_type(expected));
    Number n = std::get<Number>(TRY(s.take_scalar()));
    switch (n.tag) {
      case Number::Tag::I64: return static_cast<double>(n.i);
      case Number::Tag::U64: return static_cast<double>(n.u);
      case Number::Tag::F64: return n.f;
    }
    return n.f;
  }
  static void write(Writer& w, double v) { w.number(v); }
  static Value to_value(double v) {
    if (!std::isfinite(v)) return nullptr;
    return v;
  }
};

// Any JSON value, kept as given (numbers keep their kind).
template <>
struct Codec<Any> {
  static constexpr std::string_view expected = "any valid JSON value";
  static Decoded<Any> read(Source& s) { return Any{TRY(s.take_value())}; }
  static void write(Writer& w, const Any& v) { w.value(v.value); }
  static Value to_value(const Any& v) { return v.value; }
};

// ---- enumerations ----

// Names of an enumeration's members, in member order:
//   template <> struct EnumNames<Fit> { static constexpr std::array<std::string_view, 2> names{"fill", "fit"}; };
template <class E>
struct EnumNames;

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires { EnumNames<E>::names; };

template <NamedEnum E>
struct Codec<E> {
  static Decoded<E> from_name(Source& s, const std::string& name) {
    const auto& names = EnumNames<E>::names;
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (names[i] == name) return static_cast<E>(i);
    }
    std::string list;
    if (names.size() == 2) {
      list = "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
    } else {
      list = "one of ";
      for (std::size_t i = 0; i < names.size(); ++i) {
        if (i) list += ", ";
        list += "`" + std::string(names[i]) + "`";
      }
    }
    return decode_fail(s.error("unknown variant `" + name + "`, expected " + list));
  }

  // The value beside a name in the object form must be null.
  static Decoded<void> read_unit(Source& s) {
    if (TRY(s.peek()) != Kind::Null) return decode_fail(s.invalid_type("unit"));
    TRY(s.take_scalar());
    return {};
  }

  // A name as a string, or an object of one key (the name) whose value is null.
  static Decoded<E> read(Source& s) {
    auto kind = s.peek();
    if (!kind) return decode_fail(kind.error());
    if (*kind == Kind::String) return from_name(s, std::get<std::string>(TRY(s.take_scalar())));
    if (s.reads_text()) {
      if (*kind != Kind::Object) return decode_fail(s.peek_error("expected value"));
      TRY(s.begin_object());
      // The name is read like a string value: another value is a type error,
      // a character that starts no value (such as "}") is "expected value".
      if (TRY(s.peek()) != Kind::String) return decode_fail(s.invalid_type("variant identifier"));
      auto name = TRY(s.next_key());
      E e = TRY(from_name(s, *name));
      TRY(read_unit(s));
      if (TRY(s.next_key())) return decode_fail(s.error("expected value"));
      return e;
    }
    if (*kind != Kind::Object) return decode_fail(s.invalid_type("string or map"));
    Value v = TRY(s.take_value());
    if (v.size() != 1) return decode_fail(s.error("invalid value: map, expected map with a single key"));
    E e = TRY(from_name(s, v.begin().key()));
    if (!v.begin()->is_null()) {
      return decode_fail(s.error("invalid type: " + describe(*v.begin()) + ", expected unit"));
    }
    return e;
  }
  static void write(Writer& w, E e) { w.string(EnumNames<E>::names[static_cast<std::size_t>(e)]); }
  static Value to_value(E e) { return std::string(EnumNames<E>::names[static_cast<std::size_t>(e)]); }
};

// ---- containers ----

// Null reads as absent; anything else is read as T.
template <class T>
struct Codec<std::optional<T>> {
  static Decoded<std::optional<T>> read(Source& s) {
    if (TRY(s.peek()) == Kind::Null) {
      TRY(s.take_scalar());
      return std::optional<T>{};
    }
    return std::optional<T>(TRY(Codec<T>::read(s)));
  }
  static void write(Writer& w, const std::optional<T>& v) {
    if (v) Codec<T>::write(w, *v);
    else w.null();
  }
  static Value to_value(const std::optional<T>& v) { return v ? Codec<T>::to_value(*v) : Value(nullptr); }
};

template <class T>
struct Codec<std::vector<T>> {
  static constexpr std::string_view expected = "a sequence";
  static Decoded<std::vector<T>> read(Source& s) {
    if (TRY(s.peek()) != Kind::Array) return decode_fail(s.invalid_type(expected));
    TRY(s.begin_array());
    std::vector<T> out;
    while (TRY(s.next_element())) out.push_back(TRY(Codec<T>::read(s)));
    return out;
  }
  static void write(Writer& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& e : v) Codec<T>::write(w, e);
    w.end_array();
  }
  static Value to_value(const std::vector<T>& v) {
    Value out = Value::array();
    for (const auto& e : v) out.push_back(Codec<T>::to_value(e));
    return out;
  }
};

// A text-keyed map, unordered in memory; every written form puts its entries
// in ascending byte order of the keys. A repeated key in text keeps the later
// value; a null member value is refused by the value type's own rule.
template <class T>
using Map = std::unordered_map<std::string, T>;

template <class T>
std::vector<const typename Map<T>::value_type*> sorted_entries(const Map<T>& m) {
  std::vector<const typename Map<T>::value_type*> refs;
  refs.reserve(m.size());
  for (const auto& e : m) refs.push_back(&e);
  std::sort(refs.begin(), refs.end(), [](auto* a, auto* b) { return a->first < b->first; });
  return refs;
}

template <class T>
struct Codec<Map<T>> {
  static constexpr std::string_view expected = "a map";
  static Decoded<Map<T>> read(Source& s) {
    if (TRY(s.peek()) != Kind::Object) return decode_fail(s.invalid_type(expected));
    TRY(s.begin_object());
    Map<T> out;
    while (true) {
      auto key = TRY(s.next_key());
      if (!key) break;
      out.insert_or_assign(std::move(*key), TRY(Codec<T>::read(s)));
    }
    return out;
  }
  static void write(Writer& w, const Map<T>& m) {
    w.begin_object();
    for (const auto* e : sorted_entries(m)) {
      w.key(e->first);
      Codec<T>::write(w, e->second);
    }
    w.end_object();
  }
  static Value to_value(const Map<T>& m) {
    Value out = Value::object();
    for (const auto& [k, v] : m) out[k] = Codec<T>::to_value(v);
    return out;
  }
};

// ---- records ----

enum class Need { Defaulted, Required };
// When a field is written: always, or left out when absent (null), empty, or
// equal to its type's default value.
enum class Emit { Always, UnlessNull, UnlessEmpty, UnlessDefault };
enum class UnknownKeys { Skip, Refuse };

template <class R>
struct FieldSpec {
  std::string_view key;
  Need need;
  Decoded<void> (*read)(Source&, R&);
  void (*write)(Writer&, const R&);
  Value (*to_value)(const R&);
  bool (*omitted)(const R&);  // left out of every written form
  // The field's type as TypeScript writes it (for the front-end's generated
  // declarations); null for a field made without `field<>`.
  std::string (*ts_type)() = nullptr;
};

// The TypeScript form of what a codec reads: `string`, `number`, `T[]`,
// `T | null`, a union of an enumeration's names, an object type for a record.
// A type without its own description: a record lists its fields, anything
// else is `unknown`.
template <class R>
std::string record_ts_type();
template <class T>
struct TsType {
  static std::string name() {
    if constexpr (requires { T::json_schema(); }) return record_ts_type<T>();
    else return "unknown";
  }
};
template <>
struct TsType<std::string> {
  static std::string name() { return "string"; }
};
template <>
struct TsType<bool> {
  static std::string name() { return "boolean"; }
};
template <>
struct TsType<std::int64_t> {
  static std::string name() { return "number"; }
};
template <>
struct TsType<std::uint16_t> {
  static std::string name() { return "number"; }
};
template <>
struct TsType<std::uint32_t> {
  static std::string name() { return "number"; }
};
template <>
struct TsType<std::uint64_t> {
  static std::string name() { return "number"; }
};
template <>
struct TsType<double> {
  static std::string name() { return "number"; }
};
template <>
struct TsType<Any> {
  static std::string name() { return "unknown"; }
};
template <NamedEnum E>
struct TsType<E> {
  static std::string name() {
    std::string out;
    for (auto n : EnumNames<E>::names) out += (out.empty() ? "'" : " | '") + std::string(n) + "'";
    return out.empty() ? "never" : out;
  }
};
template <class T>
struct TsType<std::optional<T>> {
  static std::string name() { return TsType<T>::name() + " | null"; }
};
template <class T>
struct TsType<std::vector<T>> {
  static std::string name() {
    std::string inner = TsType<T>::name();
    bool bare = inner.find_first_of(" |") == std::string::npos;
    return bare ? inner + "[]" : "Array<" + inner + ">";
  }
};
template <class T>
struct TsType<Map<T>> {
  static std::string name() { return "Record<string, " + TsType<T>::name() + ">"; }
};

template <class>
struct member_of;
template <class C, class T>
struct member_of<T C::*> {
  using record = C;
  using type = T;
};

// One field of a record: `field<&Rec::member>("jsonKey", ...)`.
template <auto M>
FieldSpec<typename member_of<decltype(M)>::record> field(std::string_view key, Need need = Need::Defaulted,
                                                         Emit emit = Emit::Always) {
  using R = typename member_of<decltype(M)>::record;
  using T = typename member_of<decltype(M)>::type;
  FieldSpec<R> f{key, need, nullptr, nullptr, nullptr, nullptr};
  f.read = [](Source& s, R& r) -> Decoded<void> {
    r.*M = TRY(Codec<T>::read(s));
    return {};
  };
  f.write = [](Writer& w, const R& r) { Codec<T>::write(w, r.*M); };
  f.to_value = [](const R& r) { return Codec<T>::to_value(r.*M); };
  f.ts_type = [] { return TsType<T>::name(); };
  if (emit == Emit::UnlessNull) {
    if constexpr (requires(const T& t) { t.has_value(); }) {
      f.omitted = [](const R& r) { return !(r.*M).has_value(); };
    }
  } else if (emit == Emit::UnlessEmpty) {
    if constexpr (requires(const T& t) { t.empty(); }) {
      f.omitted = [](const R& r) { return (r.*M).empty(); };
    }
  } else if (emit == Emit::UnlessDefault) {
    f.omitted = [](const R& r) { return r.*M == T{}; };
  }
  return f;
}

template <class R>
class Schema {
 public:
  Schema(std::string_view name, UnknownKeys unknown, std::vector<FieldSpec<R>> fields)
      : unknown_(unknown), fields_(std::move(fields)) {
    expected_ = "struct " + std::string(name);
    array_expected_ = expected_ + " with " + std::to_string(fields_.size()) + " elements";
    if (fields_.empty()) {
      key_list_ = "there are no fields";
    } else if (fields_.size() == 1) {
      key_list_ = "`" + std::string(fields_[0].key) + "`";
    } else if (fields_.size() == 2) {
      key_list_ = "`" + std::string(fields_[0].key) + "` or `" + std::string(fields_[1].key) + "`";
    } else {
      key_list_ = "one of ";
      for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (i) key_list_ += ", ";
        key_list_ += "`" + std::string(fields_[i].key) + "`";
      }
    }
  }

  const std::vector<FieldSpec<R>>& fields() const { return fields_; }
  const std::string& expected() const { return expected_; }

  Decoded<R> read(Source& s, R start) const {
    Kind k = TRY(s.peek());
    if (k == Kind::Object) return read_object(s, std::move(start));
    if (k == Kind::Array) return read_array(s, std::move(start));
    return decode_fail(s.invalid_type(expected_));
  }

  void write(Writer& w, const R& r) const {
    w.begin_object();
    for (const auto& f : fields_) {
      if (f.omitted && f.omitted(r)) continue;
      w.key(f.key);
      f.write(w, r);
    }
    w.end_object();
  }

  Value to_value(const R& r) const {
    Value out = Value::object();
    for (const auto& f : fields_) {
      if (f.omitted && f.omitted(r)) continue;
      out[std::string(f.key)] = f.to_value(r);
    }
    return out;
  }

 private:
  Decoded<R> read_object(Source& s, R out) const {
    TRY(s.begin_object());
    std::vector<bool> seen(fields_.size(), false);
    while (true) {
      auto key = TRY(s.next_key());
      if (!key) break;
      auto it = std::find_if(fields_.begin(), fields_.end(), [&](const auto& f) { return f.key == *key; });
      if (it == fields_.end()) {
        if (unknown_ == UnknownKeys::Refuse) {
          std::string tail = fields_.empty() ? key_list_ : "expected " + key_list_;
          return decode_fail(s.error("unknown field `" + *key + "`, " + tail));
        }
        TRY(s.skip());
        continue;
      }
      auto i = static_cast<std::size_t>(it - fields_.begin());
      if (seen[i]) return decode_fail(s.error("duplicate field `" + *key + "`"));
      seen[i] = true;
      TRY(it->read(s, out));
    }
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].need == Need::Required && !seen[i]) {
        return decode_fail(s.error("missing field `" + std::string(fields_[i].key) + "`"));
      }
    }
    return out;
  }

  // The array form: the fields in declaration order; trailing fields that
  // are not required may be left out.
  Decoded<R> read_array(Source& s, R out) const {
    TRY(s.begin_array());
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (!TRY(s.next_element())) {
        // The length named is the place of the first required field missing.
        for (std::size_t j = i; j < fields_.size(); ++j) {
          if (fields_[j].need == Need::Required) {
            return decode_fail(s.error("invalid length " + std::to_string(j) + ", expected " + array_expected_));
          }
        }
        return out;
      }
      TRY(fields_[i].read(s, out));
    }
    TRY(s.finish_array());
    return out;
  }

  UnknownKeys unknown_;
  std::vector<FieldSpec<R>> fields_;
  std::string expected_;
  std::string array_expected_;
  std::string key_list_;
};

// A record: `static const Schema<R>& json_schema();` and, optionally,
// `static R json_start();` for the value absent keys keep (else R{}).
template <class R>
concept Record = requires { R::json_schema(); };

template <Record R>
R record_start() {
  if constexpr (requires { R::json_start(); }) return R::json_start();
  else return R{};
}

template <Record R>
struct Codec<R> {
  static std::string_view expected_text() { return R::json_schema().expected(); }
  static Decoded<R> read(Source& s) { return R::json_schema().read(s, record_start<R>()); }
  static void write(Writer& w, const R& r) { R::json_schema().write(w, r); }
  static Value to_value(const R& r) { return R::json_schema().to_value(r); }
};

// A record as an object type: `{ key: T; other?: U; }` (a field that is not
// required may be left out).
template <class R>
std::string record_ts_type() {
  const auto& fields = R::json_schema().fields();
  if (fields.empty()) return "Record<string, never>";
  std::string out = "{ ";
  for (const auto& f : fields) {
    out += std::string(f.key) + (f.need == Need::Required ? ": " : "?: ");
    out += f.ts_type ? f.ts_type() : std::string("unknown");
    out += "; ";
  }
  return out + "}";
}

// ---- entry points ----

// Reads one T from a whole text: white space may surround it, nothing else.
template <class T>
Decoded<T> from_text(std::string_view text) {
  TextSource src(text);
  T v = TRY(Codec<T>::read(src));
  TRY(src.finish());
  return v;
}

template <class T>
Decoded<T> from_value(const Value& v) {
  ValueSource src(v);
  return Codec<T>::read(src);
}

template <class T>
std::string to_compact(const T& v) {
  Writer w(Layout::Compact);
  Codec<T>::write(w, v);
  return w.take();
}

template <class T>
std::string to_pretty(const T& v) {
  Writer w(Layout::Pretty);
  Codec<T>::write(w, v);
  return w.take();
}

template <class T>
Value to_value(const T& v) {
  return Codec<T>::to_value(v);
}

// The same readers with the failure as the shared error ("json error: ...").
template <class T>
Result<T> read_text(std::string_view text) {
  auto r = from_text<T>(text);
  if (!r) return fail(r.error().to_app_error());
  return std::move(*r);
}

template <class T>
Result<T> read_value(const Value& v) {
  auto r = from_value<T>(v);
  if (!r) return fail(r.error().to_app_error());
  return std::move(*r);
}

}  // namespace tovra::json
