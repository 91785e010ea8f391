// A project's control record: who may change the project now, read from the
// `project_control` table with the worked-out `working`, `agent` and `editing_clip_id`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "db/sqlite.hpp"
#include "error.hpp"

namespace tovra::project_control {

// Who may change a project now; stored and sent by its wire name.
enum class ControlState { Available, AiOwned, TakingOver, UserOwned };

// What holds an AI-owned project: a workflow run, an AI job or the render queue.
enum class OwnerKind { Run, Job, Queue };

}  // namespace tovra::project_control

namespace tovra::json {
template <class E>
struct EnumNames;
template <>
struct EnumNames<project_control::ControlState> {
  static constexpr std::array<std::string_view, 4> names{"available", "ai_owned", "taking_over", "user_owned"};
};
template <>
struct EnumNames<project_control::OwnerKind> {
  static constexpr std::array<std::string_view, 3> names{"run", "job", "queue"};
};
}  // namespace tovra::json

namespace tovra::project_control {

std::string_view wire_name(ControlState state);
std::optional<ControlState> control_state_named(std::string_view name);

struct Control {
  std::string project_id;
  ControlState state = ControlState::Available;
  std::optional<std::string> owner_id;
  std::optional<std::string> owner_kind;  // an OwnerKind's wire name, as stored
  int64_t generation = 0;
  std::optional<std::string> error;
  bool working = false;
  std::optional<std::string> agent;
  std::optional<std::string> editing_clip_id;

  nlohmann::ordered_json to_json() const;
};

nlohmann::ordered_json to_json(const std::vector<Control>& controls);

// The stored owner kind is exactly `kind`'s wire name.
bool owned_by(const Control& c, OwnerKind kind);

// The project's record; a project without a row reads as available at generation 0
// (no row is created).
Result<Control> get(db::Connection& conn, const std::string& project_id);
// Every record that has a row, in table order.
Result<std::vector<Control>> list(db::Connection& conn);

// Records (or, without a clip, forgets) the clip an AI tool call is editing in a project.
void set_editing(const std::string& project_id, std::optional<std::string> clip_id);
std::optional<std::string> editing(const std::string& project_id);

// Whether a run's data says it is still active at `now_ms`: status "running" or
// "queued" and an integer "updatedAt" less than 30 minutes old.
bool run_data_recent(const nlohmann::json& data, int64_t now_ms);

// The JSON integer `value` as a signed 64-bit number, when it is one (fractions do not count).
std::optional<int64_t> json_i64(const nlohmann::json& value);

// Whether the control database has a table of that name.
Result<bool> table_exists(db::Connection& conn, const char* name);

}  // namespace tovra::project_control
