// The updater backend: reads the update manifest, downloads the offered build
// and verifies its minisign signature, and puts it in place of the installed
// executable (a staged copy beside it, renamed over it).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_update/install_error.hpp"
#include "app_update/minisign.hpp"
#include "app_update/semver.hpp"

namespace tovra::app_update {

inline constexpr std::string_view kTarget = "linux";
inline constexpr std::string_view kPlatformKey = "linux-x86_64";
inline constexpr std::string_view kInsecureEndpoint =
    "The configured updater endpoint must use a secure protocol like `https`.";

struct BackendConfig {
  std::vector<std::string> endpoints;
  std::string public_key;  // base64 text of a minisign public-key file
  std::string current_version;
  std::chrono::milliseconds timeout{20'000};  // the manifest request
  std::optional<std::filesystem::path> ca_file;
  std::filesystem::path install_path;  // the executable the new build replaces
  const std::atomic<bool>* cancel = nullptr;
};

struct OfferedUpdate {
  std::string current_version;
  std::string version;
  std::string target;  // "linux"
  std::string download_url;
  std::string signature;
  nlohmann::json manifest;
};

class Backend {
 public:
  // Refuses non-https addresses and keys that do not parse.
  static std::expected<Backend, std::string> create(BackendConfig config);

  // An offer of a newer version, nothing when none is newer (or the service
  // answers 204), or the error text.
  std::expected<std::optional<OfferedUpdate>, std::string> check() const;

  using ChunkFn = std::function<void(size_t length, std::optional<uint64_t> content_length)>;
  // The whole verified download, or the error text. Nothing is returned
  // unless the signature (and its trusted comment) verify.
  std::expected<std::vector<uint8_t>, std::string> download(const OfferedUpdate& update, const ChunkFn& on_chunk,
                                                            std::chrono::milliseconds timeout) const;

  // Whether a staged copy can be written beside the installed executable.
  std::expected<void, InstallError> probe_install_location() const;
  std::expected<void, InstallError> install(const std::vector<uint8_t>& bytes) const;

  const std::filesystem::path& install_path() const { return config_.install_path; }

 private:
  Backend(BackendConfig config, minisign::PublicKey key, Version current)
      : config_(std::move(config)), key_(key), current_(std::move(current)) {}
  BackendConfig config_;
  minisign::PublicKey key_;
  Version current_;
};

}  // namespace tovra::app_update
