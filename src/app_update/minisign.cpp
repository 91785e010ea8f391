#include "app_update/minisign.hpp"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

namespace tovra::app_update::minisign {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

void ensure_sodium() {
  static const int ready = sodium_init();
  (void)ready;
}

std::optional<std::vector<uint8_t>> base64(std::string_view text) {
  ensure_sodium();
  std::vector<uint8_t> out(text.size());
  size_t len = 0;
  const char* end = nullptr;
  if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  out.resize(len);
  return out;
}

std::string_view trim(std::string_view s) {
  auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  while (!lines.empty() && trim(lines.back()).empty()) lines.pop_back();
  return lines;
}

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// When `text` is base64 of a minisign file, that file's text.
std::optional<std::string> decoded_file(std::string_view text) {
  auto raw = base64(trim(text));
  if (!raw) return std::nullopt;
  std::string s(raw->begin(), raw->end());
  if (!starts_with(s, kUntrusted)) return std::nullopt;
  return s;
}

Result<PublicKey> key_from_line(std::string_view line) {
  auto raw = base64(trim(line));
  if (!raw || raw->size() != 42) return fail(AppError::invalid("the updater public key is not a minisign public key"));
  if ((*raw)[0] != 'E' || (*raw)[1] != 'd')
    return fail(AppError::invalid("the updater public key uses an unsupported algorithm"));
  PublicKey key;
  std::copy_n(raw->begin() + 2, 8, key.key_id.begin());
  std::copy_n(raw->begin() + 10, 32, key.key.begin());
  return key;
}

}  // namespace

std::string key_id_text(const std::array<uint8_t, 8>& id) {
  std::string out;
  char buf[3];
  for (size_t i = id.size(); i-- > 0;) {
    std::snprintf(buf, sizeof buf, "%02X", id[i]);
    out += buf;
  }
  return out;
}

Result<PublicKey> parse_public_key(std::string_view text) {
  std::string file;
  if (auto decoded = decoded_file(text)) file = *decoded;
  else file = std::string(text);
  auto lines = lines_of(file);
  if (lines.empty()) return fail(AppError::invalid("the updater public key is empty"));
  if (lines.size() == 1) return key_from_line(lines[0]);
  if (lines.size() != 2 || !starts_with(lines[0], kUntrusted))
    return fail(AppError::invalid("the updater public key is not a minisign public key"));
  return key_from_line(lines[1]);
}

Result<Signature> parse_signature(std::string_view text) {
  std::string file;
  if (auto decoded = decoded_file(text)) file = *decoded;
  else file = std::string(text);
  auto lines = lines_of(file);
  if (lines.size() != 4 || !starts_with(lines[0], kUntrusted) || !starts_with(lines[2], kTrusted))
    return fail(AppError::invalid("the signature is not a minisign signature"));
  auto sig = base64(trim(lines[1]));
  auto global = base64(trim(lines[3]));
  if (!sig || sig->size() != 74 || !global || global->size() != 64)
    return fail(AppError::invalid("the signature is not a minisign signature"));
  Signature out;
  if ((*sig)[0] == 'E' && (*sig)[1] == 'D') out.prehashed = true;
  else if ((*sig)[0] == 'E' && (*sig)[1] == 'd') out.prehashed = false;
  else return fail(AppError::invalid("the signature uses an unsupported algorithm"));
  std::copy_n(sig->begin() + 2, 8, out.key_id.begin());
  std::copy_n(sig->begin() + 10, 64, out.signature.begin());
  out.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::copy_n(global->begin(), 64, out.global_signature.begin());
  return out;
}

Result<void> verify(const PublicKey& key, const Signature& sig, std::span<const uint8_t> data) {
  ensure_sodium();
  if (sig.key_id != key.key_id)
    return fail(AppError::invalid("the signature was made with key " + key_id_text(sig.key_id) +
                                  ", not with the trusted key " + key_id_text(key.key_id)));
  int bad;
  if (sig.prehashed) {
    std::array<uint8_t, crypto_generichash_BYTES_MAX> digest{};
    crypto_generichash(digest.data(), digest.size(), data.data(), data.size(), nullptr, 0);
    bad = crypto_sign_verify_detached(sig.signature.data(), digest.data(), digest.size(), key.key.data());
  } else {
    bad = crypto_sign_verify_detached(sig.signature.data(), data.data(), data.size(), key.key.data());
  }
  if (bad != 0) return fail(AppError::invalid("the signature does not match the downloaded file"));
  std::vector<uint8_t> global(sig.signature.begin(), sig.signature.end());
  global.insert(global.end(), sig.trusted_comment.begin(), sig.trusted_comment.end());
  if (crypto_sign_verify_detached(sig.global_signature.data(), global.data(), global.size(), key.key.data()) != 0)
    return fail(AppError::invalid("the signature's trusted comment has been altered"));
  return {};
}

}  // namespace tovra::app_update::minisign
