// The loopback fake service of the tests: plain HTTP, or HTTPS (Asio SSL) with
// its own throw-away certificate authority made by the openssl program, on
// 127.0.0.1. It takes any method, records what each request carried (method,
// target, headers, body), and answers each route with a scripted reply that
// can be streamed in chunks, delayed, held by the test, cut short, left
// unanswered or redirected, to act out a real service.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
  std::string method;
  std::string target;  // as sent: path and query
  std::string accept;
  std::vector<std::pair<std::string, std::string>> headers;  // in the order sent
  std::string body;

  // The first header of that name, compared without letter case.
  std::optional<std::string> header(std::string_view name) const;
  // The target without its query.
  std::string path() const;
};

// A reply the test lets go: the server waits in `wait` until `release` (or
// until the server stops).
class Hold {
 public:
  void release();
  bool released() const;
  // True once a request reached the hold (the server is now waiting in it).
  bool reached() const;
  bool wait_reached(std::chrono::milliseconds limit) const;

  // The server's side: marks the hold reached and waits until it is released
  // (true) or `stopping` turns true (false).
  bool wait_released(const std::atomic<bool>& stopping);

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  bool released_ = false;
  bool reached_ = false;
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
  // Further reply headers, after Content-Type.
  std::vector<std::pair<std::string, std::string>> headers;
  // Waited before anything of the reply is sent.
  std::chrono::milliseconds delay{0};
  // When set, nothing is sent until the test releases it.
  std::shared_ptr<Hold> hold;
  // The request is read and never answered: the connection stays open until
  // the client leaves or the server stops.
  bool no_answer = false;

  static TlsReply json(std::string body, int status = 200);
  // A redirect to `location` (an empty body).
  static TlsReply redirect(std::string location, int status = 302);
  // Serves `body` honouring the request's Range header: the whole body (200)
  // without one, 206 with Content-Range for "bytes=a-", "bytes=a-b" and
  // "bytes=-n", 416 when the range starts past the end.
  static TlsReply range(const TlsRequest& request, const std::string& body,
                        std::string content_type = "application/octet-stream");
  TlsReply& with_header(std::string name, std::string value);
};

using TlsHandler = std::function<TlsReply(const TlsRequest&)>;

class TlsServer {
 public:
  // HTTPS on 127.0.0.1 at a free port; unknown targets get 404.
  explicit TlsServer(const TestCertificates& certs);
  // Plain HTTP on 127.0.0.1 at a free port.
  TlsServer();
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  // A route matches the request's whole target first, else its path without
  // the query; its handler sees the method.
  void route(const std::string& target, TlsHandler handler);
  // Answers every request of the route with this reply.
  void reply(const std::string& target, TlsReply reply);
  uint16_t port() const;
  bool tls() const;
  // "https://127.0.0.1:<port>" (or http) followed by `target`.
  std::string url(std::string_view target) const;
  std::vector<TlsRequest> requests() const;
  // The requests whose path (without query) is `path`.
  std::vector<TlsRequest> requests_to(std::string_view path) const;
  void clear_requests();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The fake service under the name later tests use for it.
using FakeService = TlsServer;
using FakeRequest = TlsRequest;
using FakeReply = TlsReply;

// The fake over plain HTTP, or over HTTPS with a fresh test authority made in
// `dir` whose certificate file is put in `ca`; null when the certificates
// cannot be made. Parameterised tests run each case both ways with it.
std::unique_ptr<FakeService> start_fake_service(bool tls, const std::filesystem::path& dir,
                                                std::optional<std::filesystem::path>& ca);

}  // namespace tovra::test
