// The one blocking HTTP client of the back-end (libcurl underneath). Every
// call has a time limit for the whole exchange, follows no redirect unless the
// caller allows a bounded number of them (and then never from https to plain
// http), and always verifies the server's certificate and host name: a test
// trusts its own authority through `ca_file`, never by turning checks off.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::http {

struct Header {
  std::string name;
  std::string value;
};

// The value of the first header called `name`, compared without letter case.
std::optional<std::string> find_header(const std::vector<Header>& headers, std::string_view name);

struct Request {
  std::string method = "GET";
  std::string url;
  // Sent in this order; nothing else is added except what the transport needs
  // (Host, Content-Length) and the user agent.
  std::vector<Header> headers;
  // Sent as the request body when present (an empty body included).
  std::optional<std::string> body;
  // The whole exchange, connection and body included; 0: no limit (then set
  // a low-speed limit, so a stalled transfer still ends).
  std::chrono::milliseconds timeout{10'000};
  std::chrono::milliseconds connect_timeout{10'000};
  // 0: a redirect is an ordinary reply (its status and Location) and is not followed.
  int max_redirects = 0;
  // Trust anchors in place of the system's.
  std::optional<std::filesystem::path> ca_file;
  // A transfer slower than `low_speed_bytes` per second for this long fails
  // (Kind::Timeout); 0 s: no such limit. It bounds a stall, not a slow but moving body.
  std::chrono::seconds low_speed_time{0};
  long low_speed_bytes = 1;
  // Called once with the final reply's status and headers before the first
  // streamed piece of a 2xx body; returning false aborts (Kind::Aborted). A
  // reply without body bytes never calls it: read the Response instead.
  std::function<bool(long status, const std::vector<Header>& headers)> on_start;
  // Streams the body of a 2xx reply instead of collecting it (the body of any
  // other status is still collected); returning false aborts the transfer
  // (the call then fails with Kind::Aborted).
  std::function<bool(std::string_view chunk)> on_chunk;
  // A collected body longer than this fails the call (Kind::TooLarge).
  std::optional<uint64_t> max_body_bytes;
  // Looked at every 50 ms or sooner, also while the peer is silent; true
  // aborts the call (Kind::Canceled).
  const std::atomic<bool>* cancel = nullptr;
};

struct Response {
  long status = 0;
  // The final reply's headers, in the order received.
  std::vector<Header> headers;
  // Empty when the body was streamed to `on_chunk`.
  std::string body;

  std::optional<std::string> header(std::string_view name) const { return find_header(headers, name); }
};

struct Failure {
  enum class Kind { BadUrl, Connect, Timeout, Tls, TooManyRedirects, TooLarge, Aborted, Canceled, Transport };
  Kind kind = Kind::Transport;
  std::string message;  // the transport's own text
};

using Outcome = std::expected<Response, Failure>;

// Any HTTP status is a response; only a failed exchange is a Failure.
Outcome send(const Request& request);

// Parts of an absolute URL as the transport reads them; nothing when it does not parse.
struct UrlParts {
  std::string scheme;  // lower case
  std::string host;    // as written, without brackets for IPv6
  std::optional<int> port;  // only when written
  bool has_user = false;
  bool has_password = false;
  // The port written or the scheme's default (80, 443); 0 for other schemes.
  int effective_port() const;
};
std::optional<UrlParts> parse_url(const std::string& url);

// True for "localhost" and addresses of 127.0.0.0/8 and ::1.
bool is_loopback_host(std::string_view host);

}  // namespace tovra::http
