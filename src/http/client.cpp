#include "http/client.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

#include "version.hpp"

namespace tovra::http {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

std::string_view trim_ows(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

struct Transfer {
  const Request* request = nullptr;
  CURL* curl = nullptr;
  Response response;
  bool too_large = false;
  bool aborted = false;
  bool started = false;
};

bool success(long status) { return status >= 200 && status <= 299; }

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    // A new reply (after a redirect or an interim 100): only the last one's headers count.
    t->response.headers.clear();
  } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
    t->response.headers.push_back(
        {std::string(trim_ows(line.substr(0, colon))), std::string(trim_ows(line.substr(colon + 1)))});
  }
  return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  if (t->request->on_chunk && success(status)) {
    bool go_on = false;
    try {
      if (!t->started && t->request->on_start) {
        t->started = true;
        if (!t->request->on_start(status, t->response.headers)) {
          t->aborted = true;
          return 0;
        }
      }
      go_on = t->request->on_chunk(std::string_view(data, len));
    } catch (...) {
      go_on = false;  // nothing may unwind through libcurl
    }
    if (!go_on) {
      t->aborted = true;
      return 0;
    }
    return len;
  }
  const uint64_t limit = t->request->max_body_bytes.value_or(UINT64_MAX);
  if (t->response.body.size() + len > limit) {
    t->too_large = true;
    return 0;
  }
  t->response.body.append(data, len);
  return len;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->request->cancel && t->request->cancel->load() ? 1 : 0;
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

Failure::Kind kind_of(CURLcode rc) {
  switch (rc) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return Failure::Kind::BadUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT: return Failure::Kind::Connect;
    case CURLE_OPERATION_TIMEDOUT: return Failure::Kind::Timeout;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR: return Failure::Kind::Tls;
    case CURLE_TOO_MANY_REDIRECTS: return Failure::Kind::TooManyRedirects;
    case CURLE_ABORTED_BY_CALLBACK: return Failure::Kind::Canceled;
    default: return Failure::Kind::Transport;
  }
}

bool has_header(const std::vector<Header>& headers, std::string_view name) {
  for (const auto& h : headers)
    if (iequals(h.name, name)) return true;
  return false;
}

// Runs the transfer in short waits so a cancel is seen within one of them;
// libcurl's own progress callback may be a second apart while a peer is silent.
CURLcode perform_cancellable(CURL* c, const std::atomic<bool>& cancel) {
  constexpr int kWaitMs = 50;
  std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> multi(curl_multi_init(), &curl_multi_cleanup);
  if (!multi || curl_multi_add_handle(multi.get(), c) != CURLM_OK) return curl_easy_perform(c);
  CURLcode result = CURLE_FAILED_INIT;
  bool broken = false;
  for (int running = 1; running > 0 && !broken;) {
    if (cancel.load()) {
      curl_multi_remove_handle(multi.get(), c);
      return CURLE_ABORTED_BY_CALLBACK;
    }
    broken = curl_multi_perform(multi.get(), &running) != CURLM_OK ||
             (running > 0 && curl_multi_poll(multi.get(), nullptr, 0, kWaitMs, nullptr) != CURLM_OK);
  }
  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left))
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == c) result = msg->data.result;
  curl_multi_remove_handle(multi.get(), c);
  return result;
}

}  // namespace

std::optional<std::string> find_header(const std::vector<Header>& headers, std::string_view name) {
  for (const auto& h : headers)
    if (iequals(h.name, name)) return h.value;
  return std::nullopt;
}

int UrlParts::effective_port() const {
  if (port) return *port;
  if (scheme == "https") return 443;
  if (scheme == "http") return 80;
  return 0;
}

std::optional<UrlParts> parse_url(const std::string& url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> h(curl_url(), &curl_url_cleanup);
  if (!h) return std::nullopt;
  if (curl_url_set(h.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) return std::nullopt;
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* v = nullptr;
    if (curl_url_get(h.get(), which, &v, 0) != CURLUE_OK || !v) return std::nullopt;
    std::string s(v);
    curl_free(v);
    return s;
  };
  UrlParts out;
  auto scheme = part(CURLUPART_SCHEME);
  auto host = part(CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return std::nullopt;
  for (auto& c : *scheme) c = lower(c);
  out.scheme = *scheme;
  out.host = *host;
  if (out.host.size() >= 2 && out.host.front() == '[' && out.host.back() == ']')
    out.host = out.host.substr(1, out.host.size() - 2);
  if (auto port = part(CURLUPART_PORT)) {
    try {
      out.port = std::stoi(*port);
    } catch (...) {
      return std::nullopt;
    }
  }
  out.has_user = part(CURLUPART_USER).has_value();
  out.has_password = part(CURLUPART_PASSWORD).has_value();
  return out;
}

bool is_loopback_host(std::string_view host) {
  if (iequals(host, "localhost")) return true;
  if (host == "::1" || host == "0:0:0:0:0:0:0:1") return true;
  // A dotted IPv4 address whose first number is 127.
  if (!host.starts_with("127.")) return false;
  int parts = 0;
  size_t i = 0;
  while (i <= host.size()) {
    size_t j = host.find('.', i);
    if (j == std::string_view::npos) j = host.size();
    std::string_view num = host.substr(i, j - i);
    if (num.empty() || num.size() > 3) return false;
    int v = 0;
    for (char c : num) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    if (v > 255) return false;
    ++parts;
    i = j + 1;
  }
  return parts == 4;
}

Outcome send(const Request& request) {
  global_init();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return std::unexpected(Failure{Failure::Kind::Transport, "could not start an HTTP request"});
  Transfer t;
  t.request = &request;
  t.curl = curl.get();
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl_slist* list = nullptr;
  auto add = [&](const std::string& line) { list = curl_slist_append(list, line.c_str()); };
  for (const auto& h : request.headers) add(h.name + ": " + h.value);
  // libcurl's own defaults are not sent: the caller says what the peer gets.
  if (!has_header(request.headers, "Accept")) add("Accept:");
  if (!has_header(request.headers, "Content-Type")) add("Content-Type:");
  add("Expect:");
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(list, &curl_slist_free_all);

  const auto parts = parse_url(request.url);
  const bool https = parts && parts->scheme == "https";

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect never leaves TLS once the exchange started on it.
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, request.max_redirects > 0 ? 1L : 0L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, static_cast<long>(std::max(0, request.max_redirects)));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (request.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file->c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.connect_timeout.count()));
  if (request.low_speed_time.count() > 0) {
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.low_speed_time.count()));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, std::max(1L, request.low_speed_bytes));
  }
  const std::string agent = "tovra/" + std::string(kVersion);
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, header_list.get());
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

  if (request.method == "HEAD") {
    curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (request.body) {
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
    if (request.method != "POST") curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method != "GET") {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  CURLcode rc = request.cancel ? perform_cancellable(c, *request.cancel) : curl_easy_perform(c);
  if (rc != CURLE_OK) {
    std::string text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    if (t.too_large) return std::unexpected(Failure{Failure::Kind::TooLarge, "the reply is too large"});
    if (t.aborted) return std::unexpected(Failure{Failure::Kind::Aborted, "the transfer was stopped by its reader"});
    return std::unexpected(Failure{kind_of(rc), std::move(text)});
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.response.status);
  return std::move(t.response);
}

}  // namespace tovra::http
