// The prepare handshake: before an AI takes a project from the user, the back-end
// asks the user interface ("project-control://prepare") to save its unsaved drafts
// and waits up to 12 seconds for `project_control_ready`. Every request announced
// is followed by exactly one "project-control://prepared" with the same request id,
// on success and on every failure. It runs before the project's gate is taken and
// holds no lock while it waits.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "error.hpp"
#include "db/control_db.hpp"
#include "events.hpp"

namespace tovra::project_control {

// The owner id used when the user starts an AI job that does not exist yet.
inline constexpr const char* kNativeNewJob = "native-new-job";

// What the handshake needs of the running application. It must outlive every
// Preparation made with it.
struct PrepareHost {
  db::ControlDb& control;
  events::Sink& events;
  // Whether a page of the user interface is connected; empty: taken as connected.
  // With none connected there can be no unsaved drafts, so nothing is asked.
  std::function<bool()> page_connected;
  // The "workflow://changed" payload; empty: `controls_snapshot`.
  std::function<Result<nlohmann::json>(db::Connection&)> snapshot;
  std::chrono::milliseconds wait{12000};
};

// Reconciles stale holds, then answers {"controls": [...]}: the least snapshot the
// user interface needs to show the new holder.
Result<nlohmann::json> controls_snapshot(db::Connection& conn);

// A successful handshake. Ending it (explicitly or when it goes away) forgets the
// request and announces the end with a fresh snapshot and "project-control://prepared".
// It locks the control database while ending: end it after letting that lock go.
class Preparation {
 public:
  Preparation(Preparation&& o) noexcept;
  Preparation(const Preparation&) = delete;
  Preparation& operator=(const Preparation&) = delete;
  Preparation& operator=(Preparation&&) = delete;
  ~Preparation();
  void end();
  const std::string& request_id() const { return request_id_; }
  const std::string& project_id() const { return project_id_; }

 private:
  friend Result<std::optional<Preparation>> prepare(const PrepareHost&, const std::string&, const std::string&);
  Preparation(const PrepareHost& host, std::string request_id, std::string project_id)
      : host_(&host), request_id_(std::move(request_id)), project_id_(std::move(project_id)) {}
  const PrepareHost* host_;
  std::string request_id_;
  std::string project_id_;
  bool ended_ = false;
};

// Nothing to do (the owner already holds the project, or no page is connected),
// a Preparation, or the failure. Blocks for up to `host.wait`.
Result<std::optional<Preparation>> prepare(const PrepareHost& host, const std::string& project_id,
                                           const std::string& owner_id);

// The user interface's answer to a request; an answer for a request that is not
// waiting is ignored.
void project_control_ready(const std::string& request_id, std::optional<std::string> error);

}  // namespace tovra::project_control
