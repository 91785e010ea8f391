#include "error.hpp"

#include <nlohmann/json.hpp>

#include "text/utf8.hpp"

#include <cstdint>

namespace tovra {

AppError AppError::db(std::string text, int sqlite_code) {
  AppError e(Kind::Db, std::move(text));
  e.sqlite_code_ = sqlite_code;
  return e;
}
AppError AppError::io(std::error_code code, std::string context) {
  std::string text = context.empty() ? code.message() : context + ": " + code.message();
  AppError e(Kind::Io, std::move(text));
  e.io_code_ = code;
  return e;
}
AppError AppError::io_text(std::string text) { return AppError(Kind::Io, std::move(text)); }
AppError AppError::json(std::string text) { return AppError(Kind::Json, std::move(text)); }
AppError AppError::not_found(std::string text) { return AppError(Kind::NotFound, std::move(text)); }
AppError AppError::revision_conflict(std::string text) {
  return AppError(Kind::RevisionConflict, std::move(text));
}
AppError AppError::invalid(std::string text) { return AppError(Kind::Invalid, std::move(text)); }
AppError AppError::other(std::string text) { return AppError(Kind::Other, std::move(text)); }
AppError AppError::invalid_coded(std::string_view code, std::string_view text) {
  std::string carried(code);
  carried += " \u00b7 ";
  carried += text;
  return AppError(Kind::Invalid, std::move(carried));
}

std::string AppError::display() const {
  switch (kind_) {
    case Kind::Db: return "database error: " + text_;
    case Kind::Io: return "io error: " + text_;
    case Kind::Json: return "json error: " + text_;
    case Kind::NotFound: return "not found: " + text_;
    case Kind::RevisionConflict: return "revision conflict: " + text_;
    case Kind::Invalid: return "invalid: " + text_;
    case Kind::Other: return text_;
  }
  return text_;
}

const char* AppError::code() const {
  switch (kind_) {
    case Kind::Db: return "DB_ERROR";
    case Kind::Io: return "IO_ERROR";
    case Kind::Json: return "JSON_ERROR";
    case Kind::NotFound: return "NOT_FOUND";
    case Kind::RevisionConflict: return "REVISION_CONFLICT";
    case Kind::Invalid: return "INVALID";
    case Kind::Other: return "ERROR";
  }
  return "ERROR";
}

nlohmann::ordered_json WireError::to_json() const {
  nlohmann::ordered_json j;
  j["code"] = code;
  j["message"] = message;
  return j;
}

namespace {

// Decodes one UTF-8 scalar at s[i]; invalid bytes come back as U+FFFD, one byte each.
char32_t decode_utf8(std::string_view s, size_t& i) {
  auto b0 = static_cast<unsigned char>(s[i]);
  auto cont = [&](size_t k) -> int {
    if (i + k >= s.size()) return -1;
    auto b = static_cast<unsigned char>(s[i + k]);
    return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
  };
  if (b0 < 0x80) { i += 1; return b0; }
  if ((b0 & 0xE0) == 0xC0 && b0 >= 0xC2) {
    int c1 = cont(1);
    if (c1 >= 0) { i += 2; return static_cast<char32_t>(((b0 & 0x1F) << 6) | c1); }
  } else if ((b0 & 0xF0) == 0xE0) {
    int c1 = cont(1), c2 = cont(2);
    if (c1 >= 0 && c2 >= 0) {
      char32_t cp = static_cast<char32_t>(((b0 & 0x0F) << 12) | (c1 << 6) | c2);
      if (cp >= 0x800 && (cp < 0xD800 || cp > 0xDFFF)) { i += 3; return cp; }
    }
  } else if ((b0 & 0xF8) == 0xF0) {
    int c1 = cont(1), c2 = cont(2), c3 = cont(3);
    if (c1 >= 0 && c2 >= 0 && c3 >= 0) {
      char32_t cp = static_cast<char32_t>(((b0 & 0x07) << 18) | (c1 << 12) | (c2 << 6) | c3);
      if (cp >= 0x10000 && cp <= 0x10FFFF) { i += 4; return cp; }
    }
  }
  i += 1;
  return 0xFFFD;
}

}  // namespace

std::string quoted(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size() + 2);
  out += '"';
  for (size_t i = 0; i < text.size();) {
    size_t start = i;
    char32_t cp = decode_utf8(text, i);
    switch (cp) {
      case '\t': out += "\\t"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      default: break;
    }
    if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
      std::string hex;
      for (auto v = static_cast<uint32_t>(cp); v; v >>= 4) hex.insert(hex.begin(), kHex[v & 0xF]);
      if (hex.empty()) hex = "0";
      out += "\\u{" + hex + "}";
    } else if (cp == 0xFFFD && i - start == 1) {
      text::append_utf8(out, cp);  // an invalid byte shows as the replacement character
    } else {
      out.append(text.substr(start, i - start));
    }
  }
  out += '"';
  return out;
}

std::string quoted_list(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    out += tovra::quoted(items[i]);
  }
  out += "]";
  return out;
}

}  // namespace tovra
