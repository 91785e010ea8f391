#include "app/run.hpp"

#include <algorithm>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "app/desktop.hpp"
#include "app/tool_doors.hpp"
#include "log.hpp"
#include "json/write.hpp"
#include "mcp/bridge.hpp"
#include "profile/profile.hpp"
#include "text/utf8.hpp"

namespace tovra::app {
namespace {

bool has(const std::vector<std::string>& args, const char* flag) {
  return std::find(args.begin(), args.end(), flag) != args.end();
}

void print_line(const nlohmann::json& j) {
  std::string line = json::compact(j) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

int profile_mode() {
  auto dir = profile::prepare();
  if (!dir) {
    std::fprintf(stderr, "%s\n", dir.error().c_str());
    return 2;
  }
  // A generic object: keys in byte order, so data_dir comes before profile.
  print_line({{"data_dir", text::to_valid_utf8(dir->string())}, {"profile", profile::profile_name()}});
  return 0;
}

}  // namespace

Mode select_mode(const std::vector<std::string>& args) {
  if (has(args, "--profile-prepare")) return Mode::ProfilePrepare;
  if (has(args, "--mcp-diagnose")) return Mode::McpDiagnose;
  if (has(args, "--mcp-check")) return Mode::McpCheck;
  if (has(args, "--mcp")) return Mode::McpBridge;
  return Mode::Desktop;
}

std::string agent_name(const std::vector<std::string>& args) {
  auto it = std::find(args.begin(), args.end(), "--agent");
  if (it == args.end() || std::next(it) == args.end()) return "unknown";
  return *std::next(it);
}

int run(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  Mode mode = select_mode(args);
  install_mcp_tools();
  // Standard output of a mode carries only its answer (the bridge's replies included).
  if (mode != Mode::Desktop) log::set_stdout(false);
  switch (mode) {
    case Mode::ProfilePrepare: return profile_mode();
    case Mode::McpDiagnose: print_line(mcp::bridge::diagnose()); return 0;
    case Mode::McpCheck: return mcp::bridge::check_endpoint(agent_name(args)) ? 0 : 2;
    case Mode::McpBridge: mcp::bridge::run(agent_name(args));
    case Mode::Desktop: break;
  }
  return run_desktop(args);
}

}  // namespace tovra::app
