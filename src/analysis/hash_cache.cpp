#include "analysis/hash_cache.hpp"

#include <sys/stat.h>

#include <cstdlib>

#include <fstream>
#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "analysis/atomic.hpp"
#include "durable_file.hpp"
#include "json/source.hpp"
#include "json/write.hpp"
#include "log.hpp"
#include "path/contain.hpp"

namespace tovra::analysis {
namespace fs = std::filesystem;
namespace {

constexpr const char* kLogTarget = "tovra::analysis";

// Lock order: the map lock (only to find or create a slot, released at once),
// then one slot's lock (held for the whole operation, hashing included), then
// the disk lock (only while a cache file is read or rewritten). Each thread
// records what it holds; taking a lock out of this order stops debug builds
// and is logged otherwise.
enum class Order { Map = 1, Slot = 2, Disk = 3 };

thread_local int held_mask = 0;

class Ordered {
 public:
  Ordered(Order level, std::mutex& mu) : bit_(1 << static_cast<int>(level)) {
    if (held_mask >= bit_) {
      log::error(kLogTarget, fmt::format("hash cache lock {} taken out of order (held mask {})",
                                         static_cast<int>(level), held_mask));
#ifndef NDEBUG
      std::abort();
#endif
    }
    lock_ = std::unique_lock(mu);
    held_mask |= bit_;
  }
  ~Ordered() {
    lock_.unlock();
    held_mask &= ~bit_;
  }
  Ordered(const Ordered&) = delete;
  Ordered& operator=(const Ordered&) = delete;

 private:
  int bit_;
  std::unique_lock<std::mutex> lock_;
};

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
  Ordered lock(Order::Map, cache().map_mu);
  auto& s = cache().slots[canonical.string()];
  if (!s) s = std::make_shared<Slot>();
  return s;
}

// A stored hash names an evidence folder later, so a cache file (which may
// come with a copied footage folder) can only vouch for a real digest text.
bool is_digest_text(const std::string& s) {
  if (s.size() != 64) return false;
  for (char c : s) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return false;
  }
  return true;
}

// Size and modification time of one status query (links followed); the time
// is absent when it lies outside what signed 64-bit nanoseconds hold.
struct Stamp {
  uint64_t size = 0;
  struct timespec raw {};
  std::optional<int64_t> ns;
  bool same_file_state(const Stamp& o) const {
    return size == o.size && raw.tv_sec == o.raw.tv_sec && raw.tv_nsec == o.raw.tv_nsec;
  }
};

Result<Stamp> stamp_of(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return fail(AppError::io(std::error_code(errno, std::generic_category())));
  Stamp out;
  out.size = static_cast<uint64_t>(st.st_size);
  out.raw = st.st_mtim;
  int64_t ns = 0;
  if (!__builtin_mul_overflow(int64_t{st.st_mtim.tv_sec}, int64_t{1'000'000'000}, &ns) &&
      !__builtin_add_overflow(ns, int64_t{st.st_mtim.tv_nsec}, &ns)) {
    out.ns = ns;
  }
  return out;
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
  if (!path::is_strictly_within(canonical_file, canonical_project)) return std::nullopt;
  std::string key;
  for (const auto& part : canonical_file.lexically_relative(canonical_project)) {
    if (part.empty()) continue;
    key += (key.empty() ? "" : "/") + part.string();
  }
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
  Ordered disk(Order::Disk, cache().disk_mu);
  auto file = load_hash_cache(cache_file_of(project));
  if (auto it = file.entries.find(key); it != file.entries.end() && is_digest_text(it->second.hash)) {
    slot.entry = it->second;
  }
}

}  // namespace

Result<std::pair<uint64_t, int64_t>> size_and_mtime(const fs::path& path) {
  const Stamp s = TRY(stamp_of(path));
  if (!s.ns) return fail(AppError::io(std::make_error_code(std::errc::value_too_large)));
  return std::make_pair(s.size, *s.ns);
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
    // A time outside signed 64-bit nanoseconds makes the file unusable; it never wraps.
    const auto mtime_value = mtime == e.end() ? std::nullopt : json::as_i64(*mtime);
    if (!mtime_value) return empty;
    if (hash == e.end() || !hash->is_string()) return empty;
    out.entries[it.key()] = HashEntry{*size_value, *mtime_value, hash->get<std::string>()};
  }
  return out;
}

Result<std::string> cached_hash(const fs::path& path, const CancelHook& cancelled) {
  if (cancelled && cancelled()) return fail(AppError::invalid("CANCELED"));
  std::error_code ec;
  const fs::path canonical = fs::canonical(path, ec);
  if (ec) return fail(AppError::io(ec));
  auto slot = slot_for(canonical);
  Ordered slot_lock(Order::Slot, slot->mu);

  // The ancestors of a canonical path are canonical themselves.
  const auto project = project_of(canonical);
  std::optional<std::string> key;
  if (project) key = key_in(*project, canonical);
  if (project && key) fill_slot_from_disk(*slot, *project, *key);

  for (;;) {
    if (cancelled && cancelled()) return fail(AppError::invalid("CANCELED"));
    const Stamp before = TRY(stamp_of(canonical));
    if (before.ns && slot->entry && slot->entry->size == before.size && slot->entry->mtime_ns == *before.ns) {
      return lower(slot->entry->hash);
    }
    const std::string hash = TRY(hash_file(canonical, cancelled));
    const Stamp after = TRY(stamp_of(canonical));
    if (!after.same_file_state(before)) continue;  // changed while it was read
    // A time the cache cannot hold is hashed every time rather than kept wrong.
    if (!before.ns) return lower(hash);
    const HashEntry entry{before.size, *before.ns, hash};
    if (project && key) {
      Ordered disk(Order::Disk, cache().disk_mu);
      const fs::path file = cache_file_of(*project);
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
  Ordered slot_lock(Order::Slot, slot->mu);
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
  Ordered slot_lock(Order::Slot, slot->mu);
  slot->entry = HashEntry{size, mtime_ns, hash};
  Ordered disk(Order::Disk, cache().disk_mu);
  const fs::path cache_path = cache_file_of(proj);
  HashCacheFile current = load_hash_cache(cache_path);
  auto key = key_in(proj, file);
  if (!key) return {};  // outside the project: memory only
  current.entries[*key] = *slot->entry;
  // Seeding writes the indented form; the analysis folder is not created here.
  if (auto w = atomic_bytes(cache_path, cache_text(current, json::Layout::Pretty)); !w) {
    log::warn(kLogTarget, fmt::format("could not persist source hash cache: {}", w.error().display()));
  }
  return {};
}

}  // namespace tovra::analysis
