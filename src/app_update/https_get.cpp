#include "version.hpp"
#include "app_update/https_get.hpp"

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace tovra::app_update {
namespace {

struct Transfer {
  const HttpsRequest* request = nullptr;
  CURL* curl = nullptr;
  HttpsReply reply;
  std::string last_status_line;
};

bool success(long status) { return status >= 200 && status <= 299; }

size_t on_header(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  if (line.starts_with("HTTP/")) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    t->last_status_line = std::string(line);
  }
  return size * n;
}

size_t on_body(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t len = size * n;
  long status = 0;
  curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
  if (!success(status)) return len;  // an error reply's body is not the payload
  if (t->request->on_chunk) {
    curl_off_t cl = -1;
    curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl);
    std::optional<uint64_t> announced;
    if (cl >= 0) announced = static_cast<uint64_t>(cl);
    try {
      t->request->on_chunk(std::string_view(data, len), announced);
    } catch (...) {
      return 0;  // nothing may unwind through libcurl: abort the transfer instead
    }
  } else {
    t->reply.body.append(data, len);
  }
  return len;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  return t->request->cancel && t->request->cancel->load() ? 1 : 0;
}

// "HTTP/1.1 404 Not Found" -> "404 Not Found"; HTTP/2 carries no reason.
std::string status_text(long status, const std::string& line) {
  size_t sp = line.find(' ');
  if (sp != std::string::npos) {
    std::string rest = line.substr(sp + 1);
    while (!rest.empty() && rest.back() == ' ') rest.pop_back();
    if (rest.starts_with(std::to_string(status))) return rest;
  }
  return std::to_string(status);
}

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

}  // namespace

namespace {
struct ParsedUrl {
  CURLUcode rc = CURLUE_OK;
  std::optional<std::string> scheme;
};

ParsedUrl parse_url(const std::string& url) {
  ParsedUrl out;
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> h(curl_url(), &curl_url_cleanup);
  if (!h) {
    out.rc = CURLUE_OUT_OF_MEMORY;
    return out;
  }
  out.rc = curl_url_set(h.get(), CURLUPART_URL, url.c_str(), CURLU_NON_SUPPORT_SCHEME);
  if (out.rc != CURLUE_OK) return out;
  char* scheme = nullptr;
  if (curl_url_get(h.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme) {
    out.scheme = std::string(scheme);
    curl_free(scheme);
  }
  return out;
}
}  // namespace

std::optional<std::string> url_parse_error(const std::string& url) {
  auto parsed = parse_url(url);
  if (parsed.rc == CURLUE_OK) return std::nullopt;
  return std::string(curl_url_strerror(parsed.rc));
}

std::optional<std::string> url_scheme(const std::string& url) { return parse_url(url).scheme; }

std::expected<HttpsReply, std::string> https_get(const HttpsRequest& request) {
  global_init();
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
  if (!curl) return std::unexpected(std::string("could not start an HTTPS request"));
  Transfer t;
  t.request = &request;
  t.curl = curl.get();
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_slist* headers = nullptr;
  if (!request.accept.empty()) headers = curl_slist_append(headers, ("Accept: " + request.accept).c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, &curl_slist_free_all);

  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (request.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, request.ca_file->c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  const std::string agent = "tovra/" + std::string(kVersion);
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
  curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);

  CURLcode rc = curl_easy_perform(c);
  if (rc != CURLE_OK) {
    std::string text = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(rc));
    return std::unexpected(std::move(text));
  }
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &t.reply.status);
  t.reply.status_text = status_text(t.reply.status, t.last_status_line);
  return std::move(t.reply);
}

}  // namespace tovra::app_update
