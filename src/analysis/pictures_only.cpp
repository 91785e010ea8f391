#include "analysis/pictures_only.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "analysis/atomic.hpp"
#include "text/utf8.hpp"

namespace tovra::analysis::pictures_only {
namespace fs = std::filesystem;
namespace {

constexpr const char* kStoreName = "pictures-only.json";

// The project's analysis folder.
fs::path analysis_folder(const fs::path& project) { return project / "Tovra" / "analysis"; }

// The path below a folder as a source key: components joined by "/",
// invalid UTF-8 replaced, backslashes turned into "/". The caller passes an
// ancestor of the path.
std::string key_below(const fs::path& folder, const fs::path& path) {
  auto p = path.begin();
  for (auto f = folder.begin(); f != folder.end() && p != path.end(); ++f) {
    if (f->empty()) continue;
    ++p;
  }
  std::string key;
  for (; p != path.end(); ++p) {
    if (p->empty()) continue;
    key += (key.empty() ? "" : "/") + p->string();
  }
  key = text::to_valid_utf8(key);
  std::replace(key.begin(), key.end(), '\\', '/');
  return key;
}

// Seconds times 10^9 plus nanoseconds in decimal, exact for every time a
// file system holds (the seconds alone fill 63 bits).
std::string nanoseconds_text(std::int64_t sec, long nsec) {
  if (sec == 0) return std::to_string(nsec);
  return fmt::format("{}{:09}", sec, nsec);
}

// The stamp's own fields as the reader sees them; the size is checked after.
struct StampText {
  json::Any size;
  std::string modified_ns;
  static const json::Schema<StampText>& json_schema() {
    static const json::Schema<StampText> s("FileStamp", json::UnknownKeys::Skip,
                                           {json::field<&StampText::size>("size", json::Need::Required),
                                            json::field<&StampText::modified_ns>("modified_ns", json::Need::Required)});
    return s;
  }
};

}  // namespace

std::optional<FileStamp> stamp(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  if (st.st_mtim.tv_sec < 0) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(st.st_size), nanoseconds_text(st.st_mtim.tv_sec, st.st_mtim.tv_nsec)};
}

const json::Schema<PicturesOnly>& PicturesOnly::json_schema() {
  static const json::Schema<PicturesOnly> s("PicturesOnly", json::UnknownKeys::Skip,
                                            {json::field<&PicturesOnly::sources>("sources")});
  return s;
}

PicturesOnly PicturesOnly::load(const fs::path& project) {
  std::ifstream in(analysis_folder(project) / kStoreName, std::ios::binary);
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  auto read = json::read_text<PicturesOnly>(text);
  if (!read) return {};
  return std::move(*read);
}

Result<void> PicturesOnly::set(const fs::path& project, const std::string& key, bool pictures_only) {
  const std::optional<FileStamp> now = pictures_only ? stamp(project / key) : std::nullopt;
  if (now) {
    auto it = sources.find(key);
    if (it != sources.end() && it->second == *now) return {};
    sources.insert_or_assign(key, *now);
  } else if (sources.erase(key) == 0) {
    return {};  // nothing to forget: no folder, no file
  }
  const fs::path folder = analysis_folder(project);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(AppError::io(ec));
  return atomic(folder / kStoreName, *this);
}

bool judged(const fs::path& path) {
  const auto now = stamp(path);
  if (!now) return false;
  std::error_code ec;
  const fs::path file = fs::absolute(path, ec).lexically_normal();
  if (ec) return false;
  // A nearer project without a matching entry does not hide one further up.
  for (fs::path dir = file.parent_path();; dir = dir.parent_path()) {
    if (fs::is_regular_file(analysis_folder(dir) / kStoreName, ec)) {
      const PicturesOnly store = PicturesOnly::load(dir);
      auto it = store.sources.find(key_below(dir, file));
      if (it != store.sources.end() && it->second == *now) return true;
    }
    if (dir == dir.parent_path()) return false;
  }
}

}  // namespace tovra::analysis::pictures_only

namespace tovra::json {

using analysis::pictures_only::FileStamp;
using analysis::pictures_only::StampText;

Decoded<FileStamp> Codec<FileStamp>::read(Source& s) {
  StampText t = TRY(Codec<StampText>::read(s));
  const auto size = as_u64(t.size.value);
  if (!size) return decode_fail(s.error("invalid value: " + describe(t.size.value) + ", expected u64"));
  return FileStamp{*size, std::move(t.modified_ns)};
}

void Codec<FileStamp>::write(Writer& w, const FileStamp& v) {
  w.begin_object();
  w.key("size");
  w.unsigned_integer(v.size);
  w.key("modified_ns");
  w.string(v.modified_ns);
  w.end_object();
}

Value Codec<FileStamp>::to_value(const FileStamp& v) {
  Value out = Value::object();
  out["size"] = v.size;
  out["modified_ns"] = v.modified_ns;
  return out;
}

}  // namespace tovra::json
