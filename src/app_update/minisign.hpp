// Minisign public keys and signatures (Ed25519, with BLAKE2b-512 prehashing
// for "ED" signatures) and their verification, trusted comment included.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "error.hpp"

namespace tovra::app_update::minisign {

struct PublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = true;  // "ED": signs BLAKE2b-512 of the data; "Ed": the data itself
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;
  std::array<uint8_t, 64> global_signature{};
};

// Accepts the base64 text of a whole public-key file (the configured form),
// the file's text itself, or its bare key line.
Result<PublicKey> parse_public_key(std::string_view text);
// Accepts the text of a signature file or the base64 text of one.
Result<Signature> parse_signature(std::string_view text);

// Checks the data's signature and the signature over the trusted comment.
Result<void> verify(const PublicKey& key, const Signature& sig, std::span<const uint8_t> data);

// Upper-case hex of a key id as minisign prints it (little-endian number).
std::string key_id_text(const std::array<uint8_t, 8>& id);

}  // namespace tovra::app_update::minisign
