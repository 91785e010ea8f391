#include "mcp/media/remember_master.hpp"

namespace tovra::mcp::media {

Result<void> remember_master(db::Connection&, const std::string&, const std::string&, const std::string&) {
  return {};
}

}  // namespace tovra::mcp::media
