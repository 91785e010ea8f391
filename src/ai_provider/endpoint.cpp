#include "ai_provider/endpoint.hpp"

namespace tovra::ai_provider {

std::vector<Header> Endpoint::tovra_headers(std::string_view idempotency_key, const std::optional<std::string>& run,
                                            std::string_view app_version) const {
  std::vector<Header> out;
  if (!credits()) return out;
  out.emplace_back("X-Tovra-Idempotency-Key", std::string(idempotency_key));
  out.emplace_back("X-Tovra-App-Version", std::string(app_version));
  // Cutting a run reference would make it name another run: leave it out instead.
  if (run && run->size() <= kMaxRunRefBytes) out.emplace_back("X-Tovra-Run", *run);
  return out;
}

std::string Endpoint::url(std::string_view path, std::string_view own_key_base) const {
  std::string_view base = credits() ? std::string_view(credits()->base_url) : own_key_base;
  while (base.ends_with('/')) base.remove_suffix(1);
  std::string out(base);
  out += path;
  return out;
}

}  // namespace tovra::ai_provider
