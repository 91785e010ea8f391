#include "analysis/hash_cache.hpp"

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "durable_file.hpp"
#include "json/source.hpp"
#include "json/write.hpp"
#include "log.hpp"

namespace tovra::analysis {
namespace fs = std::filesystem;
namespace {

constexpr const char* kLogTarget = "tovra::analysis";

struct Slot {
  std::mutex mu;
  std::optional<HashEntry> entry;
};

struct Cache {
  std::mutex map_mu;
  std::map<std::string, std::shared_ptr<Slot>> slots;
  std::mutex disk_mu;  // every read-change-write of any cache file
};

Cache& cache() {
  static auto* c = new Cache();
  return *c;
}

std::shared_ptr<Slot> slot_for(const fs::path& canonical) {
  std::lock_guard lock(cache().map_mu);
  auto& s = cache().slots[canonical.string()];
  if (!s) s = std::make_shared<Slot>();
  return s;
}

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool same_hash(const std::string& a, const std::string& b) { return a.size() == b.size() && lower(a) == lower(b); }

fs::path cache_file_of(const fs::path& project) { return project / "Tovra" / "analysis" / "hash-cache.json"; }

std::optional<fs::path> project_of(const fs::path& canonical_file) {
  std::error_code ec;
  for (fs::path dir = canonical_file.parent_path();; dir = dir.parent_path()) {
    if (fs::is_directory(dir / "Tovra" / "analysis", ec)) return dir;
    if (dir == dir.parent_path()) return std::nullopt;
  }
}

// Components joined by "/"; nullopt when the file is not inside the folder.
std::optional<std::string> key_in(const fs::path& canonical_project, const fs::path& canonical_file) {
  auto f = canonical_file.begin();
  for (auto p = canonical_project.begin(); p != canonical_project.end(); ++p, ++f) {
    if (p->empty()) continue;  // a trailing separator
    if (f == canonical_file.end() || *f != *p) return std::nullopt;
  }
  std::string key;
  for (; f != canonical_file.end(); ++f) key += (key.empty() ? "" : "/") + f->string();
  if (key.empty()) return std::nullopt;
  return key;
}

std::string cache_text(const HashCacheFile& file, json::Layout layout) {
  json::Writer w(layout);
  w.begin_object();
  w.key("version");
  w.unsigned_integer(file.version);
  w.key("entries");
  w.begin_object();
  for (const auto& [k, e] : file.entries) {
    w.key(k);
    w.begin_object();
    w.key("size");
    w.unsigned_integer(e.size);
    w.key("mtimeNs");
    w.integer(e.mtime_ns);
    w.key("hash");
    w.string(e.hash);
    w.end_object();
  }
  w.end_object();
  w.end_object();
  return w.take();
}

void fill_slot_from_disk(Slot& slot, const fs::path& project, const std::string& key) {
  if (slot.entry) return;
  std::lock_guard disk(cache().disk_mu);
  auto file = load_hash_cache(cache_file_of(project));
  if (auto it = file.entries.find(key); it != file.entries.end()) slot.entry = it->second;
}

}  // namespace

Result<std::pair<uint64_t, int64_t>> size_and_mtime(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(AppError::io(std::error_code(errno, std::generic_category())));
  const int64_t ns = int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec;
  return std::make_pair(static_cast<uint64_t>(st.st_size), ns);
}

HashCacheFile load_hash_cache(const fs::path& cache_file) {
  HashCacheFile empty;
  std::ifstream in(cache_file, std::ios::binary);
  if (!in) return empty;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto read = json::parse(text);
  if (!read || !read->is_object()) return empty;
  const nlohmann::json& doc = *read;
  auto version = doc.find("version");
  auto entries = doc.find("entries");
  if (version == doc.end() || json::as_u64(*version) != 1u) return empty;
  if (entries == doc.end() || !entries->is_object()) return empty;
  HashCacheFile out;
  for (auto it = entries->begin(); it != entries->end(); ++it) {
    const auto& e = it.value();
    if (!e.is_object()) return empty;
    auto size = e.find("size");
    auto mtime = e.find("mtimeNs");
    auto hash = e.find("hash");
    const auto size_value = size == e.end() ? std::nullopt : json::as_u64(*size);
    if (!size_value) return empty;
    if (mtime == e.end() || !mtime->is_number_integer()) return empty;
    if (hash == e.end() || !hash->is_string()) return empty;
    out.entries[it.key()] = HashEntry{*size_value, mtime->get<int64_t>(), hash->get<std::string>()};
  }
  return out;
}

Result<std::string> cached_hash(const fs::path& path, const CancelHook& cancelled) {
  if (cancelled && cancelled()) return fail(AppError::invalid("CANCELED"));
  std::error_code ec;
  const fs::path canonical = fs::canonical(path, ec);
  if (ec) return fail(AppError::io(ec));
  auto slot = slot_for(canonical);
  std::lock_guard slot_lock(slot->mu);

  const auto project = project_of(canonical);
  std::optional<std::string> key;
  if (project) key = key_in(fs::canonical(*project, ec), canonical);
  if (project && key) fill_slot_from_disk(*slot, fs::canonical(*project, ec), *key);

  for (;;) {
    if (cancelled && cancelled()) return fail(AppError::invalid("CANCELED"));
    const auto before = TRY(size_and_mtime(canonical));
    if (slot->entry && slot->entry->size == before.first && slot->entry->mtime_ns == before.second) {
      return lower(slot->entry->hash);
    }
    const std::string hash = TRY(hash_file(canonical, cancelled));
    const auto after = TRY(size_and_mtime(canonical));
    if (after != before) continue;  // changed while it was read
    const HashEntry entry{before.first, before.second, hash};
    if (project && key) {
      std::lock_guard disk(cache().disk_mu);
      const fs::path file = cache_file_of(fs::canonical(*project, ec));
      HashCacheFile current = load_hash_cache(file);
      current.entries[*key] = entry;
      if (auto w = durable_file::write(file, cache_text(current, json::Layout::Compact)); !w) {
        log::warn(kLogTarget, fmt::format("could not persist source hash cache: {}", w.error().text()));
      }
    }
    slot->entry = entry;
    return lower(hash);
  }
}

Result<bool> verify_hash(const fs::path& path, const std::string& expected, const CancelHook& cancelled) {
  const std::string h = TRY(cached_hash(path, cancelled));
  return same_hash(h, expected);
}

std::optional<std::string> unchanged_hash(const fs::path& project, const fs::path& path) {
  std::error_code ec;
  const fs::path file = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  const fs::path proj = fs::canonical(project, ec);
  if (ec) return std::nullopt;
  auto key = key_in(proj, file);
  if (!key) return std::nullopt;
  auto slot = slot_for(file);
  std::lock_guard slot_lock(slot->mu);
  fill_slot_from_disk(*slot, proj, *key);
  auto now = size_and_mtime(file);
  if (!now || !slot->entry) return std::nullopt;
  if (slot->entry->size != now->first || slot->entry->mtime_ns != now->second) return std::nullopt;
  return lower(slot->entry->hash);
}

bool size_and_mtime_vouch_for(const fs::path& project, const fs::path& path, const std::string& expected) {
  auto h = unchanged_hash(project, path);
  return h && same_hash(*h, expected);
}

Result<void> seed_hash_cache(const fs::path& project, const fs::path& path, uint64_t size, int64_t mtime_ns,
                             const std::string& hash) {
  std::error_code ec;
  const fs::path file = fs::canonical(path, ec);
  if (ec) return fail(AppError::io(ec));
  const fs::path proj = fs::canonical(project, ec);
  if (ec) return fail(AppError::io(ec));
  auto slot = slot_for(file);
  std::lock_guard slot_lock(slot->mu);
  slot->entry = HashEntry{size, mtime_ns, hash};
  std::lock_guard disk(cache().disk_mu);
  auto key = key_in(proj, file);
  if (!key) return {};  // outside the project: memory only
  const fs::path cache_path = cache_file_of(proj);
  HashCacheFile current = load_hash_cache(cache_path);
  current.entries[*key] = *slot->entry;
  if (auto w = durable_file::write(cache_path, cache_text(current, json::Layout::Pretty)); !w) {
    const AppError e = AppError::io_text(fmt::format("save analysis checkpoint {}: {}", cache_path.string(), w.error().text()));
    log::warn(kLogTarget, fmt::format("could not persist source hash cache: {}", e.display()));
  }
  return {};
}

}  // namespace tovra::analysis
