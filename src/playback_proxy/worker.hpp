// The background worker that makes playback proxies, one at a time,
// yielding to renders and previews through the CPU holds.
#pragma once

#include <filesystem>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "background_worker.hpp"
#include "error.hpp"
#include "events.hpp"

namespace tovra::playback_proxy {

struct ProxyState {
  enum class Kind { Ready, Pending, Failed };
  Kind kind = Kind::Pending;
  std::filesystem::path path;  // Ready
  std::string failure;         // Failed
};

struct Job {
  std::filesystem::path folder;
  std::string key;
  std::filesystem::path source;
  std::optional<std::string> source_hash;
  events::SharedSink sink;
};

struct JobResult {
  enum class Kind { Done, PutBack, Failed };
  Kind kind = Kind::Done;
  std::optional<AppError> error;
};

// The number of active CPU holds (renders, exports, edit previews). The
// source-preview worker installs its counter here; until then there are none.
void set_cpu_holds(std::function<int()> holds);
int cpu_holds();

// The one worker that makes playback proxies, owned by the service that offers
// them; destroying it stops it after the proxy it is making.
class ProxyWorker {
 public:
  ProxyWorker();
  ProxyWorker(const ProxyWorker&) = delete;
  ProxyWorker& operator=(const ProxyWorker&) = delete;

  // Ready, pending (queued now or earlier) or failed; never waits for an encode.
  ProxyState ensure(const std::filesystem::path& footage, const std::string& key,
                    const std::filesystem::path& source, const std::optional<std::string>& source_hash,
                    events::SharedSink sink);

 private:
  Result<void> drain(std::stop_token stop);

  std::mutex mu_;
  std::deque<Job> queue_;
  std::map<std::string, std::optional<std::string>> states_;
  Worker worker_;  // last: its thread uses the members above
};

// One job of the worker: folder, format check, stale sweep, hash checks,
// encode into a temporary name, rename into place.
JobResult run_job(const Job& job);

}  // namespace tovra::playback_proxy
