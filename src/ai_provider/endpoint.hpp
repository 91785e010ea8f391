// Where a paid AI call goes and who pays for it, and the headers every call to
// the maker's service carries.
#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "version.hpp"

namespace tovra::ai_provider {

using Header = std::pair<std::string, std::string>;

// A run reference longer than this is left out: the service reads it whole or not at all.
inline constexpr size_t kMaxRunRefBytes = 160;

class Endpoint {
 public:
  // The maker's service, paid with the signed-in account's credits. `base_url`
  // already ends in the AI path the credit account gives.
  struct Credits {
    std::string base_url;
    std::string token;
    bool operator==(const Credits&) const = default;
  };
  // A provider's public API on the user's own key; the caller knows the address.
  struct OwnKey {
    std::string key;
    bool operator==(const OwnKey&) const = default;
  };

  Endpoint(Credits c) : v_(std::move(c)) {}
  Endpoint(OwnKey k) : v_(std::move(k)) {}

  const Credits* credits() const { return std::get_if<Credits>(&v_); }
  const OwnKey* own_key() const { return std::get_if<OwnKey>(&v_); }
  // "credits" or "own_key": the name the consent table and the AI source setting use.
  std::string_view payer() const { return credits() ? "credits" : "own_key"; }
  // The value that goes after "Bearer ".
  const std::string& secret() const { return credits() ? credits()->token : own_key()->key; }
  // The "Authorization" header's value.
  std::string authorization() const { return "Bearer " + secret(); }
  // The address of `path`: the credits base address, or for an own-key call the
  // provider base address of the caller's configuration, without its trailing "/".
  std::string url(std::string_view path, std::string_view own_key_base = {}) const;

  // The maker's headers for a credits call, in the order they are sent; none
  // for an own-key call, whose provider must not learn of the maker's run.
  std::vector<Header> tovra_headers(std::string_view idempotency_key, const std::optional<std::string>& run,
                                    std::string_view app_version = kVersion) const;

  bool operator==(const Endpoint&) const = default;

 private:
  std::variant<Credits, OwnKey> v_;
};

// Whatever gives a speech-synthesis endpoint; a plain endpoint gives itself.
inline Endpoint speech_endpoint(const Endpoint& e) { return e; }
template <class T>
concept SpeechEndpoint = requires(const T& t) {
  { speech_endpoint(t) } -> std::same_as<Endpoint>;
};

}  // namespace tovra::ai_provider
