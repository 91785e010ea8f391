// Refunds of an agent's charges: a pending record is stored before the first
// attempt and kept until every ledger identifier has had an answer, so a
// refund survives a service outage or a quit and is retried at every sync.
#include <set>

#include "credits/credits.hpp"
#include "credits/lock_order.hpp"
#include "log.hpp"

namespace tovra::credits {
namespace {

constexpr log::Target kLogTarget = "tovra::credits";
constexpr const char* kPendingFile = "refunds-pending.json";
constexpr size_t kBatch = 50;

json::Value array_member(const json::Value& v, const char* key) {
  if (v.is_object()) {
    auto it = v.find(key);
    if (it != v.end() && it->is_array()) return *it;
  }
  return json::Value::array();
}

const std::string* text_member(const json::Value& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  if (it == v.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

json::Value member_or_null(const json::Value& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? json::Value(nullptr) : *it;
}

// Sums of many 64-bit amounts need more than 64 bits to stay exact.
__extension__ typedef unsigned __int128 Wide;

std::string decimal(Wide v) {
  if (v == 0) return "0";
  std::string out;
  while (v > 0) {
    out.insert(out.begin(), static_cast<char>('0' + static_cast<int>(v % 10)));
    v /= 10;
  }
  return out;
}

std::string joined(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) out += (out.empty() ? "" : ", ") + tovra::quoted(id);
  return out;
}

}  // namespace

std::vector<json::Value> Credits::pending(const std::string& token) const {
  std::vector<json::Value> out;
  json::Value all = read(folder_, kPendingFile);
  if (!all.is_array()) return out;
  const std::string fp = fingerprint(token);
  for (const auto& record : all) {
    const std::string* owner = text_member(record, "token_fingerprint");
    if (owner && *owner == fp) out.push_back(record);
  }
  return out;
}

json::Value Credits::perform_refund(const std::string& token, json::Value& record) {
  std::vector<std::string> ids;
  for (const auto& id : array_member(record, "ledger_ids"))
    if (id.is_string()) ids.push_back(id.get<std::string>());
  json::Value refunded = array_member(record, "refunded");
  json::Value skipped = array_member(record, "skipped");
  json::Value already = array_member(record, "already_refunded");
  const std::set<std::string> all_ids(ids.begin(), ids.end());
  std::vector<std::string> failed;
  std::vector<std::string> unanswered;
  std::optional<std::string> last_balance;

  auto holds_text = [](const json::Value& list, const std::string& text) {
    for (const auto& v : list)
      if (v.is_string() && v.get_ref<const std::string&>() == text) return true;
    return false;
  };
  auto refunded_holds = [&](const std::string& id) {
    for (const auto& r : refunded)
      if (const std::string* l = text_member(r, "ledger_id"); l && *l == id) return true;
    return false;
  };

  for (size_t from = 0; from < ids.size(); from += kBatch) {
    const std::vector<std::string> batch(ids.begin() + static_cast<std::ptrdiff_t>(from),
                                         ids.begin() + static_cast<std::ptrdiff_t>(std::min(ids.size(), from + kBatch)));
    const std::set<std::string> in_batch(batch.begin(), batch.end());
    json::Value body = {{"ledgerIds", batch}, {"reason", "loop_guard"}, {"runRef", member_or_null(record, "run_ref")}};
    auto answer = request(token, "/api/credits/refunds", body, "CREDITS_UNREADABLE");
    if (!answer || !answer->contains("refunded") || !(*answer)["refunded"].is_array() ||
        !answer->contains("skipped") || !(*answer)["skipped"].is_array()) {
      failed.insert(failed.end(), batch.begin(), batch.end());
      continue;
    }
    std::set<std::string> answered;
    for (const auto& r : (*answer)["refunded"]) {
      const std::string* id = text_member(r, "ledgerId");
      const std::string* amount = text_member(r, "micro");
      if (!id || !in_batch.count(*id) || !amount || !micro(*amount)) continue;
      answered.insert(*id);
      if (!refunded_holds(*id)) refunded.push_back({{"ledger_id", *id}, {"micro", *amount}});
    }
    for (const auto& s : (*answer)["skipped"]) {
      const std::string* id = text_member(s, "ledgerId");
      const std::string* reason = text_member(s, "reason");
      if (id) answered.insert(*id);
      if (reason && *reason == "ALREADY_REFUNDED" && id && all_ids.count(*id)) {
        if (!holds_text(already, *id)) already.push_back(*id);
      } else {
        skipped.push_back({{"ledger_id", member_or_null(s, "ledgerId")}, {"reason", member_or_null(s, "reason")}});
      }
    }
    // An identifier the answer did not settle (not mentioned, or refunded with
    // an unreadable amount) is not given up: it waits for the next attempt.
    for (const auto& id : batch)
      if (!answered.count(id)) unanswered.push_back(id);
    if (answer->contains("balance"))
      if (const std::string* b = text_member((*answer)["balance"], "micro"); b && micro(*b)) {
        note_balance(*b);
        last_balance = *b;
      }
  }
  if (!unanswered.empty()) {
    log::warn(kLogTarget, "refund of task " + tovra::quoted(text_member(record, "task_id") ? *text_member(record, "task_id") : "") +
                              ": the service did not settle " + joined(unanswered) + "; kept for the next sync");
    failed.insert(failed.end(), unanswered.begin(), unanswered.end());
  }

  record["ledger_ids"] = failed;
  record["refunded"] = refunded;
  record["skipped"] = skipped;
  record["already_refunded"] = already;

  Wide sum = 0;
  for (const auto& r : refunded)
    if (const std::string* m = text_member(r, "micro"))
      if (auto v = micro(*m)) sum += static_cast<Wide>(*v);
  json::Value result = json::Value::object();
  result["task_id"] = member_or_null(record, "task_id");
  result["refunded_micro"] = decimal(sum);
  result["refunded"] = refunded;
  result["already_refunded"] = already;
  result["skipped"] = skipped;
  result["pending"] = !failed.empty();
  if (last_balance) result["balance_micro"] = *last_balance;
  return result;
}

json::Value Credits::refund(const std::string& task_id, const std::string& run_ref,
                            const std::vector<std::string>& ledger_ids) {
  auto token = account_token();
  if (!token) {
    return json::Value{{"task_id", task_id},
                       {"refunded_micro", "0"},
                       {"refunded", json::Value::array()},
                       {"skipped", json::Value::array()},
                       {"pending", true}};
  }
  expect_no_sync_lock("refund");
  std::lock_guard lock(refund_mutex_);
  std::vector<std::string> cleaned;
  std::set<std::string> seen;
  for (const auto& id : ledger_ids)
    if (!id.empty() && seen.insert(id).second) cleaned.push_back(id);

  std::vector<json::Value> records = pending(*token);
  json::Value record = {{"task_id", task_id},
                        {"run_ref", run_ref},
                        {"ledger_ids", cleaned},
                        {"token_fingerprint", fingerprint(*token)}};
  records.push_back(record);
  (void)write(kPendingFile, json::Value(records), *token);

  json::Value result = perform_refund(*token, record);
  records.pop_back();
  const bool still_pending = result["pending"].get<bool>();
  if (still_pending) records.push_back(record);
  auto stored = write(kPendingFile, json::Value(records), *token);
  if (still_pending && !stored) {
    // Pending means "will be retried": only true when the record is on disk.
    result["pending"] = false;
    std::vector<std::string> left;
    for (const auto& id : record["ledger_ids"])
      if (id.is_string()) left.push_back(id.get<std::string>());
    log::error(kLogTarget, "refund of task " + tovra::quoted(task_id) + " could not be stored; not retried: " +
                               joined(left));
  }
  return result;
}

void Credits::retry_refunds(const std::string& token) {
  std::vector<json::Value> finished;
  {
    expect_no_sync_lock("retrying refunds");
    std::lock_guard lock(refund_mutex_);
    std::vector<json::Value> kept;
    for (auto& record : pending(token)) {
      json::Value result = perform_refund(token, record);
      if (result["pending"].get<bool>()) kept.push_back(std::move(record));
      else finished.push_back(std::move(result));
    }
    if (!write(kPendingFile, json::Value(kept), token)) return;
  }
  for (const auto& result : finished) {
    std::lock_guard lock(refund_listeners_mutex_);
    for (const auto& listener : refund_listeners_) {
      try {
        listener(result);
      } catch (...) {
        log::warn(kLogTarget, "a refund listener failed");
      }
    }
  }
}

}  // namespace tovra::credits
