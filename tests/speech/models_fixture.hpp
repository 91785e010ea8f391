// A speech model folder served by the loopback HTTPS fake: a small test
// manifest with the real model names, bodies the test knows, and converters
// that turn a download into a known installed form.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "hash/sha256.hpp"
#include "log.hpp"
#include "speech/setup.hpp"
#include "support/result.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_server.hpp"

namespace tovra::test {

// Keeps the log lines written while it lives.
class LogLines {
 public:
  LogLines() {
    log::set_observer([this](log::Level, const std::string& line) {
      std::lock_guard lock(mu_);
      lines_.push_back(line);
    });
  }
  ~LogLines() { log::set_observer(nullptr); }
  bool contains(const std::string& part) const {
    std::lock_guard lock(mu_);
    for (const auto& l : lines_)
      if (l.find(part) != std::string::npos) return true;
    return false;
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> lines_;
};

inline std::string pattern(size_t n, char seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(seed + static_cast<char>(i * 7 % 251));
  return s;
}

struct ModelWorld {
  TempDir dir;
  std::optional<TestCertificates> certs = make_test_certificates(dir.path() / "certs");
  std::unique_ptr<TlsServer> server = certs ? std::make_unique<TlsServer>(*certs) : nullptr;
  std::string whisper = pattern(5000, 'w');
  std::string vad = pattern(3000, 'v');
  std::string dub = pattern(4000, 'd');
  std::filesystem::path data = dir.path() / "data";
  std::filesystem::path folder = data / "speech-models";

  static std::string converted(const std::string& source) { return "converted:" + source; }

  speech_setup::Manifest manifest() const {
    using speech_setup::Model;
    speech_setup::Manifest m;
    m.models = {Model{"thonburian.safetensors", whisper.size(), hash::sha256_hex(whisper), server->url("/w")},
                Model{"ggml-silero-v5.1.2.bin", vad.size(), hash::sha256_hex(vad), server->url("/v")},
                Model{"MelBandRoformer.ckpt", dub.size(), hash::sha256_hex(dub), server->url("/d")}};
    m.installed_model = Model{"thonburian-large-v3-f16.bin", converted(whisper).size(),
                              hash::sha256_hex(converted(whisper)), ""};
    m.installed_dub_model = Model{"zel-q8_0.gguf", converted(dub).size(), hash::sha256_hex(converted(dub)), ""};
    return m;
  }

  static speech_setup::Converter fake_converter() {
    return [](const std::filesystem::path& s, const std::filesystem::path& d) -> Result<void> {
      write_file(d, converted(read_file(s)));
      return {};
    };
  }

  // Serves all three bodies honouring Range.
  void serve_all() {
    for (auto [path, body] : {std::pair{"/w", &whisper}, std::pair{"/v", &vad}, std::pair{"/d", &dub}})
      server->route(path, [body](const TlsRequest& r) { return TlsReply::range(r, *body); });
  }

  speech_setup::Options options(bool real_dub_conversion = false) const {
    speech_setup::Options o;
    o.manifest = manifest();
    o.ca_file = certs->ca_cert;
    o.read_timeout = std::chrono::seconds(5);
    o.convert_whisper = fake_converter();
    if (!real_dub_conversion) o.convert_dub = fake_converter();
    return o;
  }
};

}  // namespace tovra::test
