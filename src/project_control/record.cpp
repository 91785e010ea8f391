#include "project_control/record.hpp"

#include <limits>
#include <map>
#include <mutex>

#include "db/chat_status.hpp"
#include "json/enum_names.hpp"
#include "json/source.hpp"
#include "models/json_fields.hpp"
#include "project_control/claim.hpp"
#include "project_control/clock.hpp"

namespace tovra::project_control {
namespace {

constexpr int64_t kActiveWindowMs = 1'800'000;

struct EditingMap {
  std::mutex mu;
  std::map<std::string, std::string> clips;
};

EditingMap& editing_map() {
  static EditingMap* m = new EditingMap();
  return *m;
}

// Run data read as JSON; a missing row or text that is not JSON reads as null.
Result<nlohmann::json> run_data(db::Connection& conn, const std::string& run_id) {
  auto row = TRY(conn.query_optional("SELECT data FROM workflow_runs WHERE id=?1",
                                     [](db::Statement& s) { return s.opt_text(0); }, run_id));
  if (!row || !*row) return nlohmann::json(nullptr);
  auto parsed = json::parse(**row);
  if (!parsed) return nlohmann::json(nullptr);
  return std::move(*parsed);
}

std::optional<std::string> chat_status(db::Connection& conn, const std::string& chat_id) {
  auto row = conn.query_optional("SELECT status FROM agent_chats WHERE id=?1",
                                 [](db::Statement& s) { return s.opt_text(0); }, chat_id);
  if (!row || !*row) return std::nullopt;
  return **row;
}

Result<void> work_out_activity(db::Connection& conn, Control& c) {
  c.working = false;
  if (c.state == ControlState::TakingOver) {
    c.working = true;
    return {};
  }
  if (c.state != ControlState::AiOwned) return {};
  if (!c.owner_id || !owned_by(c, OwnerKind::Run)) {
    c.working = true;
    return {};
  }
  if (!TRY(table_exists(conn, "workflow_runs"))) {
    c.working = true;
    return {};
  }
  nlohmann::json data = TRY(run_data(conn, *c.owner_id));
  if (data.is_object() && data.contains("agentId") && data["agentId"].is_string())
    c.agent = data["agentId"].get<std::string>();
  if (TRY(run_has_operations(conn, *c.owner_id))) {
    c.working = true;
    return {};
  }
  if (data.is_object() && data.contains("chatId") && data["chatId"].is_string()) {
    if (auto status = chat_status(conn, data["chatId"].get<std::string>())) {
      c.working = db::chat_at_work(*status);
      return {};
    }
  }
  c.working = run_data_recent(data, clock_now());
  return {};
}

}  // namespace

bool owned_by(const Control& c, OwnerKind kind) {
  return c.owner_kind && json::enum_named<OwnerKind>(*c.owner_kind) == kind;
}

std::string_view wire_name(ControlState state) {
  return json::EnumNames<ControlState>::names[static_cast<size_t>(state)];
}

std::optional<ControlState> control_state_named(std::string_view name) {
  const auto& names = json::EnumNames<ControlState>::names;
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<ControlState>(i);
  return std::nullopt;
}

nlohmann::ordered_json Control::to_json() const {
  nlohmann::ordered_json j;
  j["projectId"] = project_id;
  j["state"] = std::string(wire_name(state));
  j["ownerId"] = models::optional_value(owner_id);
  j["ownerKind"] = models::optional_value(owner_kind);
  j["generation"] = generation;
  j["error"] = models::optional_value(error);
  j["working"] = working;
  j["agent"] = models::optional_value(agent);
  if (editing_clip_id) j["editingClipId"] = *editing_clip_id;
  return j;
}

nlohmann::ordered_json to_json(const std::vector<Control>& controls) {
  nlohmann::ordered_json arr = nlohmann::ordered_json::array();
  for (const auto& c : controls) arr.push_back(c.to_json());
  return arr;
}

std::optional<int64_t> json_i64(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    auto u = value.get<uint64_t>();
    if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return std::nullopt;
    return static_cast<int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  return std::nullopt;
}

bool run_data_recent(const nlohmann::json& data, int64_t now_ms) {
  if (!data.is_object()) return false;
  auto status = data.find("status");
  if (status == data.end() || !status->is_string()) return false;
  const auto& s = status->get_ref<const std::string&>();
  if (s != "running" && s != "queued") return false;
  auto updated = data.find("updatedAt");
  if (updated == data.end()) return false;
  auto t = json_i64(*updated);
  if (!t) return false;
  // Saturating difference: a far-future or far-past stamp must not overflow.
  int64_t age;
  if (__builtin_sub_overflow(now_ms, *t, &age)) return false;
  return age < kActiveWindowMs;
}

Result<bool> table_exists(db::Connection& conn, const char* name) {
  return conn.query_row("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1)",
                        [](db::Statement& s) { return s.int64(0) != 0; }, name);
}

Result<Control> get(db::Connection& conn, const std::string& project_id) {
  std::string stored_state;
  auto row = TRY(conn.query_optional(
      "SELECT project_id,state,owner_id,owner_kind,generation,error FROM project_control WHERE project_id=?1",
      [&](db::Statement& s) {
        Control c;
        c.project_id = s.text(0);
        stored_state = s.text(1);
        c.owner_id = s.opt_text(2);
        c.owner_kind = s.opt_text(3);
        c.generation = s.int64(4);
        c.error = s.opt_text(5);
        return c;
      },
      project_id));
  Control c;
  if (row) {
    c = std::move(*row);
    auto state = control_state_named(stored_state);
    if (!state) return fail(AppError::db("unknown project control state " + tovra::quoted(stored_state), 0));
    c.state = *state;
  } else {
    c.project_id = project_id;
    c.state = ControlState::Available;
  }
  c.editing_clip_id = editing(project_id);
  TRY(work_out_activity(conn, c));
  return c;
}

Result<std::vector<Control>> list(db::Connection& conn) {
  auto ids = TRY(conn.query_all("SELECT project_id FROM project_control", [](db::Statement& s) { return s.text(0); }));
  std::vector<Control> out;
  out.reserve(ids.size());
  for (const auto& id : ids) out.push_back(TRY(get(conn, id)));
  return out;
}

void set_editing(const std::string& project_id, std::optional<std::string> clip_id) {
  auto& m = editing_map();
  std::lock_guard lock(m.mu);
  if (clip_id)
    m.clips[project_id] = std::move(*clip_id);
  else
    m.clips.erase(project_id);
}

std::optional<std::string> editing(const std::string& project_id) {
  auto& m = editing_map();
  std::lock_guard lock(m.mu);
  auto it = m.clips.find(project_id);
  if (it == m.clips.end()) return std::nullopt;
  return it->second;
}

}  // namespace tovra::project_control
