#include "speech/setup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "http/client.hpp"
#include "log.hpp"
#include "separation/zel.hpp"
#include "speech/convert.hpp"
#include "stt/route.hpp"

namespace tovra::speech_setup {
namespace fs = std::filesystem;
namespace {

constexpr log::Target kLogTarget = "tovra::speech";
constexpr std::string_view kPleaseDownload = "กรุณาดาวน์โหลดข้อมูลถอดเสียงให้เสร็จก่อน";
constexpr std::string_view kDubMissing =
    "SEPARATOR_MODEL_MISSING: ยังไม่มีไฟล์แยกเสียงพูด เปิดโทฟราแล้วรอดาวน์โหลดไฟล์ให้ครบก่อน";
constexpr std::string_view kDubPrepareFailed = "แปลงไฟล์แยกเสียงพูดไม่สำเร็จ โทฟราจะลองใหม่ให้เองตอนเปิดครั้งหน้า (";

AppError io_error(std::string context) { return AppError::io(std::error_code(errno, std::generic_category()), std::move(context)); }

AppError wrap_dub(const AppError& e) { return AppError::other(std::string(kDubPrepareFailed) + e.display() + ")"); }

Result<void> rename_file(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::rename(from, to, ec);
  if (ec) return fail(AppError::io(ec));
  return {};
}

// Writes every byte or fails with the system's error.
bool write_all(int fd, const char* data, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, data, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
  int release() {
    int f = fd;
    fd = -1;
    return f;
  }
};

}  // namespace

Result<void> remove_if_exists(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) return fail(AppError::io(ec));
  return {};
}

Store::Store(Options options) : options_(std::move(options)) {
  if (!options_.convert_whisper)
    options_.convert_whisper = [this](const fs::path& s, const fs::path& d) -> Result<void> {
      std::optional<fs::path> head_file;
      {
        std::lock_guard lock(dir_mu_);
        head_file = options_.whisper_head_file ? options_.whisper_head_file : head_file_;
      }
      if (!head_file) return fail(AppError::invalid("the whisper model head block is not installed"));
      const std::string head = TRY(speech_convert::load_head(*head_file));
      return speech_convert::convert(s, d, head);
    };
  if (!options_.convert_dub)
    options_.convert_dub = [](const fs::path& s, const fs::path& d) { return separation::zel::convert_ckpt(s, d, 2); };
}

Store::~Store() {
  std::lock_guard lock(worker_mu_);
  dub_worker_.reset();
}

void Store::init(const fs::path& data_dir, const std::optional<fs::path>& resource_dir) {
  std::lock_guard lock(dir_mu_);
  if (dir_) return;
  dir_ = data_dir / "speech-models";
  if (resource_dir) head_file_ = *resource_dir / "speech" / "whisper-head.bin";
}

std::optional<fs::path> Store::dir() const {
  std::lock_guard lock(dir_mu_);
  return dir_;
}

Result<fs::path> Store::path(std::string_view name) const {
  auto folder = dir();
  if (!folder) return fail(AppError::invalid(std::string(kNotInitialized)));
  for (const auto& m : manifest().models) {
    const Model& inst = manifest().installed(m);
    if (inst.name != name) continue;
    const fs::path file = *folder / inst.name;
    if (!valid_with_cache(file, inst, true)) return fail(AppError::invalid(std::string(kPleaseDownload)));
    return file;
  }
  return fail(AppError::invalid("unknown speech model"));
}

Result<Status> Store::snapshot(const ai_provider::Installed* inst) const {
  auto folder = dir();
  if (!folder) return fail(AppError::invalid(std::string(kNotInitialized)));
  Status s = status_in(*folder, manifest());
  s.cloud = stt::enabled(inst);
  s.recompute_ready();
  return s;
}

Result<std::pair<bool, bool>> Store::readiness_read_only() const {
  auto folder = dir();
  if (!folder) return fail(AppError::invalid(std::string(kNotInitialized)));
  bool whisper = true, vad = true;
  for (const auto& m : manifest().models) {
    const Model& inst = manifest().installed(m);
    if (m.name == kWhisperSource) whisper = valid_with_cache(*folder / inst.name, inst, false);
    if (m.name == kVadModel) vad = valid_with_cache(*folder / inst.name, inst, false);
  }
  return std::pair{whisper, vad};
}

std::optional<Status> Store::published() const {
  std::lock_guard lock(state_mu_);
  return state_;
}

Result<Status> Store::model_status(const ai_provider::Installed* inst) {
  auto cached = [&]() -> std::optional<Status> {
    std::optional<Status> s = published();
    if (!s) return std::nullopt;
    s->cloud = stt::enabled(inst);
    s->recompute_ready();
    return s;
  };
  if (auto s = cached()) return *s;
  std::lock_guard model_lock(lock_);
  if (auto s = cached()) return *s;
  const auto started = std::chrono::steady_clock::now();
  Status s = TRY(snapshot(inst));
  const auto took = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  log::info(kLogTarget, fmt::format("speech: model check took {:.3f}s ready={} downloaded={}", took, s.ready, s.downloaded));
  publish(s);
  return s;
}

void Store::publish(const Status& s) {
  std::lock_guard lock(state_mu_);
  state_ = s;
}

Result<Status> Store::download_all(const ai_provider::Installed* inst) {
  std::unique_lock model_lock(lock_, std::try_to_lock);
  if (!model_lock.owns_lock()) return fail(AppError::invalid(std::string(kBusy)));
  Status working = TRY(snapshot(inst));
  working.error.reset();
  working.downloading = true;
  publish(working);
  working.total = manifest().total();
  working.downloaded = 0;
  std::uint64_t done = 0;

  auto run = [&]() -> Result<void> {
    for (const auto& m : manifest().models) {
      auto folder = dir();
      if (!folder) return fail(AppError::invalid(std::string(kNotInitialized)));
      const Model& target = manifest().installed(m);
      if (!valid_with_cache(*folder / target.name, target, true)) {
        TRY(install_one(*folder, m, working, done));
        if (needs_conversion(manifest(), m)) {
          working.preparing = true;
          publish(working);
          auto prepared = prepare_installed(*folder, m);
          if (!prepared) return fail(is_dub(m) ? wrap_dub(prepared.error()) : prepared.error());
          working.preparing = false;
        }
      }
      working.set_ready_for(m, true);
      working.downloaded = done + m.bytes;
      working.recompute_ready();
      publish(working);
      done += m.bytes;
    }
    return {};
  };

  auto outcome = run();
  working.downloading = false;
  working.preparing = false;
  if (outcome) {
    working.ready = working.local_ready = working.vad_ready = working.dub_ready = true;
    working.downloaded = working.total;
  } else {
    working.error = outcome.error().display();
    working.recompute_ready();
  }
  publish(working);
  return working;
}

Result<void> Store::install_one(const fs::path& folder, const Model& m, Status& working, std::uint64_t done) {
  auto progress = [&](std::uint64_t got) {
    working.downloaded = done + got;
    publish(working);
  };
  if (valid_with_cache(folder / m.name, m, true)) {
    progress(m.bytes);
    return {};
  }
  return fetch(folder, m, progress, nullptr);
}

Result<void> Store::fetch(const fs::path& folder, const Model& m, const std::function<void(std::uint64_t)>& progress,
                          const std::atomic<bool>* cancel) {
  if (m.url.size() <= 7 || !m.url.starts_with("https://"))
    return fail(AppError::invalid("ยังไม่ได้ตั้งค่าที่ดาวน์โหลดโมเดล กรุณาติดต่อทีม Tovra"));
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return fail(AppError::io(ec));

  const fs::path part = folder / (m.name + ".part");
  const fs::path final_path = folder / m.name;
  std::uint64_t have = 0;
  if (auto size = fs::file_size(part, ec); !ec) have = size;

  if (have >= m.bytes) {
    if (valid_with_cache(part, m, true)) {
      TRY(remove_if_exists(final_path));
      TRY(rename_file(part, final_path));
      progress(m.bytes);
      return {};
    }
    TRY(remove_if_exists(part));
    have = 0;
  }

  http::Request req;
  req.url = m.url;
  req.timeout = std::chrono::milliseconds{0};
  req.connect_timeout = options_.connect_timeout;
  req.low_speed_time = options_.read_timeout;
  req.low_speed_bytes = 1;
  req.max_redirects = 4;
  req.ca_file = options_.ca_file;
  req.cancel = cancel;
  req.max_body_bytes = 1 << 20;  // the body of a refusal, never a model
  req.headers.push_back({"Accept-Encoding", "identity"});
  if (have > 0) req.headers.push_back({"Range", "bytes=" + std::to_string(have) + "-"});

  Fd file;
  std::optional<AppError> own_error;  // a failure of ours that stopped the transfer
  std::uint64_t got = have;
  bool opened = false;
  bool oversize = false;

  // The status decides where the body goes: 200 starts over, 206 must continue at `have`.
  auto start = [&](long status, const std::vector<http::Header>& headers) -> bool {
    if (status == 200) {
      have = 0;
    } else if (status == 206) {
      auto range = http::find_header(headers, "Content-Range");
      if (!range || !range->starts_with("bytes " + std::to_string(have) + "-")) {
        own_error = AppError::invalid("ช่วงข้อมูลดาวน์โหลดไม่ตรง กรุณาลองอีกครั้ง");
        return false;
      }
    } else {
      own_error = AppError::other("unexpected download status");
      return false;
    }
    got = have;
    file.fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (have > 0 ? O_APPEND : O_TRUNC), 0666);
    if (file.fd < 0) {
      own_error = io_error(part.string());
      return false;
    }
    opened = true;
    return true;
  };
  req.on_start = start;
  req.on_chunk = [&](std::string_view piece) -> bool {
    if (piece.empty()) return true;
    got += piece.size();
    if (got > m.bytes) {
      oversize = true;
      return false;
    }
    if (!write_all(file.fd, piece.data(), piece.size())) {
      own_error = io_error(part.string());
      return false;
    }
    progress(got);
    return true;
  };

  auto outcome = http::send(req);
  if (oversize) {
    ::close(file.release());
    TRY(remove_if_exists(part));
    return fail(AppError::invalid("ขนาดข้อมูลไม่ถูกต้อง"));
  }
  if (own_error) return fail(*own_error);
  if (!outcome && !opened) return fail(AppError::other("ดาวน์โหลดไม่สำเร็จ: " + outcome.error().message));
  if (outcome && !opened) {
    // No body bytes reached us: judge the reply as it stands.
    if (outcome->status >= 400) return fail(AppError::other("ดาวน์โหลดไม่สำเร็จ: HTTP " + std::to_string(outcome->status)));
    if (!start(outcome->status, outcome->headers)) return fail(*own_error);
  }
  // A transfer cut off after its body began is a body that ended early: what
  // arrived stays in the partial file for the next attempt to resume.
  if (::fdatasync(file.fd) != 0) return fail(io_error(part.string()));
  if (::close(file.release()) != 0) return fail(io_error(part.string()));
  if (got != m.bytes) return fail(AppError::other("ดาวน์โหลดยังไม่ครบ กดดาวน์โหลดต่อได้"));
  if (!valid_with_cache(part, m, true)) {
    TRY(remove_if_exists(part));
    return fail(AppError::invalid("ตรวจสอบไฟล์ไม่ผ่าน กรุณาดาวน์โหลดใหม่"));
  }
  TRY(remove_if_exists(final_path));
  TRY(rename_file(part, final_path));
  return {};
}

Result<void> Store::prepare_installed(const fs::path& folder, const Model& m) {
  const Model& target_model = manifest().installed(m);
  if (target_model.name == m.name) return {};
  const fs::path source = folder / m.name;
  const fs::path target = folder / target_model.name;
  const fs::path temp = folder / (target_model.name + ".preparing");
  const fs::path temp_marker = marker(temp, target_model.sha256);

  if (!valid_with_cache(target, target_model, true)) {
    TRY(remove_if_exists(target));
    TRY(remove_if_exists(marker(target, target_model.sha256)));
    TRY(remove_if_exists(temp));
    TRY(remove_if_exists(temp_marker));
    auto made = [&]() -> Result<void> {
      if (!valid_with_cache(source, m, true))
        return fail(AppError::invalid("ตรวจสอบไฟล์ต้นฉบับไม่ผ่าน กรุณาดาวน์โหลดใหม่"));
      TRY((is_dub(m) ? options_.convert_dub : options_.convert_whisper)(source, temp));
      if (!valid_with_cache(temp, target_model, true)) return fail(AppError::invalid("ตรวจสอบโมเดลที่เตรียมไม่ผ่าน"));
      return {};
    }();
    if (!made) {
      TRY(remove_if_exists(temp));
      TRY(remove_if_exists(temp_marker));
      return made;
    }
    TRY(rename_file(temp, target));
    std::error_code ec;
    fs::rename(temp_marker, marker(target, target_model.sha256), ec);  // a lost marker only costs a digest
  }
  TRY(remove_if_exists(source));
  TRY(remove_if_exists(marker(source, m.sha256)));
  TRY(remove_if_exists(marker(folder / (m.name + ".part"), m.sha256)));
  return {};
}

// ---- the separator ----

template <class F>
void Store::update_shared(const fs::path& folder, F&& change) {
  std::lock_guard lock(state_mu_);
  if (!state_) state_ = status_in(folder, manifest());
  change(*state_);
}

Result<fs::path> Store::dub_model() {
  auto folder = dir();
  if (!folder) return fail(AppError::invalid(std::string(kDubMissing)));
  if (!manifest().dub()) {
    (void)ensure_dub_download();
    return fail(AppError::invalid(std::string(kDubMissing)));
  }
  if (path(manifest().installed_dub_model.name)) return *folder / manifest().installed_dub_model.name;
  (void)ensure_dub_download();
  return fail(AppError::invalid(std::string(kDubMissing)));
}

DubDownload Store::dub_progress(const Model& dub) const {
  DubDownload::Downloading d;
  d.preparing = dub_preparing_.load();
  d.total = dub.bytes;
  if (auto folder = dir()) {
    std::error_code ec;
    auto size = fs::file_size(*folder / (dub.name + ".part"), ec);
    if (ec) size = fs::file_size(*folder / dub.name, ec);
    if (!ec) d.downloaded = std::min<std::uint64_t>(size, dub.bytes);
  }
  return {d};
}

DubDownload Store::ensure_dub_download() {
  auto dub = manifest().dub();
  if (!dub) return {DubDownload::Failed{"no separator in the manifest"}};
  auto folder = dir();
  if (!folder) return {DubDownload::Failed{std::string(kNotInitialized)}};
  const Model& target = manifest().installed(*dub);
  if (valid_with_cache(*folder / target.name, target, false)) return {DubDownload::Ready{}};
  bool expected = false;
  if (!dub_running_.compare_exchange_strong(expected, true)) return dub_progress(*dub);
  std::optional<std::string> last;
  {
    std::lock_guard lock(dub_error_mu_);
    last = std::exchange(dub_error_, std::nullopt);
  }
  try {
    std::lock_guard lock(worker_mu_);
    dub_worker_.reset();  // the last worker has ended its one pass
    Model model = *dub;
    dub_worker_ = std::make_unique<Worker>(Worker::Options{
        .log_target = kLogTarget,
        .wait_to_start = {},
        .pump =
            [this, model](std::stop_token stop) -> Result<void> {
              auto r = download_dub(model, stop);
              if (!r) {
                log::warn(kLogTarget, "speech: separator download failed: " + r.error().display());
                std::lock_guard lock(dub_error_mu_);
                dub_error_ = r.error().display();
              } else {
                std::lock_guard lock(dub_error_mu_);
                dub_error_.reset();
              }
              dub_preparing_ = false;
              dub_running_ = false;
              return {};
            },
        .wake = {},
        .startup_error_prefix = "speech separator download: ",
        .error_prefix = "speech separator download: ",
    });
  } catch (const std::exception& e) {
    dub_running_ = false;
    return {DubDownload::Failed{e.what()}};
  }
  log::info(kLogTarget, "speech: separator missing; background download started" +
                            (last ? " (last attempt: " + *last + ")" : std::string()));
  return dub_progress(*dub);
}

std::optional<std::string> Store::dub_download_error() const {
  std::lock_guard lock(dub_error_mu_);
  return dub_error_;
}

bool Store::wait_dub_idle(std::chrono::milliseconds limit) const {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (dub_running_.load()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

Result<void> Store::download_dub(const Model& dub, std::stop_token stop) {
  std::lock_guard model_lock(lock_);
  auto folder = dir();
  if (!folder) return fail(AppError::invalid(std::string(kNotInitialized)));
  const Model& target = manifest().installed(dub);
  if (!valid_with_cache(*folder / target.name, target, true)) {
    std::uint64_t others = 0;
    for (const auto& m : manifest().models)
      if (!is_dub(m)) others += m.bytes;
    update_shared(*folder, [](Status& s) {
      s.downloading = true;
      s.error.reset();
    });
    std::atomic<bool> cancel{false};
    std::stop_callback on_stop(stop, [&] { cancel = true; });
    auto steps = [&]() -> Result<void> {
      if (valid_with_cache(*folder / dub.name, dub, true)) {
        update_shared(*folder, [&](Status& s) { s.downloaded = dub.bytes + others; });
      } else {
        TRY(fetch(*folder, dub,
                  [&](std::uint64_t got) { update_shared(*folder, [&](Status& s) { s.downloaded = others + got; }); },
                  &cancel));
      }
      dub_preparing_ = true;
      update_shared(*folder, [](Status& s) { s.preparing = true; });
      auto prepared = prepare_installed(*folder, dub);
      if (!prepared) return fail(wrap_dub(prepared.error()));
      return {};
    }();
    update_shared(*folder, [&](Status& s) {
      s.downloading = false;
      s.preparing = false;
      s.dub_ready = steps.has_value();
      s.error = steps ? std::nullopt : std::optional<std::string>(steps.error().display());
    });
    if (!steps) return steps;
  }
  update_shared(*folder, [](Status& s) { s.dub_ready = true; });
  log::info(kLogTarget, "speech: separator ready");
  return {};
}

Store& shared() {
  static Store store;
  return store;
}

void init(const fs::path& data_dir, const std::optional<fs::path>& resource_dir) {
  shared().init(data_dir, resource_dir);
}

}  // namespace tovra::speech_setup

namespace tovra::stt {
bool local_available() {
  return speech_setup::shared().path(speech_setup::kInstalledWhisper).has_value();
}
}  // namespace tovra::stt
