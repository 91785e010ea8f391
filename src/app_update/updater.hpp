// The updater: the update state, the sending side of the update gate, and the
// update step that checks for, downloads, verifies and installs a newer build.
//
// Set-up:   auto [updater, gate] = app_update::make(sink, app_update::config_from_env());
//           hand copies of `gate` to the workers and the MCP server (each calls gate.wait()),
//           then, once they are started, app_update::start(*updater).
// IPC:      app_update_state -> app_update::current_state(*updater)
//           retry_app_update -> app_update::retry(*updater)
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>

#include <nlohmann/json_fwd.hpp>

#include "app_update/config.hpp"
#include "app_update/gate.hpp"
#include "app_update/update_state.hpp"
#include "events.hpp"

namespace tovra::app_update {

inline constexpr std::chrono::milliseconds kProgressInterval{250};

// How one update attempt ended.
struct Outcome {
  enum class Kind { NoUpdate, CheckFailed, Failed, Installed };
  Kind kind = Kind::NoUpdate;
  std::string text;  // the check's message, or the error the user sees
  std::optional<std::string> hint;
};

class Updater {
 public:
  Updater(events::SharedSink sink, Config config);
  // Cancels a running step (its transfer stops at the next chunk) and waits for it.
  ~Updater();
  Updater(const Updater&) = delete;
  Updater& operator=(const Updater&) = delete;

  // Applies one change and announces the whole new state; changes are
  // announced in the order they were made.
  void set(const std::function<void(UpdateState&)>& change);
  UpdateState snapshot() const;
  // Ends the step before it starts: logs the reason, phase "idle", gate open.
  void skip(std::string_view reason);
  void open_gate();
  Gate gate() const { return opener_.gate(); }

  // The update step on the calling thread; returns at once when another step
  // is under way.
  void run(const std::string& base_url);
  // The update step on the updater's own thread; false (and nothing started)
  // when a step is already under way.
  bool spawn_run(const std::string& base_url);
  // One attempt, without the single-flight flag or acting on the outcome.
  Outcome attempt(const std::string& base_url);

  const Config& config() const { return config_; }

 private:
  bool claim();
  void run_claimed(const std::string& base_url);
  void finish(const Outcome& outcome);

  events::SharedSink sink_;
  Config config_;
  GateOpener opener_;

  mutable std::mutex state_mutex_;
  UpdateState state_;
  std::mutex announce_mutex_;  // keeps events in the order of the changes

  std::mutex running_mutex_;
  bool running_ = false;

  std::mutex thread_mutex_;
  std::thread step_thread_;
  std::atomic<bool> cancel_{false};
};

// Builds the updater (phase "idle", gate closed) and its gate.
std::pair<std::shared_ptr<Updater>, Gate> make(events::SharedSink sink, Config config);

// The update step of the set-up sequence: skipped in test mode ("QA run") or
// with TOVRA_NO_UPDATE, otherwise started in the background.
void start(Updater& updater);

// `retry_app_update`: the same choice, answering with the state taken at once.
nlohmann::ordered_json retry(Updater& updater);

// `app_update_state`.
nlohmann::ordered_json current_state(const Updater& updater);

}  // namespace tovra::app_update
