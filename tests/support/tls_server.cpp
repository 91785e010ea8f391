#include "tls_server.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

#include <utility>  // Boost 1.74 Asio uses std::exchange without including it

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

extern char** environ;

namespace tovra::test {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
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

TlsReply TlsReply::json(std::string body, int status) {
  TlsReply r;
  r.status = status;
  r.reason = status == 200 ? "OK" : status == 204 ? "No Content" : status == 404 ? "Not Found" : "Error";
  if (!body.empty()) r.chunks.push_back(std::move(body));
  return r;
}

struct TlsServer::Impl {
  asio::io_context io;
  asio::ssl::context ssl{asio::ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  std::thread accept_thread;
  std::atomic<bool> stopping{false};
  mutable std::mutex mutex;
  std::map<std::string, TlsHandler> routes;
  std::vector<TlsRequest> requests;
  std::vector<std::thread> connections;

  void serve(tcp::socket socket) {
    try {
      asio::ssl::stream<tcp::socket> stream(std::move(socket), ssl);
      stream.handshake(asio::ssl::stream_base::server);
      beast::flat_buffer buffer;
      http::request<http::string_body> req;
      http::read(stream, buffer, req);
      TlsRequest seen{std::string(req.target()), std::string(req[http::field::accept])};
      TlsHandler handler;
      {
        std::lock_guard lock(mutex);
        requests.push_back(seen);
        if (auto it = routes.find(seen.target); it != routes.end()) handler = it->second;
      }
      TlsReply reply = handler ? handler(seen) : TlsReply::json("", 404);
      uint64_t total = 0;
      for (const auto& c : reply.chunks) total += c.size();
      std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
      head += "Content-Type: " + reply.content_type + "\r\nConnection: close\r\n";
      if (reply.send_length && reply.status != 204)
        head += "Content-Length: " + std::to_string(reply.content_length.value_or(total)) + "\r\n";
      head += "\r\n";
      asio::write(stream, asio::buffer(head));
      for (size_t i = 0; i < reply.chunks.size(); ++i) {
        if (reply.before_chunk) reply.before_chunk(i);
        if (i > 0 && reply.chunk_delay.count() > 0) std::this_thread::sleep_for(reply.chunk_delay);
        asio::write(stream, asio::buffer(reply.chunks[i]));
      }
      beast::error_code ec;
      stream.shutdown(ec);
    } catch (...) {
      // A client that gave up (or a refused handshake) ends only its own connection.
    }
  }

  void accept_loop() {
    while (!stopping) {
      beast::error_code ec;
      tcp::socket socket(io);
      acceptor.accept(socket, ec);
      if (ec || stopping) break;
      std::lock_guard lock(mutex);
      connections.emplace_back([this, s = std::move(socket)]() mutable { serve(std::move(s)); });
    }
  }
};

TlsServer::TlsServer(const TestCertificates& certs) : impl_(std::make_unique<Impl>()) {
  impl_->ssl.use_certificate_chain_file(certs.server_cert.string());
  impl_->ssl.use_private_key_file(certs.server_key.string(), asio::ssl::context::pem);
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.bind(ep);
  impl_->acceptor.listen();
  impl_->accept_thread = std::thread([this] { impl_->accept_loop(); });
}

TlsServer::~TlsServer() {
  impl_->stopping = true;
  {
    // Wake the blocking accept with a connection of our own.
    beast::error_code ec;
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

uint16_t TlsServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string TlsServer::url(std::string_view target) const {
  return "https://127.0.0.1:" + std::to_string(port()) + std::string(target);
}

std::vector<TlsRequest> TlsServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

}  // namespace tovra::test
