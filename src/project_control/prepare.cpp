#include "project_control/prepare.hpp"

#include <future>
#include <map>
#include <mutex>

#include "ids.hpp"
#include "json/write.hpp"
#include "project_control/claim.hpp"
#include "project_control/messages.hpp"
#include "project_control/record.hpp"
#include "project_control/stale.hpp"

namespace tovra::project_control {
namespace {

// The answer: nothing on success, else the interface's error text.
using Answer = std::optional<std::string>;

struct Preparations {
  std::mutex mu;
  std::map<std::string, std::promise<Answer>> waiting;
};

Preparations& preparations() {
  static Preparations* p = new Preparations();
  return *p;
}

void forget(const std::string& request_id) {
  auto& p = preparations();
  std::lock_guard lock(p.mu);
  p.waiting.erase(request_id);
}

}  // namespace

Result<nlohmann::json> controls_snapshot(db::Connection& conn) {
  TRY(reconcile_native(conn));
  auto controls = TRY(list(conn));
  nlohmann::json j;
  // A generic object: the records' keys go out in byte order, like the rest of
  // the snapshot.
  j["controls"] = nlohmann::json(to_json(controls));
  return j;
}

Preparation::Preparation(Preparation&& o) noexcept
    : host_(o.host_), request_id_(std::move(o.request_id_)), project_id_(std::move(o.project_id_)), ended_(o.ended_) {
  o.ended_ = true;
}

Preparation::~Preparation() { end(); }

void Preparation::end() {
  if (ended_) return;
  ended_ = true;
  forget(request_id_);
  std::optional<nlohmann::json> snapshot;
  auto built = host_->control.read([&](db::Connection& c) {
    return host_->snapshot ? host_->snapshot(c) : controls_snapshot(c);
  });
  if (built) snapshot = std::move(*built);
  // Emitted after the control lock is let go: the sink only enqueues, but nothing
  // reaches out of the back-end while that lock is held.
  if (snapshot) host_->events.emit(events::kWorkflowChanged, events::Payload(json::compact(*snapshot)));
  json::Writer prepared;
  prepared.begin_object();
  prepared.key("projectId");
  prepared.string(project_id_);
  prepared.key("requestId");
  prepared.string(request_id_);
  prepared.end_object();
  host_->events.emit(events::kProjectControlPrepared, events::Payload(prepared.take()));
}

Result<std::optional<Preparation>> prepare(const PrepareHost& host, const std::string& project_id,
                                           const std::string& owner_id) {
  db::lock_order::expect_none_held("waiting for the user interface to prepare a project");
  const bool already_owned = TRY(host.control.read([&](db::Connection& conn) -> Result<bool> {
    Control c = TRY(get(conn, project_id));
    if (c.state == ControlState::AiOwned && c.owner_id == owner_id) return true;
    TRY(admissible(conn, c));
    return false;
  }));
  if (already_owned) return std::nullopt;
  if (host.page_connected && !host.page_connected()) return std::nullopt;

  std::string request_id = ids::uuid_v4();
  std::future<Answer> answer;
  {
    auto& p = preparations();
    std::lock_guard lock(p.mu);
    answer = p.waiting[request_id].get_future();
  }
  Preparation preparation(host, request_id, project_id);
  json::Writer asked;
  asked.begin_object();
  asked.key("nativeInitiated");
  asked.boolean(owner_id == kNativeNewJob);
  asked.key("projectId");
  asked.string(project_id);
  asked.key("requestId");
  asked.string(request_id);
  asked.end_object();
  host.events.emit(events::kProjectControlPrepare, events::Payload(asked.take()));
  if (answer.wait_for(host.wait) != std::future_status::ready) return fail(AppError::invalid(messages::kUiNotReady));
  Answer got;
  try {
    got = answer.get();
  } catch (const std::future_error&) {
    return fail(AppError::invalid(messages::kUiNotReady));  // the channel closed unanswered
  }
  if (got) return fail(AppError::invalid(*got));
  return std::optional<Preparation>(std::move(preparation));
}

void project_control_ready(const std::string& request_id, std::optional<std::string> error) {
  std::promise<Answer> reply;
  {
    auto& p = preparations();
    std::lock_guard lock(p.mu);
    auto it = p.waiting.find(request_id);
    if (it == p.waiting.end()) return;
    reply = std::move(it->second);
    p.waiting.erase(it);
  }
  reply.set_value(std::move(error));
}

}  // namespace tovra::project_control
