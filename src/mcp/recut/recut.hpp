// The chat recut mode's pieces that the tool-call chain uses: its switch, and
// the way notes are written into a reply.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/value.hpp"

namespace tovra::mcp::recut {

// TOVRA_RECUT_V2, trimmed, exactly "1"; read once per process.
bool enabled();
// The rule of `enabled` on one value (unset: off).
bool enabled_from(const std::optional<std::string>& value);

// Writes `notes` under `key`: into the reply's `structuredContent` object (its
// text rendered again), or into the JSON object of the first text item of a
// reply that has not failed; otherwise one more text item "key: a; b" is
// appended to `content`. An empty list changes nothing.
// `render` writes a value as the reply's text (compact JSON when not given).
using Render = std::function<std::string(std::string_view tool, const json::Value& value)>;
void note(std::string_view tool, json::Value& reply, std::string_view key, const std::vector<std::string>& notes,
          const Render& render = {});

}  // namespace tovra::mcp::recut

namespace tovra::mcp::recut {

// Adjusts, in place, the definitions of the edit tools that the chat's recut
// mode handles. No tool of that mode is offered yet, so nothing changes.
void advertise(json::Value& toolset);

}  // namespace tovra::mcp::recut
