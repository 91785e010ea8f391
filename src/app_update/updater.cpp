#include "app_update/updater.hpp"

#include <chrono>
#include <exception>

#include <nlohmann/json.hpp>

#include "app_update/backend.hpp"
#include "app_update/https_get.hpp"
#include "app_update/rules.hpp"
#include "log.hpp"

namespace tovra::app_update {
namespace {

constexpr std::string_view kLog = "tovra::app_update";

Outcome no_update() { return {Outcome::Kind::NoUpdate, {}, std::nullopt}; }
Outcome check_failed(std::string message) { return {Outcome::Kind::CheckFailed, std::move(message), std::nullopt}; }
Outcome failed(std::string text, std::optional<std::string> hint = std::nullopt) {
  return {Outcome::Kind::Failed, std::move(text), std::move(hint)};
}

}  // namespace

Updater::Updater(events::SharedSink sink, Config config)
    : sink_(std::move(sink)), config_(std::move(config)), state_(initial_state(config_.current_version)) {}

Updater::~Updater() {
  cancel_ = true;
  std::lock_guard lock(thread_mutex_);
  if (step_thread_.joinable()) step_thread_.join();
}

void Updater::set(const std::function<void(UpdateState&)>& change) {
  std::lock_guard order(announce_mutex_);
  UpdateState copy;
  {
    std::lock_guard lock(state_mutex_);
    change(state_);
    copy = state_;
  }
  if (!sink_) return;
  try {
    sink_->emit(events::kAppUpdateState, events::Payload(copy.to_compact()));
  } catch (...) {
    // An event that cannot be sent is dropped; the state itself is changed.
  }
}

UpdateState Updater::snapshot() const {
  std::lock_guard lock(state_mutex_);
  return state_;
}

void Updater::skip(std::string_view reason) {
  log::info(kLog, "app-update: disabled (" + std::string(reason) + ")");
  set([](UpdateState& s) {
    s.phase = Phase::Idle;
    s.error.reset();
  });
  open_gate();
}

void Updater::open_gate() { opener_.open(); }

bool Updater::claim() {
  std::lock_guard lock(running_mutex_);
  if (running_) return false;
  running_ = true;
  return true;
}

void Updater::run(const std::string& base_url) {
  if (!claim()) return;
  run_claimed(base_url);
}

bool Updater::spawn_run(const std::string& base_url) {
  std::lock_guard lock(thread_mutex_);
  // Claimed here, not in the thread, so a second call cannot slip in before it starts.
  if (!claim()) return false;
  // A finished step may still be announcing its outcome; that takes a moment.
  // Started from that very step (a listener retrying on its last event), it
  // cannot wait for itself and ends on its own.
  if (step_thread_.joinable()) {
    if (step_thread_.get_id() == std::this_thread::get_id()) step_thread_.detach();
    else step_thread_.join();
  }
  step_thread_ = std::thread([this, base_url] { run_claimed(base_url); });
  return true;
}

void Updater::run_claimed(const std::string& base_url) {
  Outcome outcome;
  try {
    outcome = attempt(base_url);
  } catch (const std::exception& e) {
    outcome = check_failed(std::string("unexpected failure: ") + e.what());
  } catch (...) {
    outcome = check_failed("unexpected failure");
  }
  {
    std::lock_guard lock(running_mutex_);
    running_ = false;
  }
  // Stopped because the updater is going away: nobody is left to tell.
  if (cancel_) return;
  try {
    finish(outcome);
  } catch (...) {
    // The state can no longer be announced; nothing else is left to do.
  }
}

void Updater::finish(const Outcome& outcome) {
  auto to_idle = [](UpdateState& s) {
    s.phase = Phase::Idle;
    s.error.reset();
    s.hint.reset();
  };
  switch (outcome.kind) {
    case Outcome::Kind::NoUpdate:
      set(to_idle);
      open_gate();
      break;
    case Outcome::Kind::CheckFailed:
      log::warn(kLog, "app-update: check failed, continuing without it: " + outcome.text);
      set(to_idle);
      open_gate();
      break;
    case Outcome::Kind::Failed:
      log::error(kLog, "app-update: " + outcome.text);
      set([&](UpdateState& s) {
        s.phase = Phase::Error;
        s.error = outcome.text;
        s.hint = outcome.hint;
      });
      break;
    case Outcome::Kind::Installed:
      set([](UpdateState& s) { s.phase = Phase::Restarting; });
      if (config_.restart) config_.restart(config_.install_path);
      break;
  }
}

Outcome Updater::attempt(const std::string& base_url) {
  set([](UpdateState& s) {
    s.phase = Phase::Checking;
    s.error.reset();
    s.hint.reset();
  });

  const std::string endpoint = resolved_endpoint(base_url);
  if (auto err = url_parse_error(endpoint)) return check_failed("bad endpoint: " + *err);

  BackendConfig bc;
  bc.endpoints = {endpoint};
  bc.public_key = config_.public_key;
  bc.current_version = config_.current_version;
  bc.timeout = config_.check_timeout;
  bc.ca_file = config_.ca_file;
  bc.install_path = config_.install_path;
  bc.cancel = &cancel_;
  auto backend = Backend::create(std::move(bc));
  if (!backend) return check_failed(backend.error());

  auto offer = backend->check();
  if (!offer) return check_failed(offer.error());
  if (!*offer) return no_update();
  const OfferedUpdate& update = **offer;
  log::info(kLog, "app-update: " + update.current_version + " -> " + update.version + " from " + update.download_url);

  // A packaged or read-only install can never take the new version: say so
  // and carry on, instead of holding the workers behind the gate on every start.
  if (auto probe = backend->probe_install_location();
      !probe && probe.error().kind != InstallError::Kind::StorageFull) {
    log::warn(kLog, "app-update: " + update.version + " cannot be installed here, continuing without it: " +
                        probe.error().text);
    return no_update();
  }

  const uint64_t need = required_room(announced_bytes(update.manifest, update.target));
  if (auto message = low_disk_message(need, config_.measured_folders)) {
    set([&](UpdateState& s) { s.latest_version = update.version; });
    return failed(std::string(kNoRoomError), *message);
  }

  set([&](UpdateState& s) {
    s.phase = Phase::Downloading;
    s.latest_version = update.version;
    s.downloaded = 0;
    s.total.reset();
  });

  uint64_t count = 0;
  auto last_announced = std::chrono::steady_clock::now() - std::chrono::seconds(1);
  auto on_chunk = [&](size_t length, std::optional<uint64_t> content_length) {
    count += length;
    auto now = std::chrono::steady_clock::now();
    if (now - last_announced < kProgressInterval) return;
    last_announced = now;
    set([&](UpdateState& s) {
      s.downloaded = count;
      s.total = content_length;
    });
  };
  auto bytes = backend->download(update, on_chunk, config_.download_timeout);
  if (!bytes) return failed(std::string(kDownloadFailedPrefix) + bytes.error());

  const uint64_t size = bytes->size();
  set([&](UpdateState& s) {
    s.phase = Phase::Installing;
    s.downloaded = size;
    s.total = size;
  });

  std::expected<void, InstallError> installed;
  try {
    installed = backend->install(*bytes);
  } catch (const std::exception& e) {
    return failed(std::string(kInstallFailedPrefix) + e.what());
  }
  if (installed) return {Outcome::Kind::Installed, {}, std::nullopt};
  const uint64_t room = required_room(size);
  auto hint = install_hint(installed.error(), room, config_.measured_folders);
  if (!hint) hint = low_disk_message(room, config_.measured_folders);
  if (hint) return failed(std::string(kInstallFailed), *hint);
  return failed(std::string(kInstallFailedPrefix) + installed.error().text);
}

std::pair<std::shared_ptr<Updater>, Gate> make(events::SharedSink sink, Config config) {
  auto updater = std::make_shared<Updater>(std::move(sink), std::move(config));
  Gate gate = updater->gate();
  return {std::move(updater), std::move(gate)};
}

namespace {
// True when the step was skipped.
bool skip_if_switched_off(Updater& updater) {
  if (updater.config().qa_enabled && updater.config().qa_enabled()) {
    updater.skip("QA run");
    return true;
  }
  if (env_yes("TOVRA_NO_UPDATE")) {
    updater.skip("TOVRA_NO_UPDATE");
    return true;
  }
  return false;
}

std::string base_url_of(const Updater& updater) {
  return updater.config().server_url ? updater.config().server_url() : service_url_from_env();
}
}  // namespace

void start(Updater& updater) {
  if (skip_if_switched_off(updater)) return;
  updater.spawn_run(base_url_of(updater));
}

nlohmann::ordered_json retry(Updater& updater) {
  if (!skip_if_switched_off(updater)) updater.spawn_run(base_url_of(updater));
  return updater.snapshot().to_json();
}

nlohmann::ordered_json current_state(const Updater& updater) { return updater.snapshot().to_json(); }

}  // namespace tovra::app_update
