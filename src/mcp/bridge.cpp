#include "mcp/bridge.hpp"

#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

#include <sys/wait.h>

#include "db/sqlite.hpp"
#include "mcp/initialize_text.hpp"
#include "mcp/tool_call.hpp"
#include "process/child.hpp"
#include "profile/profile.hpp"
#include "text/utf8.hpp"

namespace tovra::mcp::bridge {
namespace {

std::optional<std::filesystem::path> data_dir() {
  auto d = profile::prepare();
  if (!d) return std::nullopt;
  return *d;
}

}  // namespace

nlohmann::json error_reply(const nlohmann::json& id, int64_t code, const std::string& message) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

std::optional<Creds> read_creds(const std::filesystem::path& dir) {
  auto path = dir / "control.sqlite3";
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  auto conn = db::Connection::open_readonly(path);
  if (!conn) return std::nullopt;
  sqlite3_busy_timeout(conn->raw(), 2000);
  auto row = conn->query_row("SELECT mcp_port, mcp_token FROM app_settings WHERE singleton_id = 1",
                             [](db::Statement& s) { return std::pair(s.int64(0), s.opt_text(1)); });
  if (!row || !row->second) return std::nullopt;
  auto token = std::string(text::trim(*row->second));
  if (token.empty() || row->first < 1 || row->first > 65535) return std::nullopt;
  return Creds{token, static_cast<uint16_t>(row->first)};
}

std::expected<void, std::string> check_endpoint(const std::string& agent) {
  auto dir = data_dir();
  if (!dir) return std::unexpected(std::string("หาโฟลเดอร์ข้อมูล Tovra ไม่พบ"));
  auto creds = read_creds(*dir);
  if (!creds) return std::unexpected(std::string("อ่านข้อมูลเชื่อมต่อ Tovra ไม่ได้ กรุณาเปิดแอปก่อน"));
  auto outcome = probe_within(*creds, agent, std::chrono::seconds(kProbeSeconds));
  if (outcome.kind == Outcome::Kind::Reply && identity_ok(outcome.reply)) return {};
  return std::unexpected(
      std::string("MCP_PREFLIGHT_FAILED: ตัวเชื่อมยังเข้าถึงแอปโปรไฟล์นี้ไม่ได้ จึงยังไม่สร้างข้อความเชื่อมต่อ"));
}

nlohmann::json diagnose() {
  auto dir = data_dir();
  nlohmann::json physical = nullptr;
  std::optional<Creds> creds;
  if (dir) {
    std::error_code ec;
    auto real = std::filesystem::canonical(*dir / "control.sqlite3", ec);
    if (!ec) physical = text::to_valid_utf8(real.string());
    creds = read_creds(*dir);
  }
  auto started = std::chrono::steady_clock::now();
  std::string status = "credentials_unavailable";
  nlohmann::json detail = nullptr;
  nlohmann::json probe_ms = nullptr;
  if (creds) {
    auto outcome = probe_within(*creds, "diagnostic", std::chrono::seconds(kProbeSeconds));
    switch (outcome.kind) {
      case Outcome::Kind::Reply: status = identity_ok(outcome.reply) ? "ready" : "profile_or_protocol_mismatch"; break;
      case Outcome::Kind::NotRunning: status = "app_not_running"; break;
      case Outcome::Kind::Unauthorized: status = "endpoint_auth_rejected"; break;
      case Outcome::Kind::Busy: status = "database_busy"; break;
      case Outcome::Kind::NoAnswer:
        status = "probe_failed";
        detail = outcome.detail;
        break;
    }
    probe_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                   .count();
  }
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // nlohmann::json keeps object keys in byte order, as the answer requires.
  return {
      {"data_dir", dir ? nlohmann::json(text::to_valid_utf8(dir->string())) : nlohmann::json(nullptr)},
      {"detail", detail},
      {"executable", ec ? nlohmann::json(nullptr) : nlohmann::json(text::to_valid_utf8(exe.string()))},
      {"physical_database", physical},
      {"port", creds ? nlohmann::json(creds->port) : nlohmann::json(nullptr)},
      {"probe_ms", probe_ms},
      {"probe_timeout_ms", kProbeSeconds * 1000},
      {"profile", profile::profile_name()},
      {"status", status},
      {"version", kAppVersion},
  };
}

std::optional<nlohmann::json> answer_locally(std::string_view method, const nlohmann::json& id) {
  nlohmann::json result;
  if (method == "ping") {
    result = nlohmann::json::object();
  } else if (method == "initialize") {
    // Whatever version the client asked for: the endpoint answers the same.
    result = {{"protocolVersion", "2025-06-18"},
              {"capabilities", {{"tools", nlohmann::json::object()}}},
              {"serverInfo", {{"name", "tovra"}, {"version", kAppVersion}}},
              {"instructions", std::string(initialize_text())}};
  } else if (method == "tools/list") {
    // The outside-client list from this process's registry; the file tools
    // that the application may add for outside clients are never listed here.
    result = {{"tools", external_tool_definitions()}};
  } else {
    return std::nullopt;
  }
  return nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}};
}

std::expected<void, std::string> check_current_profile(const std::filesystem::path& dir, const std::string& agent) {
  auto own = data_dir();
  if (!own || *own != dir) return std::unexpected(std::string("MCP_PROFILE_MISMATCH: โฟลเดอร์แอปกับตัวเชื่อมไม่ตรงกัน"));
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::unexpected(ec.message());
  return run_check_child(exe, agent, std::chrono::seconds(7));
}

std::expected<void, std::string> run_check_child(const std::filesystem::path& program, const std::string& agent,
                                                 std::chrono::milliseconds limit) {
  process::Command command(program, {"--mcp-check", "--agent", agent});
  auto child = process::Child::spawn(command, process::Stream::Null, process::Stream::Null);
  if (!child) {
    const auto& e = child.error();
    auto why = e.io_code() ? e.io_code().message() : e.display();
    return std::unexpected("เปิดตัวเชื่อมเพื่อตรวจสอบไม่ได้: " + why);
  }
  const auto started = std::chrono::steady_clock::now();
  while (true) {
    auto state = child->try_wait();
    if (!state) break;
    if (*state) {
      const int status = **state;
      if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
      return std::unexpected(
          std::string("MCP_PREFLIGHT_FAILED: ตัวเชื่อมยังเข้าถึงแอปนี้ไม่ได้ กรุณาเปิดแอปใหม่แล้วลองเชื่อมต่ออีกครั้ง"));
    }
    if (std::chrono::steady_clock::now() - started >= limit) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  child->kill_group();
  (void)child->wait();
  return std::unexpected(std::string("MCP_PREFLIGHT_TIMEOUT: ตัวเชื่อมไม่ตอบภายใน 7 วินาที ยังไม่ได้สร้างการจับคู่"));
}

bool is_temporary_location(std::string_view path, std::string_view temp_dir, std::string_view runtime_dir) {
  auto under = [&](std::string_view folder) {
    if (folder.empty() || folder.front() != '/') return false;
    while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
    if (folder == "/") return false;
    return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
  };
  return path.find("/AppTranslocation/") != std::string_view::npos || path.starts_with("/Volumes/") ||
         path.starts_with("/private/var/folders/") || path.starts_with("/var/folders/") || under(temp_dir) ||
         under("/var/tmp") || under("/dev/shm") || under(runtime_dir);
}

bool is_temporary_location(const std::filesystem::path& path) {
  std::error_code ec;
  auto temp = std::filesystem::temp_directory_path(ec);
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  return is_temporary_location(text::to_valid_utf8(path.string()), ec ? std::string() : temp.string(),
                               runtime ? runtime : "");
}

}  // namespace tovra::mcp::bridge
