// The two skill tools over the library folder: the bundled files that the
// manifest lists, and the rules held in the program.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "json/value.hpp"

namespace tovra::mcp::skills {

// Who calls: the application's own agents (with an agent session) or an
// outside client (without one).
enum class Caller { InApp, External };

// The library folder's name inside the application's resource folder.
inline constexpr std::string_view kLibraryFolder = "agent-skills";
// The largest file delivered as text.
inline constexpr std::uintmax_t kMaxFileBytes = 524288;

// The library folder, or why it cannot be named.
using Root = std::expected<std::filesystem::path, std::string>;

// The two tool definitions: list_tovra_skills, read_tovra_skill.
json::Value definitions();

// Runs list_tovra_skills (for that name) or read_tovra_skill (any other name)
// against the library at `root`, and returns the finished tool result.
json::Value call_in(const Root& root, std::string_view name, const json::Value& args, Caller caller);

}  // namespace tovra::mcp::skills
