#include "mcp/revision.hpp"

#include "mcp/routines.hpp"

namespace tovra::mcp {
namespace {

constexpr std::string_view kRevisionSql = "SELECT revision FROM projects WHERE id = ?1";

AppError ahead(int64_t expected, int64_t current) {
  const std::string c = std::to_string(current);
  return AppError::revision_conflict(
      "expected_revision " + std::to_string(expected) + " is AHEAD of the project's current revision " + c +
      ": a number above the current revision is never valid (Tovra raises it only when it saves a change to the "
      "project, so never guess the next number). Nothing was changed. Retry with expected_revision " + c);
}

AppError stale(int64_t expected, int64_t current) {
  const std::string c = std::to_string(current);
  return AppError::revision_conflict("project changed: stale expected_revision " + std::to_string(expected) +
                                     " (sent); current revision " + c +
                                     ". Re-read what changed, then retry with expected_revision " + c);
}

AppError required(std::string_view suffix, std::optional<int64_t> current) {
  std::string text = "expected_revision is required";
  text += suffix;
  if (current) {
    const std::string c = std::to_string(*current);
    text += "; current revision " + c + ": pass expected_revision " + c;
  } else {
    text += "; read the current revision with get_project_state(project_id, view=revision)";
  }
  return AppError::invalid(std::move(text));
}

}  // namespace

std::optional<int64_t> expected_revision(const json::Value& args) {
  if (!args.is_object()) return std::nullopt;
  auto found = args.find("expected_revision");
  if (found == args.end()) return std::nullopt;
  return json::as_i64(*found);
}

std::optional<int64_t> current_revision(db::Connection& project, std::string_view project_id) {
  auto st = project.prepare(kRevisionSql);
  if (!st || !st->bind(1, project_id)) return std::nullopt;
  auto has = st->step();
  if (!has || !*has) return std::nullopt;
  if (sqlite3_column_type(st->raw(), 0) != SQLITE_INTEGER) return std::nullopt;
  return st->int64(0);
}

Result<void> check_revision(db::Connection& project, std::string_view project_id, const json::Value& args) {
  const auto expected = expected_revision(args);
  if (!expected) return {};
  auto current = TRY(project.query_optional(kRevisionSql, [](db::Statement& s) { return s.int64(0); },
                                            std::string(project_id)));
  if (!current) return fail(AppError::not_found("project " + std::string(project_id)));
  if (*expected == *current) return {};
  if (*expected > *current) return fail(ahead(*expected, *current));
  return fail(stale(*expected, *current));
}

Result<void> revision_ahead(int64_t expected, int64_t current) {
  if (current >= expected) return {};
  return fail(ahead(expected, current));
}

Result<int64_t> require_revision(db::Connection& project, std::string_view project_id, const json::Value& args,
                                 std::string_view suffix) {
  if (const auto expected = expected_revision(args)) {
    TRY(check_revision(project, project_id, args));
    return *expected;
  }
  return fail(required(suffix, current_revision(project, project_id)));
}

AppError missing_revision_for(const McpState& state, const std::optional<std::string>& project_id,
                              std::string_view suffix) {
  if (project_id) {
    if (auto conn = project_conn(state, *project_id)) {
      if (auto current = current_revision(*conn, *project_id)) return required(suffix, current);
    }
  }
  return required(suffix, std::nullopt);
}

void announce(const McpState& state, std::string_view project_id, db::Connection& project) {
  const int64_t revision = current_revision(project, project_id).value_or(0);
  if (state.sink) state.sink->emit(events::kProjectChanged, events::project_changed(project_id, revision));
}

}  // namespace tovra::mcp
