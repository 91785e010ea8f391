#include "stt/cache.hpp"

#include <fstream>
#include <sstream>
#include <vector>

#include "durable_file.hpp"
#include "hash/sha256.hpp"
#include "json/source.hpp"
#include "json/write.hpp"
#include "log.hpp"

namespace tovra::stt {

namespace {

constexpr log::Target kLogTarget = "tovra::stt";

struct Registry {
  std::mutex mu;
  std::vector<std::pair<std::filesystem::path, std::weak_ptr<Cache>>> entries;
};

Registry& registry() {
  static Registry r;
  return r;
}

std::map<std::string, Reply> load(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::ostringstream buf;
  buf << in.rdbuf();
  const auto parsed = json::parse(buf.str());
  if (!parsed || !parsed->is_object()) return {};
  std::map<std::string, Reply> out;
  for (const auto& [key, value] : parsed->items()) {
    auto reply = read_stored_value(value);
    if (!reply) return {};
    out[key] = std::move(*reply);
  }
  return out;
}

}  // namespace

std::string cache_key(std::string_view audio, std::string_view model, const std::optional<std::string>& language) {
  return hash::sha256_hex(audio) + "|" + std::string(model) + "|" + language.value_or("auto");
}

std::shared_ptr<Cache> Cache::open(const std::filesystem::path& folder) {
  const auto path = (folder / "stt-cache.json").lexically_normal();
  auto& reg = registry();
  std::lock_guard lock(reg.mu);
  std::erase_if(reg.entries, [](const auto& e) { return e.second.expired(); });
  for (const auto& [p, weak] : reg.entries)
    if (p == path)
      if (auto held = weak.lock()) return held;
  auto cache = std::make_shared<Cache>(path, load(path));
  reg.entries.emplace_back(path, cache);
  return cache;
}

std::optional<Reply> Cache::get(const std::string& key) const {
  std::lock_guard lock(mu_);
  const auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void Cache::put(const std::string& key, const Reply& reply) {
  std::lock_guard lock(mu_);
  entries_[key] = reply;
  std::string buf;
  buf.reserve(128);
  buf += '{';
  bool first = true;
  for (const auto& [k, v] : entries_) {
    if (!first) buf += ',';
    first = false;
    json::append_quoted(buf, k);
    buf += ':';
    buf += stored_text(v);
  }
  buf += '}';
  if (auto written = durable_file::write(path_, buf); !written)
    log::warn(kLogTarget, "stt cache not saved: " + written.error().display());
}

}  // namespace tovra::stt
