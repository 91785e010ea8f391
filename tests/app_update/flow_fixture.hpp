// A complete update service on loopback TLS for the update step's tests:
// a test CA, a signing key, a manifest and a signed download, an installed
// executable in a temporary folder, and a record of every announced state.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app_update/updater.hpp"
#include "../support/recording_sink.hpp"
#include "fixtures.hpp"

namespace tovra::app_update::testing {

// Every announced state with the moment it was announced.
class TimedSink final : public events::Sink {
 public:
  struct Event {
    std::chrono::steady_clock::time_point at;
    nlohmann::json state;
    std::string text;  // the payload exactly as sent
  };
  void emit(std::string_view name, const events::Payload& payload) override {
    std::lock_guard lock(mutex_);
    if (name == events::kAppUpdateState)
      events_.push_back({std::chrono::steady_clock::now(), test::payload_value(payload), payload.text()});
    cv_.notify_all();
  }
  std::vector<Event> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<std::string> phases() const {
    std::vector<std::string> out;
    for (const auto& e : events()) out.push_back(e.state["phase"]);
    return out;
  }
  // Phases with repeats collapsed: the shape of the step.
  std::vector<std::string> phase_sequence() const {
    std::vector<std::string> out;
    for (const auto& p : phases())
      if (out.empty() || out.back() != p) out.push_back(p);
    return out;
  }
  bool wait_for_phase(const std::string& phase, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] {
      for (const auto& e : events_)
        if (e.state["phase"] == phase) return true;
      return false;
    });
  }

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Event> events_;
};

class UpdateFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!signing_tools_present()) GTEST_SKIP() << "minisign or openssl is not installed";
    auto certs = test::make_test_certificates(dir_.path() / "tls");
    ASSERT_TRUE(certs.has_value());
    certs_ = *certs;
    auto key = make_signing_key(dir_.path(), "release");
    ASSERT_TRUE(key.has_value());
    key_ = *key;
    server_ = std::make_unique<test::TlsServer>(certs_);
    install_dir_ = dir_.path() / "app";
    std::filesystem::create_directories(install_dir_);
    install_path_ = install_dir_ / "tovra";
    test::write_file(install_path_, "old build");
    ::chmod(install_path_.c_str(), 0755);
  }

  Config config() {
    Config c;
    c.current_version = "0.1.0";
    c.public_key = key_.configured;
    c.ca_file = certs_.ca_cert;
    c.install_path = install_path_;
    c.measured_folders = {std::filesystem::temp_directory_path()};
    c.qa_enabled = [] { return false; };
    c.server_url = [this] { return server_->url(""); };
    c.restart = [this](const std::filesystem::path& p) {
      std::lock_guard lock(restart_mutex_);
      restarted_with_.push_back(p);
      restart_cv_.notify_all();
    };
    return c;
  }

  void make_updater() { make_updater(config()); }
  void make_updater(Config c) {
    auto made = make(sink_, std::move(c));
    updater_ = std::move(made.first);
    gate_ = std::move(made.second);
  }

  std::string manifest(const std::string& version, const std::string& signature,
                       const std::string& bytes_field = "") const {
    nlohmann::json entry = {{"url", server_->url("/download/tovra-" + version)}, {"signature", signature}};
    if (!bytes_field.empty()) entry["bytes"] = nlohmann::json::parse(bytes_field);
    return nlohmann::json{{"version", version},
                          {"notes", "test build"},
                          {"pub_date", "2026-12-17T00:00:00Z"},
                          {"platforms", {{"linux-x86_64", entry}}}}
        .dump();
  }

  // Offers `version`: a manifest and a download whose body is `payload` in
  // `chunk_count` pieces, signed by the release key (base64 of the .minisig,
  // as the manifest format carries it).
  std::string publish(const std::string& version, const std::string& payload, size_t chunk_count = 1,
                      std::chrono::milliseconds chunk_delay = std::chrono::milliseconds(0)) {
    auto file = dir_.path() / ("tovra-" + version);
    test::write_file(file, payload);
    auto sig = sign_file(key_, file, "timestamp:1 file:tovra-" + version);
    EXPECT_TRUE(sig.has_value());
    last_signature_ = base64_of(sig.value_or(""));
    server_->route("/api/app-update", [m = manifest(version, last_signature_)](const test::TlsRequest&) {
      return test::TlsReply::json(m);
    });
    serve_download(version, payload, chunk_count, chunk_delay);
    return payload;
  }

  void serve_download(const std::string& version, const std::string& payload, size_t chunk_count,
                      std::chrono::milliseconds chunk_delay) {
    test::TlsReply reply;
    reply.content_type = "application/octet-stream";
    reply.chunk_delay = chunk_delay;
    size_t step = (payload.size() + chunk_count - 1) / chunk_count;
    for (size_t at = 0; at < payload.size(); at += step) reply.chunks.push_back(payload.substr(at, step));
    server_->route("/download/tovra-" + version, [reply](const test::TlsRequest&) { return reply; });
  }

  // Serves version 0.2.0's download of `payload` in two chunks and holds the
  // second until the returned promise is set.
  std::promise<void> hold_second_chunk(const std::string& payload) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    test::TlsReply held;
    held.content_type = "application/octet-stream";
    held.chunks = {payload.substr(0, 4096), payload.substr(4096)};
    held.before_chunk = [released](size_t i) {
      if (i == 1) released.wait();
    };
    server_->route("/download/tovra-0.2.0", [held](const test::TlsRequest&) { return held; });
    return release;
  }

  size_t requests_for(const std::string& target) const {
    size_t n = 0;
    for (const auto& r : server_->requests())
      if (r.target == target) ++n;
    return n;
  }

  bool wait_for_restart(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    std::unique_lock lock(restart_mutex_);
    return restart_cv_.wait_for(lock, timeout, [&] { return !restarted_with_.empty(); });
  }

  std::vector<std::filesystem::path> restarts() {
    std::lock_guard lock(restart_mutex_);
    return restarted_with_;
  }

  ScopedEnv no_update_{"TOVRA_NO_UPDATE", nullptr};
  ScopedEnv update_url_{"TOVRA_UPDATE_URL", nullptr};
  ScopedEnv qa_{"TOVRA_QA", nullptr};
  LogCapture log_;
  test::TempDir dir_;
  test::TestCertificates certs_;
  SigningKey key_;
  std::unique_ptr<test::TlsServer> server_;
  std::filesystem::path install_dir_, install_path_;
  std::string last_signature_;
  std::shared_ptr<TimedSink> sink_ = std::make_shared<TimedSink>();
  std::shared_ptr<Updater> updater_;
  std::optional<Gate> gate_;
  std::mutex restart_mutex_;
  std::condition_variable restart_cv_;
  std::vector<std::filesystem::path> restarted_with_;
};

}  // namespace tovra::app_update::testing
