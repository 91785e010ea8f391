#include "credits/credits.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "account/server_url.hpp"
#include "agent_chat/provider/credits.hpp"
#include "agent_chat/store/sanitize.hpp"
#include "credits/lock_order.hpp"
#include "credits/recent.hpp"
#include "db/sqlite.hpp"
#include "durable_file.hpp"
#include "hash/sha256.hpp"
#include "http/client.hpp"
#include "json/source.hpp"
#include "json/write.hpp"
#include "log.hpp"
#include "text/utf8.hpp"
#include "time.hpp"

namespace tovra::credits {
namespace fs = std::filesystem;

namespace {

constexpr log::Target kLogTarget = "tovra::credits";
constexpr const char* kSignedOut = "CREDITS_SIGNED_OUT";
constexpr const char* kUnreadable = "CREDITS_UNREADABLE";
constexpr const char* kUnavailable = "CREDITS_UNAVAILABLE";
constexpr const char* kTopup = "TOPUP_UNAVAILABLE";
// A credit answer is a small JSON object; anything far larger is not one.
constexpr uint64_t kMaxAnswerBytes = 4u << 20;

std::string without_trailing_slashes(std::string s) {
  while (!s.empty() && s.back() == '/') s.pop_back();
  return s;
}

const std::string* text_member(const json::Value& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  if (it == v.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

bool same_host(std::string_view a, std::string_view b) { return text::ascii_iequals(a, b); }

}  // namespace

AppError credits_error(std::string_view code) {
  return AppError::invalid(std::string(code) + ": credits request unavailable");
}

Credits::Credits(std::string base_url, account::SharedTokenStore token_store, fs::path data_dir, Options options)
    : base_url_(without_trailing_slashes(std::move(base_url))),
      folder_(std::move(data_dir) / "credits"),
      token_store_(std::move(token_store)),
      options_(std::move(options)) {}

std::shared_ptr<Credits> Credits::create(std::string base_url, fs::path data_dir) {
  return create(std::move(base_url), std::make_shared<account::AccountTokenStore>(), std::move(data_dir), Options{});
}

std::shared_ptr<Credits> Credits::create(std::string base_url, account::SharedTokenStore token_store, fs::path data_dir,
                                         Options options) {
  return std::shared_ptr<Credits>(
      new Credits(std::move(base_url), std::move(token_store), std::move(data_dir), std::move(options)));
}

std::optional<std::string> Credits::account_token() const {
  if (!token_store_) return std::nullopt;
  auto value = token_store_->get();
  if (!value) return std::nullopt;
  auto trimmed = text::trim(*value);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

Result<std::string> Credits::require_token() const {
  auto token = account_token();
  if (!token) return fail(credits_error(kSignedOut));
  return *token;
}

std::string Credits::fingerprint(std::string_view token) { return hash::sha256_hex(token); }

// ---- files ----

json::Value Credits::read(const fs::path& folder, std::string_view name) {
  std::ifstream in(folder / std::string(name), std::ios::binary);
  if (!in) return nullptr;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return nullptr;
  auto parsed = json::parse(text);
  if (!parsed) return nullptr;
  return std::move(*parsed);
}

Result<void> Credits::write(std::string_view name, const json::Value& value, const std::string& token) {
  const std::string text = json::compact(agent_chat::store::sanitize(value, {token}));
  std::error_code ec;
  // Made owner-only, like every data folder; an existing folder keeps its mode.
  if (fs::create_directories(folder_, ec)) ::chmod(folder_.c_str(), 0700);
  if (ec) return fail(credits_error(kUnreadable));
  const fs::path target = folder_ / std::string(name);
  const fs::path temp = folder_ / (std::string(name) + ".tmp");
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return fail(credits_error(kUnreadable));
  bool good = ::fchmod(fd, 0600) == 0;
  for (size_t done = 0; good && done < text.size();) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) good = false;
    else done += static_cast<size_t>(n);
  }
  good = good && ::fsync(fd) == 0;
  good = (::close(fd) == 0) && good;
  if (!good || !durable_file::replace(temp, target)) {
    ::unlink(temp.c_str());
    return fail(credits_error(kUnreadable));
  }
  return {};
}

std::optional<json::Value> Credits::cached(const fs::path& folder, std::string_view token) {
  json::Value view = read(folder, "cache.json");
  if (!view.is_object()) return std::nullopt;
  const std::string* fp = text_member(view, "token_fingerprint");
  if (!fp || *fp != fingerprint(token)) return std::nullopt;
  const std::string* balance = text_member(view, "balance_micro");
  if (!balance || !balance_micro(*balance)) return std::nullopt;
  view.erase("token_fingerprint");
  return view;
}

Result<void> Credits::cache(json::Value view, const std::string& token) {
  auto now = account_token();
  if (!now || *now != token) return fail(credits_error(kSignedOut));
  view["token_fingerprint"] = fingerprint(token);
  return write("cache.json", view, token);
}

// ---- the wire ----

Result<json::Value> Credits::request(const std::string& token, std::string_view path,
                                     const std::optional<json::Value>& body, std::string_view code) {
  const std::string url = base_url_ + std::string(path);
  if (!account::allow_token_to(base_url_)) return fail(credits_error(code));
  http::Request req;
  req.url = url;
  req.timeout = options_.timeout;
  req.connect_timeout = options_.timeout;
  req.max_redirects = 0;
  req.ca_file = options_.ca_file;
  req.max_body_bytes = kMaxAnswerBytes;
  req.headers.push_back({"Authorization", "Bearer " + token});
  if (body) {
    req.method = "POST";
    req.headers.push_back({"Content-Type", "application/json"});
    req.body = json::compact(*body);
  }
  auto reply = http::send(req);
  if (!reply || reply->status != 200) return fail(credits_error(code));
  auto answer = json::parse(reply->body);
  if (!answer) return fail(credits_error(code));
  if (answer->is_object() && answer->contains("ok") && (*answer)["ok"].is_boolean() && (*answer)["ok"].get<bool>())
    return agent_chat::store::sanitize(*answer, {token});
  const std::string* service_code = text_member(*answer, "code");
  if (service_code &&
      (*service_code == "PRICE_UNKNOWN" || *service_code == "AI_UNAVAILABLE" || *service_code == "CREDITS_DISABLED"))
    return fail(credits_error(kUnavailable));
  return fail(credits_error(code));
}

// ---- balance ----

Result<json::Value> Credits::sync() {
  const std::string token = TRY(require_token());
  {
    SyncHeld lock(sync_mutex_);
    json::Value answer = TRY(request(token, "/api/credits", std::nullopt, kUnreadable));
    const std::string* balance = answer.contains("balance") ? text_member(answer["balance"], "micro") : nullptr;
    if (!balance || !balance_micro(*balance)) return fail(credits_error(kUnreadable));
    auto dates = db::Connection::open(":memory:");
    if (!dates) return fail(credits_error(kUnreadable));
    if (!answer.contains("recent") || !answer["recent"].is_array()) return fail(credits_error(kUnreadable));
    json::Value recent = json::Value::array();
    for (const auto& element : answer["recent"]) recent.push_back(recent_record(element, *dates));
    json::Value view = json::Value::object();
    view["balance_micro"] = *balance;
    view["recent"] = std::move(recent);
    view["synced_at_ms"] = now_ms();
    TRY(cache(std::move(view), token));
  }
  retry_refunds(token);
  SyncHeld lock(sync_mutex_);
  auto view = cached(folder_, token);
  if (!view) return fail(credits_error(kUnreadable));
  return std::move(*view);
}

Result<json::Value> Credits::balance() {
  const std::string token = TRY(require_token());
  {
    SyncHeld lock(sync_mutex_);
    if (auto view = cached(folder_, token)) return std::move(*view);
  }
  return sync();
}

void Credits::note_balance(std::string_view balance) {
  if (!balance_micro(balance)) return;
  auto token = account_token();
  if (!token) return;
  SyncHeld lock(sync_mutex_);
  json::Value view = cached(folder_, *token).value_or(json::Value{{"recent", json::Value::array()}});
  view["balance_micro"] = std::string(balance);
  view["synced_at_ms"] = now_ms();
  (void)cache(std::move(view), *token);
}

void Credits::record_charge(const Charge& charge) {
  if (charge.billing.balance_micro) note_balance(*charge.billing.balance_micro);
  std::lock_guard lock(charge_listeners_mutex_);
  for (const auto& listener : charge_listeners_) {
    try {
      listener(charge);
    } catch (...) {
      log::warn(kLogTarget, "a charge listener failed");
    }
  }
}

void Credits::on_charge(std::function<void(Charge)> listener) {
  std::lock_guard lock(charge_listeners_mutex_);
  charge_listeners_.push_back(std::move(listener));
}

void Credits::on_refund(std::function<void(json::Value)> listener) {
  std::lock_guard lock(refund_listeners_mutex_);
  refund_listeners_.push_back(std::move(listener));
}

// ---- endpoint, provider, top-up ----

Result<json::Value> Credits::provider() const {
  json::Value record = TRY(agent_chat::provider::credits(account_token(), base_url_));
  // The agent sends the token to this address: the same rule as every credit call.
  if (!account::allow_token_to(base_url_)) return fail(credits_error(kUnavailable));
  return record;
}

Result<CreditsEndpoint> Credits::endpoint() const {
  json::Value record = TRY(provider());
  return CreditsEndpoint{record["base_url"].get<std::string>(), record["auth"]["token"].get<std::string>()};
}

Result<std::string> Credits::topup_link() {
  const std::string token = TRY(require_token());
  auto answer = request(token, "/api/credits/topup-link", json::Value::object(), kTopup);
  if (!answer) return fail(credits_error(kTopup));
  const std::string* link = text_member(*answer, "url");
  if (!link) return fail(credits_error(kTopup));
  auto base = http::parse_url(base_url_);
  auto to = http::parse_url(*link);
  if (!base || !to) return fail(credits_error(kTopup));
  const bool web = to->scheme == "https" || to->scheme == "http";
  const bool same_origin = to->scheme == base->scheme && same_host(to->host, base->host) &&
                           to->effective_port() == base->effective_port();
  if (!web || !same_origin || to->has_user || to->has_password) return fail(credits_error(kTopup));
  return *link;
}

}  // namespace tovra::credits
