// A small HTTP and WebSocket client on loopback for tests, built on Beast, so
// each request can carry exactly the headers a test wants (or leave them out).
// Beast stays in loopback_client.cpp: compiled once, not in every test.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace tovra::test {

struct HttpReply {
  int status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // lower-case names
  bool has(const std::string& name) const { return headers.count(name) > 0; }
};

struct HttpCall {
  std::string method = "GET";
  std::string target = "/";
  std::map<std::string, std::string> headers;  // sent as given; "Host" too
  std::string body;
};

// One request on its own connection; status 0 when no answer came.
HttpReply http_call(uint16_t port, const HttpCall& call);

inline HttpReply http_get(uint16_t port, const std::string& target, const std::map<std::string, std::string>& headers) {
  HttpCall call;
  call.target = target;
  call.headers = headers;
  return http_call(port, call);
}

// A client that keeps one connection open for many calls (for benchmarks).
class KeepAliveClient {
 public:
  explicit KeepAliveClient(uint16_t port);
  ~KeepAliveClient();
  HttpReply call(const HttpCall& call);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A WebSocket client; `connect` returns false when the upgrade is refused.
class WsClient {
 public:
  WsClient();
  ~WsClient();
  bool connect(uint16_t port, const std::string& target, const std::map<std::string, std::string>& headers);
  std::optional<std::string> read();
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A plain TCP connection to the loopback port that sends nothing by itself:
// for tests of idle and half-sent connections. -1 when it cannot connect.
inline int connect_raw(uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

}  // namespace tovra::test
