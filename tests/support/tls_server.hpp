// A loopback HTTPS server for tests, with its own throw-away certificate
// authority made by the openssl program. Replies can be streamed in chunks,
// slowed down, held by the test, or cut short, to act out a real service.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::test {

// Runs a program with an argument vector (no shell), output discarded; its exit status or -1.
int run_program(const std::vector<std::string>& argv);
bool have_program(const std::string& name);

struct TestCertificates {
  std::filesystem::path ca_cert;
  std::filesystem::path server_cert;
  std::filesystem::path server_key;
};

// A new CA in `dir` and a server certificate it signed for `subject_alt_names`
// (openssl syntax, e.g. "IP:127.0.0.1,DNS:localhost"). Nothing when openssl fails.
std::optional<TestCertificates> make_test_certificates(const std::filesystem::path& dir,
                                                       const std::string& subject_alt_names = "IP:127.0.0.1,DNS:localhost");

struct TlsRequest {
  std::string target;
  std::string accept;
};

struct TlsReply {
  int status = 200;
  std::string reason = "OK";
  std::string content_type = "application/json";
  std::vector<std::string> chunks;
  // Content-Length sent; defaults to the chunks' total. A larger value makes a
  // reply that ends early. Without a length the reply ends by closing.
  std::optional<uint64_t> content_length;
  bool send_length = true;
  std::chrono::milliseconds chunk_delay{0};
  // Called before each chunk is written (may block to hold the transfer).
  std::function<void(size_t index)> before_chunk;

  static TlsReply json(std::string body, int status = 200);
};

using TlsHandler = std::function<TlsReply(const TlsRequest&)>;

class TlsServer {
 public:
  // Listens on 127.0.0.1 at a free port; unknown targets get 404.
  explicit TlsServer(const TestCertificates& certs);
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  void route(const std::string& target, TlsHandler handler);
  uint16_t port() const;
  std::string url(std::string_view target) const;
  std::vector<TlsRequest> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tovra::test
