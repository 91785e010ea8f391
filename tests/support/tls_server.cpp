#include "tls_server.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <utility>  // Boost 1.74 Asio uses std::exchange without including it

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>

extern char** environ;

namespace tovra::test {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

int run_program(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool have_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "/usr/bin:/bin";
  while (!rest.empty()) {
    auto colon = rest.find(':');
    std::filesystem::path dir(std::string(rest.substr(0, colon)));
    if (::access((dir / name).c_str(), X_OK) == 0) return true;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return false;
}

std::optional<TestCertificates> make_test_certificates(const std::filesystem::path& dir,
                                                       const std::string& subject_alt_names) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  TestCertificates c{dir / "ca.pem", dir / "server.pem", dir / "server.key"};
  const std::string ca_key = (dir / "ca.key").string(), csr = (dir / "server.csr").string(),
                    ext = (dir / "server.ext").string();
  std::ofstream(ext) << "subjectAltName=" << subject_alt_names
                     << "\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n";
  const std::vector<std::vector<std::string>> steps = {
      {"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       ca_key, "-out", c.ca_cert.string(), "-days", "2", "-subj", "/CN=Tovra Test CA", "-addext",
       "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"},
      {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
       c.server_key.string(), "-out", csr, "-subj", "/CN=tovra-test-server"},
      {"openssl", "x509", "-req", "-in", csr, "-CA", c.ca_cert.string(), "-CAkey", ca_key, "-CAcreateserial",
       "-out", c.server_cert.string(), "-days", "2", "-extfile", ext},
  };
  for (const auto& step : steps)
    if (run_program(step) != 0) return std::nullopt;
  return c;
}

namespace {

std::string reason_for(int status) {
  switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 416: return "Range Not Satisfiable";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Error";
  }
}

std::string lower_text(std::string_view s) {
  std::string out(s);
  for (auto& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

std::string trim_text(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

std::optional<std::string> TlsRequest::header(std::string_view name) const {
  const std::string want = lower_text(name);
  for (const auto& [k, v] : headers)
    if (lower_text(k) == want) return v;
  return std::nullopt;
}

std::string TlsRequest::path() const { return target.substr(0, target.find('?')); }

void Hold::release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  cv_.notify_all();
}

bool Hold::released() const {
  std::lock_guard lock(mutex_);
  return released_;
}

bool Hold::reached() const {
  std::lock_guard lock(mutex_);
  return reached_;
}

bool Hold::wait_reached(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, limit, [&] { return reached_; });
}

bool Hold::wait_released(const std::atomic<bool>& stopping) {
  std::unique_lock lock(mutex_);
  reached_ = true;
  cv_.notify_all();
  while (!released_ && !stopping) cv_.wait_for(lock, std::chrono::milliseconds(20));
  return released_;
}

TlsReply TlsReply::json(std::string body, int status) {
  TlsReply r;
  r.status = status;
  r.reason = status == 200 ? "OK" : status == 204 ? "No Content" : status == 404 ? "Not Found" : "Error";
  if (!body.empty()) r.chunks.push_back(std::move(body));
  return r;
}

TlsReply TlsReply::redirect(std::string location, int status) {
  TlsReply r;
  r.status = status;
  r.reason = reason_for(status);
  r.content_type = "text/plain";
  r.headers.emplace_back("Location", std::move(location));
  return r;
}

TlsReply TlsReply::range(const TlsRequest& request, const std::string& body, std::string content_type) {
  TlsReply r;
  r.content_type = std::move(content_type);
  r.headers.emplace_back("Accept-Ranges", "bytes");
  const uint64_t size = body.size();
  auto spec = request.header("Range");
  if (!spec || !spec->starts_with("bytes=")) {
    if (!body.empty()) r.chunks.push_back(body);
    return r;
  }
  std::string v = spec->substr(6);
  auto dash = v.find('-');
  uint64_t first = 0, last = size ? size - 1 : 0;
  try {
    if (dash == 0) {
      uint64_t n = std::stoull(v.substr(1));
      first = n >= size ? 0 : size - n;
    } else {
      first = std::stoull(v.substr(0, dash));
      if (dash + 1 < v.size()) last = std::min<uint64_t>(std::stoull(v.substr(dash + 1)), size ? size - 1 : 0);
    }
  } catch (...) {
    first = size;
  }
  if (first >= size || first > last) {
    r.status = 416;
    r.reason = reason_for(416);
    r.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
    return r;
  }
  r.status = 206;
  r.reason = reason_for(206);
  r.headers.emplace_back("Content-Range",
                         "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size));
  r.chunks.push_back(body.substr(first, last - first + 1));
  return r;
}

TlsReply& TlsReply::with_header(std::string name, std::string value) {
  headers.emplace_back(std::move(name), std::move(value));
  return *this;
}

struct TlsServer::Impl {
  bool use_tls = false;
  asio::io_context io;
  asio::ssl::context ssl{asio::ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  std::thread accept_thread;
  std::atomic<bool> stopping{false};
  mutable std::mutex mutex;
  std::condition_variable stop_cv;
  std::map<std::string, TlsHandler> routes;
  std::vector<TlsRequest> requests;
  std::vector<std::thread> connections;

  // Sleeps up to `d`; false when the server began stopping.
  bool pause(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex);
    return !stop_cv.wait_for(lock, d, [&] { return stopping.load(); });
  }

  template <class Stream>
  std::optional<TlsRequest> read_request(Stream& stream) {
    asio::streambuf buffer;
    asio::read_until(stream, buffer, "\r\n\r\n");
    std::string all(asio::buffers_begin(buffer.data()), asio::buffers_end(buffer.data()));
    const size_t end_of_head = all.find("\r\n\r\n");
    std::string head_in = all.substr(0, end_of_head + 2);
    TlsRequest seen;
    size_t line_end = head_in.find("\r\n");
    std::string first = head_in.substr(0, line_end);
    size_t sp1 = first.find(' '), sp2 = first.find(' ', sp1 + 1);
    if (sp1 == std::string::npos || sp2 == std::string::npos) return std::nullopt;
    seen.method = first.substr(0, sp1);
    seen.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
    for (size_t at = line_end; at != std::string::npos && at + 2 < head_in.size();) {
      size_t end = head_in.find("\r\n", at + 2);
      if (end == std::string::npos) break;
      std::string line = head_in.substr(at + 2, end - at - 2);
      if (auto colon = line.find(':'); colon != std::string::npos)
        seen.headers.emplace_back(trim_text(line.substr(0, colon)), trim_text(line.substr(colon + 1)));
      at = end;
    }
    if (auto accept = seen.header("Accept")) seen.accept = *accept;
    seen.body = all.substr(end_of_head + 4);
    if (auto length = seen.header("Content-Length")) {
      size_t want = std::stoull(*length);
      if (seen.body.size() < want) {
        std::string rest(want - seen.body.size(), '\0');
        asio::read(stream, asio::buffer(rest));
        seen.body += rest;
      }
      seen.body.resize(want);
    }
    return seen;
  }

  TlsHandler handler_for(const TlsRequest& seen) {
    if (auto it = routes.find(seen.target); it != routes.end()) return it->second;
    if (auto it = routes.find(seen.path()); it != routes.end()) return it->second;
    return {};
  }

  template <class Stream>
  void answer(Stream& stream) {
    auto seen = read_request(stream);
    if (!seen) return;
    TlsHandler handler;
    {
      std::lock_guard lock(mutex);
      requests.push_back(*seen);
      handler = handler_for(*seen);
    }
    TlsReply reply = handler ? handler(*seen) : TlsReply::json("", 404);
    if (reply.no_answer) {
      std::unique_lock lock(mutex);
      stop_cv.wait(lock, [&] { return stopping.load(); });
      return;
    }
    if (reply.hold) {
      if (!reply.hold->wait_released(stopping)) return;
    }
    if (reply.delay.count() > 0 && !pause(reply.delay)) return;
    uint64_t total = 0;
    for (const auto& c : reply.chunks) total += c.size();
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
    head += "Content-Type: " + reply.content_type + "\r\nConnection: close\r\n";
    for (const auto& [k, v] : reply.headers) head += k + ": " + v + "\r\n";
    if (reply.send_length && reply.status != 204)
      head += "Content-Length: " + std::to_string(reply.content_length.value_or(total)) + "\r\n";
    head += "\r\n";
    asio::write(stream, asio::buffer(head));
    if (seen->method == "HEAD") return;
    for (size_t i = 0; i < reply.chunks.size(); ++i) {
      if (reply.before_chunk) reply.before_chunk(i);
      if (i > 0 && reply.chunk_delay.count() > 0 && !pause(reply.chunk_delay)) return;
      asio::write(stream, asio::buffer(reply.chunks[i]));
    }
  }

  void serve(tcp::socket socket) {
    try {
      if (use_tls) {
        asio::ssl::stream<tcp::socket> stream(std::move(socket), ssl);
        stream.handshake(asio::ssl::stream_base::server);
        answer(stream);
        boost::system::error_code ec;
        stream.shutdown(ec);
      } else {
        answer(socket);
        boost::system::error_code ec;
        socket.shutdown(tcp::socket::shutdown_send, ec);
      }
    } catch (...) {
      // A client that gave up (or a refused handshake) ends only its own connection.
    }
  }

  void accept_loop() {
    while (!stopping) {
      boost::system::error_code ec;
      tcp::socket socket(io);
      acceptor.accept(socket, ec);
      if (ec || stopping) break;
      std::lock_guard lock(mutex);
      connections.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
    }
  }

  void listen() {
    tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
    acceptor.open(ep.protocol());
    acceptor.bind(ep);
    acceptor.listen();
    accept_thread = std::thread([this] { accept_loop(); });
  }
};

TlsServer::TlsServer(const TestCertificates& certs) : impl_(std::make_unique<Impl>()) {
  impl_->use_tls = true;
  impl_->ssl.use_certificate_chain_file(certs.server_cert.string());
  impl_->ssl.use_private_key_file(certs.server_key.string(), asio::ssl::context::pem);
  impl_->listen();
}

TlsServer::TlsServer() : impl_(std::make_unique<Impl>()) { impl_->listen(); }

TlsServer::~TlsServer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopping = true;
  }
  impl_->stop_cv.notify_all();
  {
    // Wake the blocking accept with a connection of our own.
    boost::system::error_code ec;
    tcp::socket poke(impl_->io);
    poke.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port()), ec);
  }
  impl_->accept_thread.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(impl_->mutex);
    connections.swap(impl_->connections);
  }
  for (auto& t : connections) t.join();
}

void TlsServer::route(const std::string& target, TlsHandler handler) {
  std::lock_guard lock(impl_->mutex);
  impl_->routes[target] = std::move(handler);
}

void TlsServer::reply(const std::string& target, TlsReply reply) {
  route(target, [reply = std::move(reply)](const TlsRequest&) { return reply; });
}

uint16_t TlsServer::port() const { return impl_->acceptor.local_endpoint().port(); }

bool TlsServer::tls() const { return impl_->use_tls; }

std::string TlsServer::url(std::string_view target) const {
  return std::string(impl_->use_tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port()) +
         std::string(target);
}

std::vector<TlsRequest> TlsServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::vector<TlsRequest> TlsServer::requests_to(std::string_view path) const {
  std::vector<TlsRequest> out;
  for (auto& r : requests())
    if (r.path() == path) out.push_back(r);
  return out;
}

void TlsServer::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  impl_->requests.clear();
}

std::unique_ptr<FakeService> start_fake_service(bool tls, const std::filesystem::path& dir,
                                                std::optional<std::filesystem::path>& ca) {
  if (!tls) return std::make_unique<FakeService>();
  auto certs = make_test_certificates(dir / "certs");
  if (!certs) return nullptr;
  ca = certs->ca_cert;
  return std::make_unique<FakeService>(*certs);
}

}  // namespace tovra::test
