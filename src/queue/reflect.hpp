// Mirrors the start and outcome of each queue job into the project's own
// database (the clip's status and its per-kind render state rows), where the
// interface and agents read a clip's render progress, and then moves the project
// forward: revision, registry card, "project://changed". Its failures are only
// logged; the queue row in the control database keeps the job's truth.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "bundle/project_bundle.hpp"
#include "db/control_db.hpp"
#include "db/sqlite.hpp"
#include "events.hpp"

namespace tovra::queue {

inline constexpr const char* kLogTarget = "tovra::queue";

// How a job ended; its wire name is what the queue row and the clip's render
// state store.
enum class JobEnd { Completed, Failed, Canceled };

}  // namespace tovra::queue

namespace tovra::json {
template <class E>
struct EnumNames;
template <>
struct EnumNames<queue::JobEnd> {
  static constexpr std::array<std::string_view, 3> names{"completed", "failed", "canceled"};
};
}  // namespace tovra::json

namespace tovra::queue {

inline std::string_view wire_name(JobEnd end) { return json::EnumNames<JobEnd>::names[static_cast<size_t>(end)]; }

// A job's outcome as the project database mirrors it. The clip's own status
// follows from it: "done", "failed", or after a cancel what the clip shows
// without a render.
struct JobResult {
  JobEnd end = JobEnd::Completed;
  std::optional<std::string> output;
  std::optional<std::string> error_code;
  std::optional<std::string> error_message;
};

// Which render state row a job writes: "render" for a master render, else the
// job kind, followed by ":" and the variant when it has one (a side job).
struct StateKey {
  std::string key;
  bool master = true;
  bool operator==(const StateKey&) const = default;
};

// Reads a project's bundle back from its database (set by the application).
using BundleLoader = std::function<Result<bundle::ProjectBundle>(db::Connection&, const std::string& project_id)>;

class Reflector {
 public:
  Reflector(db::SharedControl control, events::SharedSink sink) : control_(std::move(control)), sink_(std::move(sink)) {}

  // Set before the worker starts; without one, publishing skips the card refresh.
  void set_bundle_loader(BundleLoader loader) { loader_ = std::move(loader); }

  void reflect_running(const std::string& job_id);
  void reflect_result(const std::string& job_id, const JobResult& result);
  StateKey state_key(const std::string& job_id);
  // Raises the project's revision, refreshes its registry card and announces the change.
  void publish(db::Connection& project, const std::string& project_id);

 private:
  db::SharedControl control_;
  events::SharedSink sink_;
  BundleLoader loader_;
};

}  // namespace tovra::queue
