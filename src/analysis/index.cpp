#include "analysis/index.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "analysis/atomic.hpp"
#include "log.hpp"
#include "path/contain.hpp"
#include "text/utf8.hpp"
#include "time.hpp"

namespace tovra::analysis {

using json::Emit;
using json::field;
using json::Need;
using json::UnknownKeys;

const json::Schema<SkippedSource>& SkippedSource::json_schema() {
  static const json::Schema<SkippedSource> s("SkippedSource", UnknownKeys::Skip,
                                             {field<&SkippedSource::path>("path", Need::Required),
                                              field<&SkippedSource::reason>("reason", Need::Required)});
  return s;
}

const json::Schema<Index>& Index::json_schema() {
  static const json::Schema<Index> s("Index", UnknownKeys::Skip,
                                     {field<&Index::assets>("assets", Need::Required),
                                      field<&Index::source_paths>("sourcePaths"),
                                      field<&Index::audio_only_paths>("audioOnlyPaths"),
                                      field<&Index::skipped>("skipped", Need::Defaulted, Emit::UnlessEmpty)});
  return s;
}

fs::path root(const fs::path& project) { return project / "Tovra" / "analysis"; }

fs::path evidence_dir(const fs::path& project, std::string_view hash, std::string_view kind) {
  std::string name(hash);
  if (kind == "audio") name += "-audio-only";
  return root(project) / name;
}

bool is_source_hash(std::string_view hash) {
  return hash.size() == 64 && std::all_of(hash.begin(), hash.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

Result<fs::path> checked_evidence_dir(const fs::path& project, std::string_view hash, std::string_view kind) {
  if (!is_source_hash(hash)) return fail(AppError::invalid("invalid asset id"));
  return evidence_dir(project, hash, kind);
}

namespace {

std::vector<std::string> parts_of(const fs::path& p) {
  std::vector<std::string> out;
  for (const auto& part : p) {
    if (!part.empty()) out.push_back(part.string());
  }
  return out;
}

std::string as_text(const std::string& s) {
  std::string out = text::to_valid_utf8(s);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

}  // namespace

std::string rel(const fs::path& project, const fs::path& path) {
  auto base = parts_of(project);
  auto full = parts_of(path);
  bool inside = base.size() <= full.size() && std::equal(base.begin(), base.end(), full.begin());
  if (!inside) return as_text(path.string());
  std::string out;
  for (std::size_t i = base.size(); i < full.size(); ++i) {
    if (!out.empty()) out += '/';
    out += full[i];
  }
  return as_text(out);
}

Result<fs::path> artifact(const fs::path& project, std::string_view relative) {
  std::error_code ec;
  auto target = fs::canonical(project / fs::path(std::string(relative)), ec);
  if (ec) return fail(AppError::io(ec));
  auto folder = fs::canonical(root(project), ec);
  if (ec) return fail(AppError::io(ec));
  if (!path::is_within(target, folder)) return fail(AppError::invalid("ภาพอยู่นอกโปรเจกต์"));
  return target;
}

Result<std::vector<fs::path>> frame_files(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return fail(AppError::io(ec));
  std::vector<fs::path> out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const auto& p = it->path();
    std::string name = p.filename().string();
    if (p.extension() != ".jpg" || name.starts_with("._")) continue;
    out.push_back(p);
  }
  std::stable_sort(out.begin(), out.end());
  return out;
}

bool has_safe_audio_visuals(const fs::path& project, const Evidence& e) {
  if (e.kind != "audio" || e.frames.empty() || e.pages.empty() || e.preview_path) return false;
  auto folder = evidence_dir(project, e.source_hash, "audio").lexically_normal();
  auto base = project.lexically_normal();
  if (!path::is_strictly_within(folder, base)) return false;
  fs::path own(rel(base, folder));
  auto inside = [&](const std::string& p) { return path::is_strictly_within(fs::path(p), own); };
  return std::all_of(e.frames.begin(), e.frames.end(), [&](const Frame& f) { return inside(f.path); }) &&
         std::all_of(e.pages.begin(), e.pages.end(), inside);
}

namespace {

bool is_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

void adjust(const fs::path& project, Index& index) {
  for (auto& e : index.assets) {
    if (e.kind == "video") {
      // A hash that is not one never names a folder to look in.
      auto preview = is_source_hash(e.source_hash) ? evidence_dir(project, e.source_hash, "video") / "preview.mp4"
                                                   : fs::path();
      if (!preview.empty() && is_file(preview)) e.preview_path = rel(project, preview);
      else e.preview_path.reset();
    }
    bool safe = has_safe_audio_visuals(project, e);
    bool audio_only = std::find(index.audio_only_paths.begin(), index.audio_only_paths.end(), e.source_path) !=
                      index.audio_only_paths.end();
    if (audio_only && !safe) {
      e.kind = "audio";
      e.frames.clear();
      e.pages.clear();
      e.preview_path.reset();
      e.visual_complete = false;
    }
  }
}

enum class Read { Missing, Empty, Unreadable, Ok };

struct Loaded {
  Read state = Read::Missing;
  Index index;
};

Loaded read_index(const fs::path& project) {
  Loaded out;
  auto text = read_bytes(root(project) / "index.json");
  if (!text) {
    auto code = text.error().io_code();
    out.state = code == std::errc::no_such_file_or_directory || code == std::errc::not_a_directory ? Read::Missing
                                                                                                   : Read::Unreadable;
    return out;
  }
  if (text->empty()) {
    out.state = Read::Empty;
    return out;
  }
  auto parsed = json::from_text<Index>(*text);
  if (!parsed) {
    out.state = Read::Unreadable;
    return out;
  }
  out.state = Read::Ok;
  out.index = std::move(*parsed);
  adjust(project, out.index);
  return out;
}

}  // namespace

Result<std::string> read_bytes(const fs::path& file) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return fail(AppError::io(std::error_code(errno, std::generic_category()), file.string()));
  std::string out;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) out.reserve(static_cast<std::size_t>(st.st_size));
  char buf[1 << 16];
  while (true) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      auto ec = std::error_code(errno, std::generic_category());
      ::close(fd);
      return fail(AppError::io(ec, file.string()));
    }
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

std::optional<Evidence> read_manifest(const fs::path& evidence_folder) {
  auto text = read_bytes(evidence_folder / "manifest.json");
  if (!text) return std::nullopt;
  auto record = json::from_text<Evidence>(*text);
  if (!record) return std::nullopt;
  return std::move(*record);
}

Index load_text(const fs::path& project, std::string_view text) {
  auto parsed = json::from_text<Index>(text);
  if (!parsed) return Index{};
  adjust(project, *parsed);
  return std::move(*parsed);
}

Index load(const fs::path& project) { return read_index(project).index; }

bool saved(const fs::path& project, const Evidence& e) {
  if (e.schema != kEvidenceSchema || e.visual_layout_version != kVisualLayoutVersion || !e.visual_complete) return false;
  if (e.speech_state != "failed" && !speech_cache_reusable(e)) return false;
  if (e.error) return false;
  if (e.frames.empty() || e.pages.empty()) return false;
  for (const auto& f : e.frames) {
    if (!is_file(project / f.path)) return false;
  }
  for (const auto& p : e.pages) {
    if (!is_file(project / p)) return false;
  }
  return true;
}

LoadedIndex load_for_update(const fs::path& project) {
  auto loaded = read_index(project);
  return LoadedIndex{std::move(loaded.index), loaded.state == Read::Unreadable};
}

Result<void> save_index(const fs::path& project, const LoadedIndex& loaded) {
  if (loaded.unreadable) {
    auto file = root(project) / "index.json";
    auto aside = root(project) / ("index.json.unreadable-" + std::to_string(tovra::now_ms()));
    std::error_code ec;
    fs::rename(file, aside, ec);
    if (ec && ec != std::errc::no_such_file_or_directory)
      return fail(AppError::io(ec, "keep unreadable analysis index " + file.string()));
    if (!ec)
      log::warn("tovra::analysis", "analysis index " + file.string() + " could not be read; kept it as " +
                                       aside.string() + " before writing a new one");
  }
  return save_index(project, loaded.index);
}

Result<void> save_index(const fs::path& project, const Index& index) {
  return atomic(root(project) / "index.json", index);
}

}  // namespace tovra::analysis
