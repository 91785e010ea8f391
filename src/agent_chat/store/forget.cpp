#include "agent_chat/store/forget.hpp"

namespace tovra::agent_chat::store {

Result<void> forget_project(db::Connection&, const std::filesystem::path&, const std::string&) { return {}; }

}  // namespace tovra::agent_chat::store
