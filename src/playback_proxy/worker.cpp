#include "playback_proxy/worker.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/format.h>

#include "analysis/hash_cache.hpp"
#include "folder/stale_files.hpp"
#include "ids.hpp"
#include "json/write.hpp"
#include "log.hpp"
#include "playback_proxy/encode.hpp"
#include "playback_proxy/proxy_files.hpp"
#include "text/utf8.hpp"

namespace tovra::playback_proxy {
namespace fs = std::filesystem;
namespace {

constexpr const char* kLogTarget = "tovra::playback_proxy";

std::mutex& holds_mu() {
  static std::mutex* m = new std::mutex();
  return *m;
}
std::function<int()>& holds_fn() {
  static auto* f = new std::function<int()>();
  return *f;
}

}  // namespace

void set_cpu_holds(std::function<int()> holds) {
  std::lock_guard lock(holds_mu());
  holds_fn() = std::move(holds);
}

int cpu_holds() {
  std::function<int()> f;
  {
    std::lock_guard lock(holds_mu());
    f = holds_fn();
  }
  return f ? f() : 0;
}

ProxyWorker::ProxyWorker()
    : worker_({.log_target = kLogTarget,
               .wait_to_start = {},
               .pump = [this](std::stop_token stop) { return drain(stop); },
               .wake = {},
               .startup_error_prefix = "playback proxy worker: ",
               .error_prefix = "playback proxy worker: "}) {}

ProxyState ProxyWorker::ensure(const fs::path& footage, const std::string& key, const fs::path& source,
                               const std::optional<std::string>& source_hash, events::SharedSink sink) {
  if (auto p = ready(footage, key)) return ProxyState{ProxyState::Kind::Ready, *p, {}};
  const fs::path p = path_for(footage, key);
  {
    std::lock_guard lock(mu_);
    if (auto it = states_.find(p.string()); it != states_.end()) {
      if (!it->second) return ProxyState{ProxyState::Kind::Pending, {}, {}};
      return ProxyState{ProxyState::Kind::Failed, {}, *it->second};
    }
    std::error_code ec;
    if (!fs::is_regular_file(source, ec)) return ProxyState{ProxyState::Kind::Failed, {}, "source file not found"};
    states_[p.string()] = std::nullopt;
    queue_.push_back(Job{footage, key, source, source_hash, std::move(sink)});
  }
  worker_.wake();
  return ProxyState{ProxyState::Kind::Pending, {}, {}};
}

Result<void> ProxyWorker::drain(std::stop_token stop) {
  while (!stop.stop_requested()) {
    Job job;
    {
      std::lock_guard lock(mu_);
      if (queue_.empty()) return {};
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    while (cpu_holds() > 0 && !stop.stop_requested()) std::this_thread::sleep_for(std::chrono::milliseconds(500));
    if (stop.stop_requested()) return {};
    JobResult result;
    try {
      result = run_job(job);
    } catch (const std::exception& e) {
      result = JobResult{JobResult::Kind::Failed, AppError::other(e.what())};
    } catch (...) {
      result = JobResult{JobResult::Kind::Failed, AppError::other("playback proxy failed")};
    }
    const fs::path p = path_for(job.folder, job.key);
    std::unique_lock lock(mu_);
    switch (result.kind) {
      case JobResult::Kind::Done: {
        states_.erase(p.string());
        lock.unlock();
        if (job.sink) {
          json::Writer w;
          w.begin_object();
          w.key("folder");
          w.string(text::to_valid_utf8(job.folder.string()));
          w.key("key");
          w.string(job.key);
          w.key("path");
          w.string(text::to_valid_utf8(p.string()));
          w.end_object();
          job.sink->emit(events::kPlaybackProxyReady, events::Payload(w.take()));
        }
        break;
      }
      case JobResult::Kind::PutBack:
        queue_.push_front(std::move(job));
        break;
      case JobResult::Kind::Failed: {
        const std::string text = result.error ? result.error->display() : std::string("failed");
        log::warn(kLogTarget, "playback proxy of " + job.source.string() + " failed: " + text);
        states_[p.string()] = text;
        break;
      }
    }
  }
  return {};
}

JobResult run_job(const Job& job) {
  auto failed = [](AppError e) { return JobResult{JobResult::Kind::Failed, std::move(e)}; };
  const fs::path p = path_for(job.folder, job.key);
  const fs::path dir = proxy_folder(job.folder);
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec) return failed(AppError::io(ec));
  check_format(job.folder);
  // Half-written encodes that a stopped run left more than an hour ago.
  folder::remove_stale_files(
      dir, [](const std::string& name) { return name.starts_with(".") && name.ends_with(".tmp.mp4"); },
      std::chrono::hours(1));

  if (job.source_hash) {
    auto now_hash = analysis::cached_hash(job.source, {});
    if (!now_hash) return failed(now_hash.error());
    if (!text::ascii_iequals(*now_hash, *job.source_hash)) return failed(AppError::other("the source changed since it was analysed"));
  }

  std::string simple = ids::uuid_v4();
  std::erase(simple, '-');
  const fs::path temp = dir / ("." + job.key + "-" + simple + ".tmp.mp4");
  const auto started = std::chrono::steady_clock::now();
  auto encoded = encode(job.source, temp, [] { return cpu_holds() > 0; });
  if (!encoded) {
    fs::remove(temp, ec);
    if (cpu_holds() > 0) return JobResult{JobResult::Kind::PutBack, std::nullopt};
    return failed(encoded.error());
  }
  if (job.source_hash) {
    auto after = analysis::cached_hash(job.source, {});
    if (!after || !text::ascii_iequals(*after, *job.source_hash)) {
      fs::remove(temp, ec);
      return failed(AppError::other("the source changed while its proxy was made"));
    }
  }
  fs::rename(temp, p, ec);
  if (ec) return failed(AppError::io(ec));
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::error_code size_ec;
  const auto size = fs::file_size(p, size_ec);
  log::info(kLogTarget, fmt::format("playback proxy {} made in {:.1f}s ({} bytes)", p.string(), secs,
                                    size_ec ? 0 : size));
  return JobResult{JobResult::Kind::Done, std::nullopt};
}

}  // namespace tovra::playback_proxy
