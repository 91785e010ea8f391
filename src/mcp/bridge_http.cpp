// One HTTP exchange between the bridge and the application's endpoint.
// libcurl is used directly rather than through the shared client: the request
// must be held back until the peer socket's owner is known (a hook the shared
// client does not offer), and an over-long error body must keep its status.
#include <curl/curl.h>
#include <unistd.h>

#include <mutex>
#include <string_view>

#include "json/source.hpp"
#include "json/write.hpp"
#include "mcp/bridge.hpp"
#include "mcp/bridge_peer.hpp"
#include "profile/profile.hpp"
#include "text/utf8.hpp"

namespace tovra::mcp::bridge {
namespace {

constexpr size_t kMaxBody = 10 * 1024 * 1024;
constexpr size_t kQuotedChars = 300;
constexpr size_t kMaxLabel = 100;

std::mutex g_client_mutex;
std::optional<std::string> g_client;

struct Exchange {
  std::string body;
  bool too_large = false;
  bool foreign_peer = false;
};

size_t collect(char* ptr, size_t size, size_t n, void* user) {
  auto* x = static_cast<Exchange*>(user);
  size_t len = size * n;
  if (x->body.size() + len > kMaxBody) {
    x->too_large = true;
    return 0;
  }
  x->body.append(ptr, len);
  return len;
}

// Called once connected (or on a reused connection), before any byte is sent.
int before_request(void* user, char* peer_ip, char* local_ip, int peer_port, int local_port) {
  auto* x = static_cast<Exchange*>(user);
  auto peer = socket_end(peer_ip ? peer_ip : "", peer_port);
  auto self = socket_end(local_ip ? local_ip : "", local_port);
  if (peer && self) {
    auto owner = peer_owner(*peer, *self);
    if (owner && *owner == ::geteuid()) return CURL_PREREQFUNC_OK;
  }
  x->foreign_peer = true;
  return CURL_PREREQFUNC_ABORT;
}

nlohmann::json id_of(const nlohmann::json& message) {
  if (message.is_object() && message.contains("id")) return message["id"];
  return nullptr;
}

// The first `n` Unicode scalar values of valid UTF-8 text.
std::string first_chars(std::string_view text, size_t n) {
  size_t i = 0;
  for (size_t count = 0; i < text.size() && count < n; ++count) i += std::max<size_t>(1, text::sequence_length(text, i));
  return std::string(text.substr(0, std::min(i, text.size())));
}

struct CurlGlobal {
  CurlGlobal() { ok = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; }
  bool ok = false;
};

}  // namespace

std::optional<std::string> client_label() {
  std::lock_guard lock(g_client_mutex);
  return g_client;
}

void remember_client(const nlohmann::json* params) {
  if (params == nullptr || !params->is_object() || !params->contains("clientInfo")) return;
  const auto& info = (*params)["clientInfo"];
  auto part = [&](const char* key) -> std::string {
    if (info.is_object() && info.contains(key) && info[key].is_string()) return info[key].get<std::string>();
    return "?";
  };
  std::string joined = part("name") + "/" + part("version");
  std::string label;
  for (char c : joined) {
    if (label.size() == kMaxLabel) break;
    if (c >= 0x20 && c <= 0x7E) label += c;
  }
  std::lock_guard lock(g_client_mutex);
  g_client = std::move(label);
}

Outcome post_with_timeout(const Creds& creds, const std::string& agent, const nlohmann::json& message,
                          std::chrono::milliseconds timeout) {
  static const CurlGlobal global;
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(global.ok ? curl_easy_init() : nullptr,
                                                             &curl_easy_cleanup);
  if (!handle) return {Outcome::Kind::NoAnswer, nullptr, "could not start the HTTP client"};
  CURL* curl = handle.get();

  const std::string url = "http://127.0.0.1:" + std::to_string(creds.port) + "/mcp";
  const std::string body = json::compact(message);
  curl_slist* list = nullptr;
  auto add = [&](const std::string& line) { list = curl_slist_append(list, line.c_str()); };
  add("Authorization: Bearer " + creds.token);
  add("Content-Type: application/json");
  add("X-Tovra-Agent: " + agent);
  if (auto label = client_label()) add("X-Tovra-Client: " + *label);
  add("Accept:");
  add("Expect:");  // no 100-continue pause before a large body
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, &curl_slist_free_all);

  Exchange x;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");  // loopback traffic never goes through a proxy
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<int64_t>(1, timeout.count())));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &x);
  curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, before_request);
  curl_easy_setopt(curl, CURLOPT_PREREQDATA, &x);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);

  const std::string error_text = errbuf[0] ? errbuf : curl_easy_strerror(rc);
  if (x.foreign_peer) return {Outcome::Kind::NotRunning, nullptr, "the port belongs to another user's program"};
  if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST) return {Outcome::Kind::NotRunning, nullptr, ""};
  // An answer arrived but its body could not be read to the end.
  const bool cut_short = status > 0 && (rc == CURLE_WRITE_ERROR || rc == CURLE_PARTIAL_FILE ||
                                        rc == CURLE_RECV_ERROR || rc == CURLE_OPERATION_TIMEDOUT);
  if (rc != CURLE_OK && !cut_short) return {Outcome::Kind::NoAnswer, nullptr, error_text};
  if (status == 401 || status == 403) return {Outcome::Kind::Unauthorized, nullptr, ""};
  if (status == 503) return {Outcome::Kind::Busy, nullptr, ""};
  const std::string text = cut_short ? std::string() : text::to_valid_utf8(x.body);
  if (status >= 400) {
    return {Outcome::Kind::Reply,
            error_reply(id_of(message), kErrorCode,
                        "โทฟราตอบ HTTP " + std::to_string(status) + ": " + first_chars(text, kQuotedChars)),
            ""};
  }
  if (cut_short) {
    std::string why = x.too_large ? "the answer is larger than 10485760 bytes" : error_text;
    return {Outcome::Kind::NoAnswer, nullptr, "อ่านคำตอบไม่ครบ: " + why};
  }
  if (text::trim(text).empty()) return {Outcome::Kind::Reply, nullptr, ""};
  auto parsed = json::parse(text);
  if (!parsed) return {Outcome::Kind::NoAnswer, nullptr, "คำตอบจากโทฟราอ่านไม่ออก"};
  return {Outcome::Kind::Reply, std::move(*parsed), ""};
}

Outcome probe_within(const Creds& creds, const std::string& agent, std::chrono::milliseconds timeout) {
  return post_with_timeout(creds, agent, {{"jsonrpc", "2.0"}, {"id", "probe"}, {"method", "ping"}}, timeout);
}

bool identity_ok(const nlohmann::json& reply) {
  auto member = [](const nlohmann::json& j, const char* key) -> const nlohmann::json* {
    if (!j.is_object()) return nullptr;
    auto it = j.find(key);
    return it == j.end() ? nullptr : &*it;
  };
  const auto* result = member(reply, "result");
  const auto* profile = result ? member(*result, "tovra_profile") : nullptr;
  const auto* protocol = result ? member(*result, "bridge_protocol") : nullptr;
  // Exactly the integer 2: neither 2.0 nor "2".
  return profile && protocol && profile->is_string() && profile->get<std::string>() == profile_name() &&
         protocol->is_number_integer() && protocol->get<int64_t>() == kBridgeProtocol;
}

std::string profile_name() { return profile::profile_name(); }

}  // namespace tovra::mcp::bridge
