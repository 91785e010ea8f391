#include "mcp/skills/tools.hpp"

#include <nlohmann/json.hpp>

namespace tovra::mcp::skills {
namespace {

using dispatch::Arm;
using dispatch::Call;
using dispatch::Place;
using dispatch::Section;

json::Value answer(Call& c) {
  return call(c.state, c.name, c.args, c.session ? Caller::InApp : Caller::External);
}

}  // namespace

Root root(const McpState& state) {
  if (!state.app) return std::unexpected("Native app resources unavailable");
  if (state.app->resource_dir.empty()) return std::unexpected("resource folder unavailable");
  return state.app->resource_dir / kLibraryFolder;
}

json::Value call(const McpState& state, std::string_view name, const json::Value& args, Caller caller) {
  return call_in(root(state), name, args, caller);
}

void register_tools(dispatch::Registry& registry) {
  registry.add_definition(Place{Section::Ordinary, 5, 0}, [] { return definitions()[0]; });
  registry.add_definition(Place{Section::Ordinary, 5, 1}, [] { return definitions()[1]; });
  // A motion helper that did not ask gets the index, not every rule: the
  // dispatcher fills include_instructions before these rows run.
  registry.add_row({.number = 44, .names = {"read_tovra_skill"}, .arm = Arm::Pass, .result = answer});
  registry.add_row({.number = 47, .names = {"list_tovra_skills"}, .arm = Arm::Pass, .result = answer});
}

}  // namespace tovra::mcp::skills
