#include "mcp/workflow_run.hpp"

#include <string>

namespace tovra::mcp::workflow {

Result<json::Value> run(db::Connection&, std::string_view run_id) {
  return fail(AppError::not_found("workflow run " + std::string(run_id)));
}

}  // namespace tovra::mcp::workflow
