// One HTTPS GET with libcurl for the updater: https only (redirects too), the
// server's certificate and host name always verified, one time limit for the
// whole request, and cancellation between chunks.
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

namespace tovra::app_update {

struct HttpsRequest {
  std::string url;
  std::string accept;
  std::chrono::milliseconds timeout{20'000};
  // Trust anchors in place of the system's; verification stays on either way.
  std::optional<std::filesystem::path> ca_file;
  // Called for every chunk of a 2xx reply's body with the length announced by
  // Content-Length (if any). When absent the body is collected in the reply.
  std::function<void(std::string_view chunk, std::optional<uint64_t> content_length)> on_chunk;
  const std::atomic<bool>* cancel = nullptr;
};

struct HttpsReply {
  long status = 0;
  std::string status_text;  // "404 Not Found", or only the code when the server gave no reason
  std::string body;         // only when no chunk callback was given, and only for 2xx
};

// The parser's error text when `url` is not a URL, nothing when it parses.
std::optional<std::string> url_parse_error(const std::string& url);
// The URL's scheme in lower case; nothing when it does not parse.
std::optional<std::string> url_scheme(const std::string& url);

// The transport's error text on failure; any HTTP status is a reply.
std::expected<HttpsReply, std::string> https_get(const HttpsRequest& request);

}  // namespace tovra::app_update
