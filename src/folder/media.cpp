#include "folder/media.hpp"

#include <poll.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <limits>
#include <thread>

#include <nlohmann/json.hpp>

#include "binaries/binaries.hpp"
#include "json/source.hpp"
#include "process/child.hpp"
#include "process/watchdog.hpp"
#include "text/utf8.hpp"

namespace tovra::folder {
namespace fs = std::filesystem;
namespace {

std::string lower_ascii(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool is_project_folder_name(const std::string& name) { return name.size() == 5 && lower_ascii(name) == "tovra"; }

std::optional<double> decimal(const nlohmann::json& v) {
  if (!v.is_string()) return std::nullopt;
  const std::string s = v.get<std::string>();
  double d = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), d);
  if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(d)) return std::nullopt;
  return d;
}

int64_t ms_rounded(double seconds) {
  const double ms = std::round(seconds * 1000.0);  // halves away from zero
  if (ms >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(ms);
}

bool quarter_turn(const nlohmann::json& stream) {
  std::optional<double> rot;
  if (auto sd = stream.find("side_data_list"); sd != stream.end() && sd->is_array()) {
    for (const auto& d : *sd) {
      if (d.is_object() && d.contains("rotation") && d["rotation"].is_number()) rot = d["rotation"].get<double>();
    }
  }
  if (!rot) {
    if (auto tags = stream.find("tags"); tags != stream.end() && tags->is_object() && tags->contains("rotate")) {
      rot = decimal((*tags)["rotate"]);
    }
  }
  if (!rot) return false;
  const double r = std::fmod(std::fabs(*rot), 360.0);
  return std::fabs(r - 90) < 1 || std::fabs(r - 270) < 1;
}

}  // namespace

nlohmann::json MediaFile::to_json() const {
  nlohmann::json j = nlohmann::json::object();
  j["path"] = path;
  j["kind"] = kind;
  j["sizeBytes"] = size;
  j["modifiedMs"] = modified;
  return j;
}

std::optional<std::string> kind_for(const std::string& name) {
  const auto dot = name.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  const std::string raw = name.substr(dot + 1);
  if (!text::is_valid_utf8(raw)) return std::nullopt;
  const std::string ext = lower_ascii(raw);
  static const char* const kVideo[] = {"mp4", "mov", "m4v", "avi", "mkv", "webm"};
  static const char* const kImage[] = {"jpg", "jpeg", "png", "gif", "heic", "heif", "webp"};
  static const char* const kAudio[] = {"mp3", "m4a", "wav", "aac", "ogg", "aif", "aiff", "flac", "opus"};
  for (const char* e : kVideo) if (ext == e) return "video";
  for (const char* e : kImage) if (ext == e) return "image";
  for (const char* e : kAudio) if (ext == e) return "audio";
  return std::nullopt;
}

std::vector<MediaFile> list_media(const fs::path& folder) {
  std::vector<MediaFile> out;
  std::vector<fs::path> stack = {folder};
  const std::string root = folder.string();
  while (!stack.empty()) {
    fs::path dir = std::move(stack.back());
    stack.pop_back();
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) continue;
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      const fs::path& p = it->path();
      const std::string name = text::to_valid_utf8(p.filename().string());
      if (name.starts_with(".") || is_project_folder_name(name)) continue;
      struct stat st {};
      if (::lstat(p.c_str(), &st) != 0) continue;  // links are never followed
      if (S_ISLNK(st.st_mode)) continue;
      if (S_ISDIR(st.st_mode)) {
        stack.push_back(p);
        continue;
      }
      if (!S_ISREG(st.st_mode)) continue;
      auto kind = kind_for(p.filename().string());
      if (!kind) continue;
      std::string full = p.string();
      std::string rel = full.starts_with(root) ? full.substr(root.size()) : full;
      if (full.starts_with(root)) {
        while (rel.starts_with("/")) rel.erase(0, 1);
      }
      rel = text::to_valid_utf8(rel);
      std::replace(rel.begin(), rel.end(), '\\', '/');
      MediaFile f;
      f.path = rel;
      f.kind = *kind;
      f.size = static_cast<int64_t>(st.st_size);
      f.modified = st.st_mtim.tv_sec < 0 ? 0 : int64_t{st.st_mtim.tv_sec} * 1000 + st.st_mtim.tv_nsec / 1'000'000;
      out.push_back(std::move(f));
    }
  }
  std::stable_sort(out.begin(), out.end(), [](const MediaFile& a, const MediaFile& b) { return a.path < b.path; });
  return out;
}

std::optional<MediaShape> shape_from_probe(const nlohmann::json& probe) {
  if (!probe.is_object()) return std::nullopt;
  double container = 0;
  if (auto fmt = probe.find("format"); fmt != probe.end() && fmt->is_object() && fmt->contains("duration")) {
    container = decimal((*fmt)["duration"]).value_or(0);
  }
  auto streams = probe.find("streams");
  if (streams != probe.end() && streams->is_array()) {
    for (const auto& s : *streams) {
      if (!s.is_object() || s.value("codec_type", "") != "video") continue;
      const int64_t w = s.contains("width") && s["width"].is_number_integer() ? s["width"].get<int64_t>() : 0;
      const int64_t h = s.contains("height") && s["height"].is_number_integer() ? s["height"].get<int64_t>() : 0;
      if (w <= 0 || h <= 0) continue;
      const double video = s.contains("duration") ? decimal(s["duration"]).value_or(0) : 0;
      MediaShape shape{video > 0 ? video : container, w, h};
      if (quarter_turn(s)) std::swap(shape.width, shape.height);
      return shape;
    }
  }
  return std::nullopt;
}

std::optional<MediaShape> media_shape(const fs::path& file, std::chrono::milliseconds limit, liveness::Clock* clock) {
  process::Command c(binaries::path(binaries::Tool::Ffprobe),
                     {"-v", "error", "-show_entries",
                      "format=duration:stream=codec_type,width,height,r_frame_rate,nb_frames,duration,channels:"
                      "stream_side_data=rotation:stream_tags=rotate",
                      "-of", "json", file.string()});
  auto child = process::Child::spawn(c, process::Stream::Capture, process::Stream::Null);
  if (!child) return std::nullopt;
  process::UniqueFd out = child->take_stdout();
  std::string bytes;
  std::atomic<bool> done{false};
  // Reads until end of stream, or at most a second after the child was reaped:
  // a descendant holding the pipe open must not hold the caller.
  std::thread reader([&bytes, &done, fd = out.get()] {
    char buf[8192];
    std::optional<std::chrono::steady_clock::time_point> done_at;
    for (;;) {
      if (done.load()) {
        if (!done_at) done_at = std::chrono::steady_clock::now();
        if (std::chrono::steady_clock::now() - *done_at > std::chrono::seconds(1)) return;
      }
      pollfd p{fd, POLLIN, 0};
      const int ready = ::poll(&p, 1, 50);
      if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
      if (ready < 0) return;
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return;  // a read failure ends with what was read
      bytes.append(buf, static_cast<size_t>(n));
    }
  });
  liveness::RealClock real;
  liveness::Clock& watch = clock ? *clock : real;
  const auto start = watch.now();
  std::optional<int> status;
  for (;;) {
    auto r = child->try_wait();
    if (r && *r) {
      status = **r;
      break;
    }
    if (!r || watch.now() - start >= limit) break;
    watch.sleep(std::chrono::milliseconds(20));
  }
  if (!status) {
    child->kill_group();  // the group too: the reader must see the pipe close
    (void)child->wait();
  }
  done = true;
  reader.join();
  if (!status || *status != 0) return std::nullopt;
  auto read = json::parse(bytes);
  if (!read) return std::nullopt;
  nlohmann::json& doc = *read;
  if (auto shape = shape_from_probe(doc)) return shape;
  // No picture (sound files): the container's duration still counts as a shape.
  MediaShape sound;
  if (doc.is_object() && doc.contains("format") && doc["format"].is_object() && doc["format"].contains("duration")) {
    sound.duration = decimal(doc["format"]["duration"]).value_or(0);
  }
  return sound;
}

std::vector<nlohmann::json> with_media_shape(const fs::path& folder, const std::vector<MediaFile>& files,
                                             std::chrono::milliseconds per_file, std::chrono::milliseconds budget) {
  const auto start = std::chrono::steady_clock::now();
  std::vector<nlohmann::json> out;
  out.reserve(files.size());
  for (const auto& f : files) {
    nlohmann::json j = f.to_json();
    const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    const auto left = budget - used;
    if (left <= std::chrono::milliseconds::zero()) {
      j["shape"] = "skipped";
      out.push_back(std::move(j));
      continue;
    }
    auto shape = media_shape(folder / f.path, std::min(left, per_file));
    if (!shape) {
      j["shape"] = "unreadable";
    } else {
      if (f.kind != "image" && shape->duration > 0) j["durationMs"] = ms_rounded(shape->duration);
      if (f.kind != "audio" && shape->width > 0 && shape->height > 0) {
        j["width"] = shape->width;
        j["height"] = shape->height;
      }
    }
    out.push_back(std::move(j));
  }
  return out;
}

std::string plain_path_text(const std::string& t) {
  if (t.starts_with("\\\\?\\UNC\\")) return "\\\\" + t.substr(8);
  if (t.size() >= 7 && t.starts_with("\\\\?\\")) {
    const char d = t[4];
    const bool letter = (d >= 'A' && d <= 'Z') || (d >= 'a' && d <= 'z');
    if (letter && t[5] == ':' && t[6] == '\\') return t.substr(4);
  }
  return t;
}

}  // namespace tovra::folder
