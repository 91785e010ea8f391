#include "mcp/guards/user_cancel.hpp"

namespace tovra::mcp::user_cancel {

void annotate(json::Value& view) {
  if (!view.is_object()) return;
  auto error = view.find("error");
  const bool marker = error != view.end() && error->is_string() &&
                      error->get<std::string>().find("RENDER_CANCELLED_BY_USER") != std::string::npos;
  auto user = view.find("userCancelled");
  const bool by_user = user != view.end() && user->is_boolean() && user->get<bool>();
  auto status = view.find("status");
  const std::string st = status != view.end() && status->is_string() ? status->get<std::string>() : "";
  if (!marker && !(by_user && (st == "failed" || st == "stalled" || st == "cancelled"))) return;
  view["status"] = "cancelled";
  view["cancelled_by"] = "user";
  if (!marker) view["error"] = kCancelledError;
  view["next"] = kCancelledNext;
  view["retryable"] = false;
  auto output = view.find("output");
  if (output == view.end())
    view["output"] = nullptr;
  else if (output->is_object())
    output->erase("next");
}

}  // namespace tovra::mcp::user_cancel
