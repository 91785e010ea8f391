#include "ids.hpp"

#include <openssl/rand.h>

#include <array>
#include <cstdlib>

#include "time.hpp"

namespace tovra::ids {
namespace {

std::string format_uuid(const std::array<uint8_t, 16>& b) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += kHex[b[i] >> 4];
    s += kHex[b[i] & 0xF];
  }
  return s;
}

}  // namespace

void random_bytes(uint8_t* out, size_t n) {
  // RAND_bytes draws from the OS entropy source; failure leaves no safe fallback.
  if (RAND_bytes(out, static_cast<int>(n)) != 1) std::abort();
}

std::string uuid_v4() {
  std::array<uint8_t, 16> b{};
  random_bytes(b.data(), b.size());
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  return format_uuid(b);
}

std::string uuid_v7(int64_t unix_ms) {
  std::array<uint8_t, 16> b{};
  random_bytes(b.data(), b.size());
  auto ms = static_cast<uint64_t>(unix_ms < 0 ? 0 : unix_ms);
  for (int i = 0; i < 6; ++i) b[i] = static_cast<uint8_t>(ms >> (40 - 8 * i));
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x70);
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
  return format_uuid(b);
}

std::string uuid_v7() { return uuid_v7(now_ms()); }

std::string random_hex(size_t n_bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string raw(n_bytes, '\0');
  random_bytes(reinterpret_cast<uint8_t*>(raw.data()), n_bytes);
  std::string s;
  s.reserve(n_bytes * 2);
  for (unsigned char c : raw) {
    s += kHex[c >> 4];
    s += kHex[c & 0xF];
  }
  return s;
}

bool is_uuid(const std::string& t) {
  if (t.size() != 36) return false;
  for (size_t i = 0; i < 36; ++i) {
    char c = t[i];
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace tovra::ids
