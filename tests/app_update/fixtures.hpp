// Shared pieces of the updater tests: environment and log capture, and
// release signing with the minisign program.
#pragma once

#include <sodium.h>
#include <stdlib.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "../support/temp_dir.hpp"
#include "../support/scoped_env.hpp"
#include "../support/tls_server.hpp"
#include "log.hpp"

namespace tovra::app_update::testing {

using test::ScopedEnv;

// Keeps every log line written while it lives.
class LogCapture {
 public:
  LogCapture() {
    log::set_observer([this](log::Level, const std::string& line) {
      std::lock_guard lock(mutex_);
      lines_.push_back(line);
    });
  }
  ~LogCapture() { log::set_observer(nullptr); }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool contains(const std::string& part) const {
    for (const auto& l : lines())
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

inline std::string base64_of(const std::string& raw) {
  std::string out(sodium_base64_ENCODED_LEN(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(raw.data()), raw.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

struct SigningKey {
  std::filesystem::path public_file;
  std::filesystem::path secret_file;
  std::string configured;  // base64 of the public-key file, as the updater is configured
};

// A new unencrypted key pair (minisign -G -W) in `dir`.
inline std::optional<SigningKey> make_signing_key(const std::filesystem::path& dir, const std::string& name) {
  SigningKey k{dir / (name + ".pub"), dir / (name + ".key"), {}};
  if (test::run_program({"minisign", "-G", "-W", "-p", k.public_file.string(), "-s", k.secret_file.string()}) != 0)
    return std::nullopt;
  k.configured = base64_of(test::read_file(k.public_file));
  return k;
}

// The signature file's text for `file`; `legacy` signs the data itself instead of its hash.
inline std::optional<std::string> sign_file(const SigningKey& key, const std::filesystem::path& file,
                                            const std::string& trusted_comment, bool legacy = false) {
  auto sig = file.string() + ".minisig";
  std::vector<std::string> argv{"minisign", "-S", "-s", key.secret_file.string(), "-m", file.string(), "-x", sig,
                                "-t", trusted_comment};
  if (legacy) argv.push_back("-l");
  if (test::run_program(argv) != 0) return std::nullopt;
  return test::read_file(sig);
}

inline bool signing_tools_present() { return test::have_program("minisign") && test::have_program("openssl"); }

}  // namespace tovra::app_update::testing
