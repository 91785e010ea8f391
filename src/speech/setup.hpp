// The speech model folder of one application: where it is, the lookup every
// user of a model file calls, the status the user interface reads, the
// download and installation of the models, and the background download of the
// separator model. The application has one (`shared`); tests make their own
// with a test manifest and trust their own certificate authority.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <variant>

#include "ai_provider/install.hpp"
#include "background_worker.hpp"
#include "error.hpp"
#include "speech/models.hpp"

namespace tovra::speech_setup {

// Writes `destination` from `source`; the output is verified afterwards.
using Converter = std::function<Result<void>(const std::filesystem::path& source,
                                             const std::filesystem::path& destination)>;

struct Options {
  Manifest manifest = Manifest::builtin();
  // Trust anchors in place of the system's (tests' own authority).
  std::optional<std::filesystem::path> ca_file;
  std::chrono::milliseconds connect_timeout{20'000};
  // A transfer that moves less than one byte a second for this long fails.
  std::chrono::seconds read_timeout{45};
  Converter convert_whisper;  // default: the whisper.cpp model conversion with the head block below
  // The fixed start of the whisper model file (`speech/whisper-head.bin` of the resources).
  std::optional<std::filesystem::path> whisper_head_file;
  Converter convert_dub;      // default: the separator conversion to Q8_0
};

struct DubDownload {
  struct Ready {};
  struct Downloading {
    bool preparing = false;
    std::uint64_t downloaded = 0;
    std::uint64_t total = 0;
  };
  struct Failed {
    std::string message;
  };
  std::variant<Ready, Downloading, Failed> v;
};

inline constexpr std::string_view kNotInitialized = "model storage not initialized";
inline constexpr std::string_view kBusy = "กำลังดาวน์โหลดอยู่";

class Store {
 public:
  explicit Store(Options options = {});
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Sets the folder to `data_dir`/speech-models; the first call wins. Creates
  // nothing. The resources folder holds the whisper model's head block.
  void init(const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& resource_dir = {});
  std::optional<std::filesystem::path> dir() const;
  const Manifest& manifest() const { return options_.manifest; }

  // The verified path of an installed model file (markers kept).
  Result<std::filesystem::path> path(std::string_view name) const;
  // The folder's status with `cloud` from the speech route.
  Result<Status> snapshot(const ai_provider::Installed* inst) const;
  // Whisper ready, voice-activity ready; never writes or deletes a marker.
  Result<std::pair<bool, bool>> readiness_read_only() const;

  // The status command: the cached status with a fresh `cloud`, else one
  // computation under the model lock, cached. Blocking: run it on a worker.
  Result<Status> model_status(const ai_provider::Installed* inst);
  // The download command: every model downloaded, converted and verified in
  // one blocking run. Refused while another download or computation runs.
  Result<Status> download_all(const ai_provider::Installed* inst);
  // The status last computed or published, if any.
  std::optional<Status> published() const;

  // The installed separator model, or SEPARATOR_MODEL_MISSING (starting its download).
  Result<std::filesystem::path> dub_model();
  DubDownload ensure_dub_download();
  std::optional<std::string> dub_download_error() const;
  // The separator download itself (the background worker's body).
  Result<void> download_dub(const Model& dub, std::stop_token stop = {});
  // Whether the separator worker is running.
  bool dub_running() const { return dub_running_.load(); }
  // Waits for the separator worker to end, at most `limit`.
  bool wait_dub_idle(std::chrono::milliseconds limit) const;

  // Converts a downloaded model into its installed form, verifies and places it.
  Result<void> prepare_installed(const std::filesystem::path& folder, const Model& m);

 private:
  struct Progress;
  Result<void> install_one(const std::filesystem::path& folder, const Model& m, Status& working, std::uint64_t done);
  Result<void> fetch(const std::filesystem::path& folder, const Model& m,
                     const std::function<void(std::uint64_t)>& progress, const std::atomic<bool>* cancel);
  void publish(const Status& s);
  template <class F>
  void update_shared(const std::filesystem::path& folder, F&& change);
  DubDownload dub_progress(const Model& dub) const;

  Options options_;
  mutable std::mutex dir_mu_;
  std::optional<std::filesystem::path> dir_;
  std::optional<std::filesystem::path> head_file_;
  // Held for a whole download or slow status computation; taken before state_mu_.
  std::mutex lock_;
  mutable std::mutex state_mu_;
  std::optional<Status> state_;
  std::atomic<bool> dub_running_{false};
  std::atomic<bool> dub_preparing_{false};
  mutable std::mutex dub_error_mu_;
  std::optional<std::string> dub_error_;
  std::mutex worker_mu_;
  std::unique_ptr<Worker> dub_worker_;
};

// The application's folder, set once by start-up.
Store& shared();
void init(const std::filesystem::path& data_dir, const std::optional<std::filesystem::path>& resource_dir = {});

Result<void> remove_if_exists(const std::filesystem::path& p);

}  // namespace tovra::speech_setup

namespace tovra::stt {
// Whether the local whisper model is installed and valid.
bool local_available();
}  // namespace tovra::stt
