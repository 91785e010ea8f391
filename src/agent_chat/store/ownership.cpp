#include "agent_chat/store/ownership.hpp"

namespace tovra::agent_chat::store {

Result<std::vector<json::Value>> ownership(db::Connection&) { return std::vector<json::Value>{}; }

}  // namespace tovra::agent_chat::store
