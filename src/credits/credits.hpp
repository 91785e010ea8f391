// The one client of the maker's credit service: the account's balance and
// recent charges (kept in a small cache file so a balance shows without a
// network call), the endpoint of every credit-paid AI call, the charges those
// calls report, the top-up page, and refunds that survive a service outage or
// a quit (a pending record is stored before the first attempt and retried at
// every sync).
//
// Files in <data>/credits: cache.json and refunds-pending.json, compact JSON
// with keys in byte order, passed through the chat store's sanitiser and bound
// to one account by the SHA-256 of its token; the token itself never reaches a
// file. The token is sent only to https or loopback http addresses.
//
// Locks: the refund lock before the sync lock, never the other way; `sync`
// releases its lock before retrying refunds; listeners are called after the
// refund lock is released, under their own list's lock.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "account/key_slots.hpp"
#include "credits/amount.hpp"
#include "error.hpp"
#include "json/value.hpp"

namespace tovra::credits {

// The charge one credit-paid answer reported (amounts as the service wrote them).
struct Billing {
  std::string charged_micro;  // "0" for a replay
  std::optional<std::string> balance_micro;
  std::optional<std::string> ledger_id;
  bool replayed = false;
  bool operator==(const Billing&) const = default;
};

struct Charge {
  std::string kind;  // "stt", "tts", "decisions", ...
  std::optional<std::string> project;
  Billing billing;
};

// Where a credit-paid AI call goes: the service's AI base address and the account token.
struct CreditsEndpoint {
  std::string base_url;
  std::string token;
};

class Credits {
 public:
  struct Options {
    // Trust anchors in place of the system's (tests); verification stays on.
    std::optional<std::filesystem::path> ca_file;
    std::chrono::milliseconds timeout{10'000};
  };

  // The client of the signed-in account's token slot.
  static std::shared_ptr<Credits> create(std::string base_url, std::filesystem::path data_dir);
  static std::shared_ptr<Credits> create(std::string base_url, account::SharedTokenStore token_store,
                                         std::filesystem::path data_dir, Options options);

  // The base address without trailing "/".
  const std::string& base_url() const { return base_url_; }
  // <data>/credits: cache.json and refunds-pending.json.
  const std::filesystem::path& cache_dir() const { return folder_; }

  // The token slot's value trimmed; nothing when absent or blank.
  std::optional<std::string> account_token() const;

  // Fetches balance and recent charges, stores them, retries pending refunds,
  // and returns the stored view (without the fingerprint).
  Result<json::Value> sync();
  // The cached view of this account, however old; a sync only without one.
  Result<json::Value> balance();

  // A balance learned elsewhere; an unreadable text or a failed write changes nothing.
  void note_balance(std::string_view balance);
  // Notes the charge's balance and hands the charge to every charge listener.
  void record_charge(const Charge& charge);
  void on_charge(std::function<void(Charge)> listener);
  void on_refund(std::function<void(json::Value)> listener);

  Result<CreditsEndpoint> endpoint() const;
  // The built-in agent's credit provider record.
  Result<json::Value> provider() const;
  // The service's top-up page: same origin as the service, no credentials in it.
  Result<std::string> topup_link();

  // Refunds the task's charges; never fails: what could not be refunded (or
  // stored) shows in the result.
  json::Value refund(const std::string& task_id, const std::string& run_ref, const std::vector<std::string>& ledger_ids);
  // Retries the pending records of the token's account; finished ones go to the refund listeners.
  void retry_refunds(const std::string& token);

  // ---- the pieces, exposed for their tests ----
  static std::string fingerprint(std::string_view token);
  // The usable cached view of the token's account, without its fingerprint.
  static std::optional<json::Value> cached(const std::filesystem::path& folder, std::string_view token);
  Result<void> cache(json::Value view, const std::string& token);
  // The named file of the folder as JSON; null when missing, unreadable or not JSON.
  static json::Value read(const std::filesystem::path& folder, std::string_view name);
  Result<void> write(std::string_view name, const json::Value& value, const std::string& token);
  Result<json::Value> request(const std::string& token, std::string_view path, const std::optional<json::Value>& body,
                              std::string_view code);
  // The stored refund records of the token's account, in file order.
  std::vector<json::Value> pending(const std::string& token) const;
  // Runs one record against the service in batches of 50, updating it in place.
  json::Value perform_refund(const std::string& token, json::Value& record);

 private:
  Credits(std::string base_url, account::SharedTokenStore token_store, std::filesystem::path data_dir, Options options);
  Result<std::string> require_token() const;

  std::string base_url_;
  std::filesystem::path folder_;
  account::SharedTokenStore token_store_;
  Options options_;
  std::mutex sync_mutex_;
  std::mutex refund_mutex_;
  std::mutex charge_listeners_mutex_;
  std::vector<std::function<void(Charge)>> charge_listeners_;
  std::mutex refund_listeners_mutex_;
  std::vector<std::function<void(json::Value)>> refund_listeners_;
};

using SharedCredits = std::shared_ptr<Credits>;

// "<code>: credits request unavailable", the invalid kind.
AppError credits_error(std::string_view code);

}  // namespace tovra::credits
