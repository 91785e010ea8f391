#include "agent_chat/store/chat_binding.hpp"

#include "json/source.hpp"

namespace tovra::agent_chat::store {

Result<bool> tables_present(db::Connection& control, const std::vector<std::string_view>& tables) {
  for (std::string_view table : tables) {
    const bool present = TRY(control.query_row(
        "SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1)",
        [](db::Statement& s) { return s.int64(0) != 0; }, std::string(table)));
    if (!present) return false;
  }
  return true;
}

Result<bool> run_owns_project(db::Connection& control, std::string_view project_id, std::string_view run_id) {
  auto row = TRY(control.query_optional(
      "SELECT 1 FROM project_control WHERE project_id=?1 AND state='ai_owned' AND owner_kind='run' AND owner_id=?2",
      [](db::Statement& s) { return s.int64(0); }, std::string(project_id), std::string(run_id)));
  return row.has_value();
}

Result<BindOutcome> bind_global_chat(db::Connection&, std::string_view, std::string_view) {
  return BindOutcome{NothingToDo{}};
}

Result<ChatRoots> roots(db::Connection& control, std::string_view chat_id) {
  auto row = TRY(control.query_optional("SELECT project_id,granted_roots FROM agent_chats WHERE id=?1",
                                        [](db::Statement& s) { return std::pair(s.opt_text(0), s.text(1)); },
                                        std::string(chat_id)));
  if (!row) return fail(AppError::not_found("chat " + std::string(chat_id)));
  ChatRoots out;
  out.project_id = row->first;
  auto granted = json::parse(row->second);
  if (granted && granted->is_array())
    for (const auto& folder : *granted)
      if (folder.is_string()) out.granted_folders.emplace_back(folder.get<std::string>());
  return out;
}

}  // namespace tovra::agent_chat::store
