// Identifiers: random UUIDs (v4 and v7, lower-case hyphenated) and random tokens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace tovra::ids {

std::string uuid_v4();
// Time-ordered UUID (RFC 9562 version 7) at the given milliseconds.
std::string uuid_v7(int64_t unix_ms);
std::string uuid_v7();
// `n` cryptographically random bytes as lower-case hex.
std::string random_hex(size_t n_bytes);
// Fills `out` from the operating system's cryptographic random source.
void random_bytes(uint8_t* out, size_t n);
bool is_uuid(const std::string& text);

}  // namespace tovra::ids
