// What the updater needs from its surroundings. `config_from_env` gives the
// values a normal start uses; tests and the set-up sequence may replace any.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tovra::app_update {

struct Config {
  std::string current_version;
  // Base64 text of the minisign public-key file releases are signed with.
  // Built in with -DTOVRA_UPDATE_PUBKEY=..., replaced by TOVRA_UPDATE_PUBKEY.
  // Without a key nothing can be verified, so no update is ever installed.
  std::string public_key;
  // Extra trust anchors for the update service in place of the system's
  // (TOVRA_UPDATE_CA_FILE); certificate checks are never turned off.
  std::optional<std::filesystem::path> ca_file;
  // The executable a new version replaces.
  std::filesystem::path install_path;
  // Folders whose free space the disk rule measures.
  std::vector<std::filesystem::path> measured_folders;
  // Test mode (TOVRA_QA) skips the update step; read on every start and retry.
  std::function<bool()> qa_enabled;
  // The maker's service base address, read on every start and retry.
  std::function<std::string()> server_url;
  // Starts the installed executable in place of this process; does not return
  // on success. It must run the new file at `installed`, not /proc/self/exe,
  // which still names the replaced one.
  std::function<void(const std::filesystem::path& installed)> restart;
  std::chrono::milliseconds check_timeout{20'000};
  std::chrono::milliseconds download_timeout{3'600'000};
};

// Built-in default of the maker's service when TOVRA_SERVICE_URL is blank.
inline constexpr const char* kDefaultServiceUrl = "https://tovra.app";

// TOVRA_SERVICE_URL when not blank, else the built-in address.
std::string service_url_from_env();
// Replaces this process with `installed`, keeping the command line.
void exec_installed(const std::filesystem::path& installed);

Config config_from_env();

}  // namespace tovra::app_update
