#include "mcp/workflow/bodies.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "ids.hpp"
#include "mcp/workflow/activity.hpp"
#include "mcp/workflow/cancel.hpp"
#include "mcp/workflow/listings.hpp"
#include "mcp/workflow/status.hpp"
#include "mcp/workflow/submit.hpp"
#include "mcp/workflow/views.hpp"
#include "mcp/workflow/worker.hpp"
#include "path/contain.hpp"
#include "text/utf8.hpp"

namespace tovra::mcp::workflow {
namespace {

namespace fs = std::filesystem;

std::string trimmed(std::string s) {
  const auto first = s.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r\n\f\v");
  return s.substr(first, last - first + 1);
}

json::Value member(const json::Value& v, std::string_view key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? json::Value(nullptr) : *it;
}

// What two start requests are compared by: roots as a sorted set of canonical
// folders, the rest as given.
json::Value start_request_fingerprint(const json::Value& args) {
  json::Value roots = json::Value::array();
  const json::Value given = member(args, "allowed_roots");
  if (given.is_array()) {
    std::vector<std::string> texts;
    for (const auto& r : given) {
      if (!r.is_string()) {
        texts.push_back(text_of(r));
        continue;
      }
      const std::string raw = r.get<std::string>();
      if (auto c = path::canonicalize(raw)) {
        texts.push_back(c->string());
      } else {
        std::string cut = raw;
        while (!cut.empty() && (cut.back() == '/' || cut.back() == '\\')) cut.pop_back();
        texts.push_back(cut);
      }
    }
    std::sort(texts.begin(), texts.end());
    texts.erase(std::unique(texts.begin(), texts.end()), texts.end());
    for (auto& t : texts) roots.push_back(std::move(t));
  }
  json::Value f = json::Value::object();
  f["allowed_roots"] = std::move(roots);
  f["approval_policy"] = member(args, "approval_policy");
  const json::Value import = member(args, "allow_external_import");
  f["allow_external_import"] = import.is_boolean() ? import : json::Value(true);
  f["agent_id"] = member(args, "agent_id");
  const json::Value model = member(args, "model");
  f["model"] = model.is_string() ? json::Value(trimmed(model.get<std::string>())) : json::Value(nullptr);
  for (const char* k : {"_chat_id", "_task_id", "_tier", "_provider_mode"}) f[k] = member(args, k);
  return f;
}

// Numbers compare by kind: 5 and 5.0 are different requests.
bool same_value(const json::Value& a, const json::Value& b) { return text_of(a) == text_of(b); }

json::Value start_request_differences(const json::Value& stored, const json::Value& call) {
  const json::Value a = start_request_fingerprint(stored);
  const json::Value b = start_request_fingerprint(call);
  json::Value out = json::Value::array();
  for (const char* field : {"allowed_roots", "approval_policy", "allow_external_import", "agent_id", "model",
                            "_chat_id", "_task_id", "_tier", "_provider_mode"}) {
    if (same_value(a[field], b[field])) continue;
    out.push_back({{"field", field}, {"original", a[field]}, {"this_call", b[field]}});
  }
  return out;
}

std::string quoted(const std::string& s) { return text_of(json::Value(s)); }

AppError start_key_conflict(const Locked& lock, const std::string& key, const std::string& run_id,
                            const json::Value& differences) {
  std::string started = "at an unknown time";
  std::string status = "unknown";
  if (auto run = workflow::run(lock, run_id)) {
    if (auto s = text_member(*run, "status")) status = *s;
    std::optional<int64_t> at = run->contains("startedAt") ? json::as_i64((*run)["startedAt"]) : std::nullopt;
    if (at) {
      auto formatted = lock.conn().query_optional(
          "SELECT strftime('%Y-%m-%dT%H:%M:%SZ', ?1 / 1000, 'unixepoch')",
          [](db::Statement& s) { return s.text(0); }, *at);
      if (formatted && *formatted && !(**formatted).empty()) started = **formatted;
    }
  }
  std::string fields;
  for (const auto& d : differences) {
    if (!fields.empty()) fields += ", ";
    fields += d["field"].get<std::string>();
  }
  return AppError::invalid(
      "START_RUN_KEY_ALREADY_USED: idempotency_key " + quoted(key) + " was already used to start a different run " +
      "(run_id " + run_id + ", started " + started + ", status " + status + "). What differs: " + fields +
      "; details: " + text_of(differences) +
      ". An idempotency key identifies one start_run request forever. Resume that run with its run_id if it is "
      "yours, otherwise call start_run again with a new unique idempotency_key (for example one that includes a "
      "random suffix).");
}

std::string lower_ascii(std::string s) {
  for (auto& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return s;
}

}  // namespace

Result<fs::path> existing_path(const std::string& given, const std::string& label) {
  std::error_code ec;
  fs::path canonical = fs::canonical(fs::path(given), ec);
  if (!ec) return canonical;
  if (ec != std::errc::no_such_file_or_directory)
    return fail(AppError::invalid(fmt::format("PATH_UNREADABLE: {} \"{}\" could not be opened: {}", label, given,
                                              ec.message())));
  std::string message = fmt::format(
      "PATH_NOT_FOUND: {} \"{}\" does not exist on this machine. Send the folder path exactly as the user gave it — "
      "paths may contain spaces and Thai text, so do not cut at a space.",
      label, given);
  fs::path nearest = fs::path(given).parent_path();
  while (!nearest.empty()) {
    std::error_code e;
    if (fs::is_directory(nearest, e)) break;
    const fs::path up = nearest.parent_path();
    if (up == nearest) {
      nearest.clear();
      break;
    }
    nearest = up;
  }
  if (!nearest.empty()) {
    const std::string target = lower_ascii(fs::path(given).filename().string());
    std::vector<std::string> names;
    std::error_code e;
    for (fs::directory_iterator it(nearest, e), end; !e && it != end; it.increment(e)) {
      std::error_code de;
      if (!it->is_directory(de) || de) continue;
      std::string name = text::to_valid_utf8(it->path().filename().string());
      if (!name.empty() && name[0] != '.') names.push_back(std::move(name));
    }
    std::sort(names.begin(), names.end());
    std::stable_sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
      const bool a_first = lower_ascii(a).rfind(target, 0) == 0;
      const bool b_first = lower_ascii(b).rfind(target, 0) == 0;
      return a_first && !b_first;
    });
    if (names.size() > 8) names.resize(8);
    message += fmt::format(" Nearest existing folder: \"{}\"", text::to_valid_utf8(nearest.string()));
    if (!names.empty()) message += fmt::format(", which contains: [{}]", fmt::join(names, ", "));
    message += ".";
  }
  return fail(AppError::invalid(message));
}

namespace {

Result<json::Value> start_run(const Host& host, const json::Value& given) {
  json::Value args = given.is_object() ? given : json::Value::object();
  const bool chat = is_true(args, "_agent_session");
  args.erase("_agent_session");
  if (!chat && ((member(args, "agent_id") == json::Value("tovra")) ||
                (member(args, "approval_policy") == json::Value("in_app"))))
    return fail(AppError::invalid(
        "AGENT_ID_RESERVED: \"tovra\" is Tovra's built-in AI and cannot be claimed by an external client. Omit "
        "agent_id or use claude/codex, and use approval_policy manual or delegated."));

  std::string key;
  bool generated = false;
  if (auto k = text_member(args, "idempotency_key"); k && !trimmed(*k).empty()) {
    key = *k;
  } else {
    key = "auto-" + ids::uuid_v4();
    generated = true;
  }
  json::Value stored_request = args;
  stored_request.erase("idempotency_key");

  // A key already used: the same request gets its run back, another is refused.
  auto replay = TRY(locked(*host.control, [&](const Locked& l) -> Result<std::optional<json::Value>> {
    TRY(ensure_tables(l));
    struct Row {
      std::string request, run_id;
    };
    auto row = TRY(l.conn().query_optional("SELECT request,run_id FROM workflow_start_requests WHERE request_key=?1",
                                           [](db::Statement& s) { return Row{s.text(0), s.text(1)}; }, key));
    if (!row) return std::optional<json::Value>();
    auto parsed = parse(row->request);
    const json::Value before = parsed ? *parsed : json::Value(nullptr);
    const json::Value differences = start_request_differences(before, stored_request);
    if (!differences.empty()) return fail(start_key_conflict(l, key, row->run_id, differences));
    json::Value run = TRY(workflow::run(l, row->run_id));
    run["run_id"] = row->run_id;
    return std::optional(std::move(run));
  }));
  if (replay) return std::move(*replay);

  // Checks of the request, with no lock held.
  const json::Value roots_arg = member(args, "allowed_roots");
  if (!roots_arg.is_array()) return fail(AppError::invalid("allowed_roots required"));
  json::Value roots = json::Value::array();
  for (const auto& r : roots_arg) {
    if (!r.is_string()) return fail(AppError::invalid("root must be string"));
    const std::string raw = r.get<std::string>();
    auto resolved = TRY(existing_path(raw, "allowed_roots"));
    std::error_code ec;
    if (!fs::is_directory(resolved, ec) || resolved.parent_path() == resolved)
      return fail(AppError::invalid("supply a specific footage directory"));
    roots.push_back(resolved.string());
  }
  if (roots.empty()) return fail(AppError::invalid("at least one explicit root required"));
  const auto policy = text_member(args, "approval_policy");
  if (!policy) return fail(missing_arg("approval_policy"));
  if (*policy != "delegated" && *policy != "manual" && !(chat && *policy == "in_app"))
    return fail(AppError::invalid("invalid approval_policy"));
  if (args.contains("agent_id")) {
    const auto agent = text_member(args, "agent_id");
    if (!agent || !(*agent == "claude" || *agent == "codex" || (chat && *agent == "tovra")))
      return fail(AppError::invalid("agent_id must be claude or codex"));
  }
  std::optional<std::string> model;
  if (args.contains("model")) {
    const auto m = text_member(args, "model");
    const std::string t = m ? trimmed(*m) : std::string();
    const size_t chars = text::code_points(t).size();
    if (!m || chars < 1 || chars > 160)
      return fail(AppError::invalid("model must be a nonempty string up to 160 characters"));
    model = t;
  }

  const std::string run_id = ids::uuid_v4();
  const int64_t at = now();
  json::Value run = json::Value::object();
  run["id"] = run_id;
  run["projectId"] = nullptr;
  run["clipId"] = nullptr;
  run["stage"] = "setup";
  run["status"] = "running";
  run["operation"] = "start_run";
  run["revision"] = 0;
  run["allowedRoots"] = roots;
  run["approvalPolicy"] = *policy;
  run["startedAt"] = at;
  run["updatedAt"] = at;
  if (chat) {
    if (auto c = text_member(args, "_chat_id")) run["chatId"] = *c;
    if (auto t = text_member(args, "_tier")) run["tier"] = *t;
    if (auto p = text_member(args, "_provider_mode")) run["providerMode"] = *p;
  }
  const json::Value import = member(args, "allow_external_import");
  run["allowExternalImport"] = import.is_boolean() ? import : json::Value(true);
  if (auto agent = text_member(args, "agent_id")) run["agentId"] = *agent;
  if (model) run["model"] = *model;

  TRY(host.control->write([&](db::Connection& c) -> Result<void> {
    const Locked lock = LockAccess::make(c);
    TRY(ensure_tables(lock));
    TRY(c.execute("INSERT INTO workflow_runs VALUES (?1,?2)", run_id, text_of(run)));
    TRY(c.execute("INSERT INTO workflow_start_requests VALUES (?1,?2,?3)", key, text_of(stored_request), run_id));
    return {};
  }));
  TRY(activity(host, {run_id, "start_run", "setup", "running", std::nullopt, std::nullopt, std::nullopt}));
  json::Value reply = TRY(locked(*host.control, [&](const Locked& l) { return workflow::run(l, run_id); }));
  if (generated) reply["idempotency_key"] = key;
  reply["run_id"] = run_id;
  if (const json::Value notes = member(args, "_roots_notes"); notes.is_array()) reply["roots"] = notes;
  return reply;
}

Result<std::string> required_text(const json::Value& args, const std::string& key) {
  auto v = text_member(args, key);
  if (!v) return fail(missing_arg(key));
  return *v;
}

Result<json::Value> get_run(const Host& host, const json::Value& args) {
  const std::string run_id = TRY(required_text(args, "run_id"));
  json::Value run = TRY(locked(*host.control, [&](const Locked& l) { return workflow::run(l, run_id); }));
  run["run_id"] = run_id;
  return run;
}

Result<json::Value> list_activity(const Host& host, const json::Value& args) {
  const std::string run_id = TRY(required_text(args, "run_id"));
  return locked(*host.control, [&](const Locked& l) { return run_activity(l, run_id); });
}

// A wait in milliseconds: a non-negative integer, at most 50 s; anything else is no wait.
int64_t wait_of(const json::Value& args) {
  const json::Value w = member(args, "wait_ms");
  if (!w.is_number_integer() && !w.is_number_unsigned()) return 0;
  const auto v = json::as_i64(w);
  if (!v || *v < 0) return w.is_number_unsigned() ? 50000 : 0;
  return std::min<int64_t>(*v, 50000);
}

Result<json::Value> get_operation(const Host& host, const json::Value& args) {
  const std::string run_id = TRY(required_text(args, "run_id"));
  const std::string operation_id = TRY(required_text(args, "operation_id"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait_of(args));
  json::Value view;
  for (;;) {
    view = TRY(poll_operation(host, run_id, operation_id));
    const auto status = text_member(view, "status").value_or("");
    if ((status != "queued" && status != "running") || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!is_true(args, "detail")) view = compact_operation(view);
  return view;
}

Result<json::Value> cancel_operation_body(const Host& host, const json::Value& args) {
  const std::string run_id = TRY(required_text(args, "run_id"));
  const std::string target = TRY(required_text(args, "operation_id"));
  TRY(cancel_operation(host, run_id, target));
  json::Value out = json::Value::object();
  out["cancelled_operation_id"] = target;
  out["run_id"] = run_id;
  return out;
}

bool live(const json::Value& op) {
  const auto status = text_member(op, "status").value_or("");
  return (status == "queued" || status == "running") && !present(op, "stalledAt");
}

// Closes the run: asks every other live operation and the run's render jobs to
// stop, waits for them (a stalled one counts as stopped, at most the stall
// time), then marks the run cancelled.
Result<json::Value> cancel_run(const Host& host, const json::Value& args) {
  const std::string run_id = TRY(required_text(args, "run_id"));
  const std::string own = text_member(args, "_operation_id").value_or("");
  const std::optional<std::string> leave_out = own.empty() ? std::nullopt : std::optional(own);
  auto ops = TRY(run_operations(*host.control, run_id, leave_out));
  for (const auto& op : ops)
    if (live(op))
      if (auto id = text_member(op, "id")) TRY(cancel_operation(host, run_id, *id));
  const json::Value run_now = TRY(locked(*host.control, [&](const Locked& l) { return workflow::run(l, run_id); }));
  if (!is_true(run_now, "keepQueueJobs")) {
    auto jobs = TRY(locked(*host.control, [&](const Locked& l) { return cancellable_jobs_of(l, run_id); }));
    for (const auto& job : jobs) TRY(cancel_queue_job_inner(host, job.job_id));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStallMs);
  std::vector<std::string> still;
  for (;;) {
    still.clear();
    for (const auto& op : TRY(run_operations(*host.control, run_id, leave_out)))
      if (live(op)) still.push_back(text_member(op, "id").value_or("?"));
    if (still.empty() || std::chrono::steady_clock::now() >= deadline) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const int64_t ended = now();
  TRY(locked(*host.control, [&](const Locked& l) -> Result<void> {
    TRY(l.conn().execute(
        "UPDATE workflow_runs SET data=json_set(data,'$.status','cancelled','$.endedAt',json(?2),'$.updatedAt',"
        "json(?2)) WHERE id=?1",
        run_id, number_text(ended)));
    return {};
  }));
  json::Value out = json::Value::object();
  out["run_id"] = run_id;
  out["status"] = "cancelled";
  out["endedAt"] = ended;
  if (!still.empty()) {
    json::Value list = json::Value::array();
    for (auto& s : still) list.push_back(s);
    out["still_running"] = std::move(list);
  }
  return out;
}

}  // namespace

json::Value with_operation_id(json::Value reply) {
  if (reply.is_object() && !reply.contains("operation_id") && reply.contains("id") && reply["id"].is_string())
    reply["operation_id"] = reply["id"];
  return reply;
}

Result<json::Value> bind_chat_start(json::Value args, const ChatBinding& chat) {
  if (!args.is_object()) args = json::Value::object();
  std::vector<fs::path> granted;
  for (const auto& f : chat.granted_folders)
    if (auto c = path::canonicalize(f)) granted.push_back(*c);
  std::vector<std::string> requested;
  if (const json::Value r = member(args, "allowed_roots"); r.is_array())
    for (const auto& e : r)
      if (e.is_string())
        if (std::string t = trimmed(e.get<std::string>()); !t.empty()) requested.push_back(std::move(t));
  json::Value roots = json::Value::array();
  if (requested.empty()) {
    if (granted.empty())
      return fail(AppError::invalid(
          "ROOT_NOT_GRANTED: no folder was given in this chat yet. Ask the user with ask_user(type=pick_folder)."));
    std::string joined;
    for (const auto& g : granted) {
      roots.push_back(g.string());
      joined += (joined.empty() ? "" : ", ") + g.string();
    }
    args["_roots_notes"] = json::Value::array({"allowed_roots omitted: the chat's folders were used: " + joined});
  } else {
    for (const auto& root : requested) {
      auto c = path::canonicalize(root);
      const bool inside = c && std::any_of(granted.begin(), granted.end(),
                                           [&](const fs::path& g) { return path::is_within(*c, g); });
      if (!inside)
        return fail(AppError::invalid("ROOT_NOT_GRANTED: " + root +
                                      " was not given in this chat and no given folder is close to it. Ask the user "
                                      "with ask_user(type=pick_folder)."));
      if (roots.empty() || roots.back() != json::Value(root)) roots.push_back(root);
    }
  }
  args["allowed_roots"] = std::move(roots);
  args["agent_id"] = "tovra";
  args["approval_policy"] = "in_app";
  args["allow_external_import"] = true;
  args["model"] = chat.model;
  args["_chat_id"] = chat.chat_id;
  args["_agent_session"] = true;
  return args;
}

void register_run_bodies() {
  register_body("start_run", start_run);
  register_body("get_run", get_run);
  register_body("list_activity", list_activity);
  register_body("get_operation", get_operation);
  register_body("cancel_operation", cancel_operation_body);
  register_body("cancel_run", cancel_run);
}

}  // namespace tovra::mcp::workflow
