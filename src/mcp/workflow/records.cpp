#include "mcp/workflow/records.hpp"

#include <cmath>
#include <mutex>
#include <utility>

#include "db/workflow_tables.hpp"
#include "hash/sha256.hpp"
#include "json/number.hpp"
#include "json/source.hpp"
#include "json/write.hpp"
#include "mcp/workflow/views.hpp"
#include "time.hpp"

namespace tovra::mcp::workflow {
namespace {

std::mutex ownership_mu;
OwnershipReader& ownership_reader() {
  static OwnershipReader reader;
  return reader;
}

}  // namespace

int64_t now() { return tovra::now_ms(); }

Result<json::Value> parse(std::string_view text) {
  auto v = json::parse(text);
  if (!v) return fail(v.error().to_app_error());
  return std::move(*v);
}

std::string text_of(const json::Value& v) { return json::compact(v); }

std::string number_text(int64_t v) { return std::to_string(v); }
std::string number_text(double v) { return std::isfinite(v) ? json::float_text(v) : std::string("null"); }

std::optional<std::string> text_member(const json::Value& v, std::string_view key) {
  if (!v.is_object()) return std::nullopt;
  auto it = v.find(key);
  if (it == v.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

bool present(const json::Value& v, std::string_view key) {
  if (!v.is_object()) return false;
  auto it = v.find(key);
  return it != v.end() && !it->is_null();
}

bool is_true(const json::Value& v, std::string_view key) {
  if (!v.is_object()) return false;
  auto it = v.find(key);
  return it != v.end() && it->is_boolean() && it->get<bool>();
}

Result<db::Connection> open_project_readonly(const std::string& path) {
  auto conn = TRY(db::Connection::open_readonly(path));
  TRY(conn.exec("PRAGMA busy_timeout = 5000"));
  return conn;
}

Result<void> ensure_tables(const Locked& lock) { return lock.conn().exec(db::workflow_tables::kBatch); }

Result<json::Value> run(const Locked& lock, std::string_view run_id) {
  TRY(ensure_tables(lock));
  auto row = TRY(lock.conn().query_optional("SELECT data FROM workflow_runs WHERE id=?1",
                                            [](db::Statement& s) { return s.text(0); }, run_id));
  if (!row)
    return fail(AppError::not_found("workflow run run_id=" + std::string(run_id) +
                                    " (no such run on this machine; start_run returns a run_id, get_run reads one)"));
  return parse(*row);
}

void set_ownership_reader(OwnershipReader reader) {
  std::lock_guard g(ownership_mu);
  ownership_reader() = std::move(reader);
}

void emit(const Host& host) {
  if (!host.control) return;
  OwnershipReader reader;
  {
    std::lock_guard g(ownership_mu);
    reader = ownership_reader();
  }
  // The ownership events are read under the lock and sent after it is let go,
  // so a slow interface never holds up the control database.
  std::vector<json::Value> ownership;
  if (reader) {
    auto read = locked(*host.control, [&](const Locked& l) { return reader(l); });
    if (!read)
      log::error(kLogTarget, "chat ownership: " + read.error().display());
    else
      ownership = std::move(*read);
  }
  if (host.sink)
    for (const auto& event : ownership) host.sink->emit(events::kAgentChatEvent, events::Payload(text_of(event)));
  auto snap = locked(*host.control, [](const Locked& l) { return snapshot(l); });
  if (snap && host.sink) host.sink->emit(events::kWorkflowChanged, events::Payload(text_of(*snap)));
}

const char* stage(std::string_view tool) {
  static constexpr std::pair<std::string_view, const char*> exact[] = {
      {"finish_run", "export"},          {"start_analysis", "analysis"},      {"check_contact_sheet", "analysis"},
      {"select_concepts", "concepts"},   {"review_storyboard", "storyboard"}, {"create_clip_revision", "storyboard"},
      {"decide_scene_revision", "storyboard"}, {"enqueue_render", "render"}, {"import_external_clip", "render"},
      {"dub_separation", "audio"}};
  for (const auto& [name, label] : exact)
    if (tool == name) return label;
  if (tool.find("subtitle") != std::string_view::npos) return "subtitles";
  if (tool.find("audio") != std::string_view::npos) return "audio";
  if (tool.find("voice") != std::string_view::npos) return "audio";
  if (tool.find("export") != std::string_view::npos) return "export";
  return "setup";
}

std::string digest(const json::Value& v) { return hash::sha256_hex(text_of(v)).substr(0, 16); }

namespace {

std::optional<std::string> element_id(const json::Value& e) {
  if (auto id = text_member(e, "job_id")) return id;
  return text_member(e, "jobId");
}

std::vector<std::string> ids_of_array(const json::Value& array) {
  std::vector<std::string> out;
  for (const auto& e : array)
    if (auto id = element_id(e)) out.push_back(*id);
  return out;
}

}  // namespace

std::vector<std::string> output_job_ids(const json::Value& output) {
  if (auto id = text_member(output, "job_id")) return {*id};
  if (auto id = text_member(output, "jobId")) return {*id};
  if (output.is_array()) return ids_of_array(output);
  if (output.is_object()) {
    auto it = output.find("jobs");
    if (it != output.end() && it->is_array()) return ids_of_array(*it);
  }
  return {};
}

}  // namespace tovra::mcp::workflow
