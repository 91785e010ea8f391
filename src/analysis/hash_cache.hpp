// Source hashes remembered in memory and, per project folder, in
// "Tovra/analysis/hash-cache.json": a kept hash is trusted only while the
// file's size and modification time (to the nanosecond) are unchanged.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "analysis/content_hash.hpp"
#include "error.hpp"

namespace tovra::analysis {

struct HashEntry {
  uint64_t size = 0;
  int64_t mtime_ns = 0;  // before 1970: negative; a stored value outside int64 makes the file unusable
  std::string hash;
  bool operator==(const HashEntry&) const = default;
};

struct HashCacheFile {
  uint32_t version = 1;
  std::map<std::string, HashEntry> entries;  // key: canonical path relative to the project folder
};

// Always a cache: anything unreadable or malformed reads as an empty version-1 cache.
HashCacheFile load_hash_cache(const std::filesystem::path& cache_file);

// Every hash comes back lower-cased, also when it was stored otherwise. Lock
// order: the map lock, then the file's slot, then the one disk lock.
Result<std::string> cached_hash(const std::filesystem::path& path, const CancelHook& cancelled);
// Compares ignoring ASCII case.
Result<bool> verify_hash(const std::filesystem::path& path, const std::string& expected, const CancelHook& cancelled);
std::optional<std::string> unchanged_hash(const std::filesystem::path& project, const std::filesystem::path& path);
bool size_and_mtime_vouch_for(const std::filesystem::path& project, const std::filesystem::path& path,
                              const std::string& expected);
Result<void> seed_hash_cache(const std::filesystem::path& project, const std::filesystem::path& path, uint64_t size,
                             int64_t mtime_ns, const std::string& hash);

// Size and modification time of one status query (links followed). A time
// outside signed 64-bit nanoseconds (before 1678 or after 2262) is the I/O
// error "Value too large for defined data type"; such a file is hashed every
// time, never cached.
Result<std::pair<uint64_t, int64_t>> size_and_mtime(const std::filesystem::path& path);

}  // namespace tovra::analysis
