#include "mcp/user_cancel/render_gate.hpp"

namespace tovra::mcp::user_cancel {

Result<void> render_gate(db::Connection& control, const std::string& project_id) {
  auto blocked = TRY(control.query_optional(
      "SELECT 1 FROM render_user_cancel_blocks WHERE project_id = ?1", [](db::Statement&) { return true; },
      project_id));
  if (!blocked) return {};
  return fail(AppError::invalid(
      "RENDER_CANCELLED_BY_USER: the user cancelled this project's render in Tovra. Do not render (enqueue_render or "
      "an export that re-cuts) until the user writes or answers in chat. Tell them the render is stopped and ask what "
      "to do next."));
}

}  // namespace tovra::mcp::user_cancel
