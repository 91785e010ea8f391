#include "speech/models.hpp"

#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "hash/sha256.hpp"
#include "text/utf8.hpp"

namespace tovra::speech_setup {
namespace fs = std::filesystem;
namespace {

// The download addresses are the hub's file addresses; their size and digest
// are checked after every download, so only the exact bytes are ever installed.
constexpr std::string_view kManifest = R"json([
  {
    "name": "thonburian.safetensors",
    "bytes": 3219908024,
    "sha256": "72f992425e9005c8794951aac7a5ec609b894cb59a6b5f2894b4c52baeea2831",
    "url": "https://huggingface.co/biodatlab/whisper-th-large-v3-combined/resolve/main/model.safetensors"
  },
  {
    "name": "ggml-silero-v5.1.2.bin",
    "bytes": 885098,
    "sha256": "29940d98d42b91fbd05ce489f3ecf7c72f0a42f027e4875919a28fb4c04ea2cf",
    "url": "https://huggingface.co/ggml-org/whisper-vad/resolve/main/ggml-silero-v5.1.2.bin"
  },
  {
    "name": "MelBandRoformer.ckpt",
    "bytes": 913106900,
    "sha256": "87201f4d31afb5bc79993230fc49446918425574db48c01c405e44f365c7559e",
    "url": "https://huggingface.co/KimberleyJSN/melbandroformer/resolve/main/MelBandRoformer.ckpt"
  }
]
)json";

constexpr std::string_view kInstalledModel = R"json({
  "name": "thonburian-large-v3-f16.bin",
  "bytes": 3095033483,
  "sha256": "fbed7824f29c8d446fa09757d7882ddeadfaa14de417b83e9d056982f28d4385",
  "url": ""
}
)json";

constexpr std::string_view kInstalledDubModel = R"json({
  "name": "zel-q8_0.gguf",
  "bytes": 251707712,
  "sha256": "dcdd9b43436a99b503b800ef64159300529ad94e71ba0c7913be01c09238412d",
  "url": ""
}
)json";

template <class T>
T parse_builtin(std::string_view text) {
  auto r = json::read_text<T>(text);
  if (!r) std::abort();  // fixed texts that always parse
  return std::move(*r);
}

}  // namespace

const json::Schema<Model>& Model::json_schema() {
  static const json::Schema<Model> s("Model", json::UnknownKeys::Skip,
                                     {json::field<&Model::name>("name", json::Need::Required),
                                      json::field<&Model::bytes>("bytes", json::Need::Required),
                                      json::field<&Model::sha256>("sha256", json::Need::Required),
                                      json::field<&Model::url>("url", json::Need::Required)});
  return s;
}

std::string_view manifest_document() { return kManifest; }
std::string_view installed_model_document() { return kInstalledModel; }
std::string_view installed_dub_model_document() { return kInstalledDubModel; }

Manifest Manifest::builtin() {
  return Manifest{parse_builtin<std::vector<Model>>(kManifest), parse_builtin<Model>(kInstalledModel),
                  parse_builtin<Model>(kInstalledDubModel)};
}

const Model& Manifest::installed(const Model& m) const {
  if (m.name == kWhisperSource) return installed_model;
  if (m.name == kDubSource) return installed_dub_model;
  return m;
}

std::uint64_t Manifest::total() const {
  std::uint64_t sum = 0;
  for (const auto& m : models) sum += m.bytes;
  return sum;
}

std::optional<Model> Manifest::dub() const {
  for (const auto& m : models)
    if (is_dub(m)) return m;
  return std::nullopt;
}

bool is_dub(const Model& m) { return m.name == kDubSource; }

bool needs_conversion(const Manifest& manifest, const Model& m) { return manifest.installed(m).name != m.name; }

fs::path marker(const fs::path& file, std::string_view sha256) {
  std::string name = file.filename().string();
  if (name.empty() || !text::is_valid_utf8(name)) name = "model";
  return file.parent_path() / (name + "." + std::string(sha256.substr(0, 16)) + ".verified");
}

namespace {

struct FileTime {
  std::uint64_t size = 0;
  std::optional<struct timespec> mtime;
};

std::optional<FileTime> file_time(const fs::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  FileTime out;
  out.size = static_cast<std::uint64_t>(st.st_size);
  out.mtime = st.st_mtim;
  return out;
}

std::optional<std::string> stamp_of(const FileTime& t) {
  if (!t.mtime || t.mtime->tv_sec < 0) return std::nullopt;
  char nanos[16];
  std::snprintf(nanos, sizeof nanos, "%09ld", static_cast<long>(t.mtime->tv_nsec));
  return std::to_string(t.size) + ":" + std::to_string(t.mtime->tv_sec) + "." + nanos;
}

bool recently_changed(const FileTime& t) {
  if (!t.mtime) return true;
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const long double file_s = static_cast<long double>(t.mtime->tv_sec) + t.mtime->tv_nsec / 1e9L;
  const long double now_s = static_cast<long double>(now.tv_sec) + now.tv_nsec / 1e9L;
  return file_s > now_s || now_s - file_s < 2.0L;
}

std::string trim(std::string s) {
  const char* ws = " \t\r\n\f\v";
  s.erase(0, s.find_first_not_of(ws));
  const auto end = s.find_last_not_of(ws);
  s.erase(end == std::string::npos ? 0 : end + 1);
  return s;
}

std::optional<std::string> file_digest(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  hash::Sha256 h;
  std::vector<char> buf(65536);
  while (in) {
    in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
    if (in.gcount() > 0) h.update(buf.data(), static_cast<size_t>(in.gcount()));
  }
  if (in.bad()) return std::nullopt;
  return h.hex_digest();
}

}  // namespace

std::optional<std::string> stamp(const fs::path& file) {
  auto t = file_time(file);
  if (!t) return std::nullopt;
  return stamp_of(*t);
}

bool valid_with_cache(const fs::path& file, const Model& model, bool keep_markers) {
  auto t = file_time(file);
  if (!t || t->size != model.bytes) return false;
  const fs::path mark = marker(file, model.sha256);
  const auto st = stamp_of(*t);
  if (st && !recently_changed(*t)) {
    std::ifstream in(mark, std::ios::binary);
    if (in) {
      std::ostringstream text;
      text << in.rdbuf();
      if (!in.bad() && trim(std::move(text).str()) == *st) return true;
    }
  }
  auto digest = file_digest(file);
  if (!digest) return false;
  if (*digest == model.sha256) {
    if (keep_markers && st) std::ofstream(mark, std::ios::binary | std::ios::trunc) << *st;
    return true;
  }
  if (keep_markers) {
    std::error_code ec;
    fs::remove(mark, ec);
  }
  return false;
}

const json::Schema<Status>& Status::json_schema() {
  static const json::Schema<Status> s(
      "Status", json::UnknownKeys::Refuse,
      {json::field<&Status::ready>("ready", json::Need::Required),
       json::field<&Status::local_ready>("localReady", json::Need::Required),
       json::field<&Status::vad_ready>("vadReady", json::Need::Required),
       json::field<&Status::dub_ready>("dubReady", json::Need::Required),
       json::field<&Status::cloud>("cloud", json::Need::Required),
       json::field<&Status::downloading>("downloading", json::Need::Required),
       json::field<&Status::preparing>("preparing", json::Need::Required),
       json::field<&Status::downloaded>("downloaded", json::Need::Required),
       json::field<&Status::total>("total", json::Need::Required),
       json::field<&Status::error>("error", json::Need::Required)});
  return s;
}

void Status::set_ready_for(const Model& m, bool value) {
  if (m.name == kWhisperSource) local_ready = value;
  else if (m.name == kVadModel) vad_ready = value;
  else if (m.name == kDubSource) dub_ready = value;
}

Status status_in(const fs::path& folder, const Manifest& manifest) {
  Status s;
  s.total = manifest.total();
  // The first record of that name among each model and its installed form.
  auto verified = [&](const std::string& name) {
    for (const auto& m : manifest.models) {
      for (const Model* r : {&m, &manifest.installed(m)}) {
        if (r->name == name) return valid_with_cache(folder / name, *r, true);
      }
    }
    return false;
  };
  for (const auto& m : manifest.models) {
    const bool ready = verified(manifest.installed(m).name);
    s.set_ready_for(m, ready);
    if (ready || (needs_conversion(manifest, m) && verified(m.name))) {
      s.downloaded += m.bytes;
    } else {
      std::error_code ec;
      const auto part = fs::file_size(folder / (m.name + ".part"), ec);
      if (!ec) s.downloaded += std::min<std::uint64_t>(part, m.bytes);
    }
  }
  s.recompute_ready();
  return s;
}

}  // namespace tovra::speech_setup
