#include "json/number.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace tovra::json {

namespace {

// The shortest decimal digits that read back to |v|, and the power of ten of
// the first digit.
struct Shortest {
  bool negative = false;
  std::string digits;
  int exp = 0;
};

Shortest shortest(double v) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<size_t>(res.ptr - buf));
  Shortest s;
  if (sci.front() == '-') {
    s.negative = true;
    sci.remove_prefix(1);
  }
  auto e = sci.find('e');
  for (char c : sci.substr(0, e)) {
    if (c != '.') s.digits += c;
  }
  s.exp = std::atoi(std::string(sci.substr(e + 1)).c_str());
  return s;
}

// Plain notation with at least one digit after the point.
std::string plain(const Shortest& s) {
  std::string out = s.negative ? "-" : "";
  if (s.digits == "0") return out + "0.0";
  if (s.exp < 0) {
    out += "0.";
    out.append(static_cast<size_t>(-s.exp - 1), '0');
    out += s.digits;
    return out;
  }
  auto int_len = static_cast<size_t>(s.exp) + 1;
  if (s.digits.size() <= int_len) {
    out += s.digits;
    out.append(int_len - s.digits.size(), '0');
    out += ".0";
  } else {
    out += s.digits.substr(0, int_len);
    out += '.';
    out += s.digits.substr(int_len);
  }
  return out;
}

}  // namespace

std::string float_text(double v) {
  if (!std::isfinite(v)) return "null";
  Shortest s = shortest(v);
  if (s.digits == "0" || (s.exp >= -5 && s.exp <= 15)) return plain(s);
  std::string out = s.negative ? "-" : "";
  out += s.digits[0];
  if (s.digits.size() > 1) {
    out += '.';
    out += s.digits.substr(1);
  }
  out += 'e';
  out += s.exp < 0 ? '-' : '+';
  out += std::to_string(s.exp < 0 ? -s.exp : s.exp);
  return out;
}

std::string float_display(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  return plain(shortest(v));
}

}  // namespace tovra::json
