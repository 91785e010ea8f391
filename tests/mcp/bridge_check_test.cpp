// The desktop application's check that a bridge started from this program
// reaches it: the same data folder, then `--mcp-check` in a child process.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "mcp/bridge.hpp"
#include "support/temp_dir.hpp"

namespace tovra::mcp::bridge {
namespace {

using namespace std::chrono_literals;

std::filesystem::path script(const test::TempDir& dir, const std::string& name, const std::string& body) {
  auto path = dir.path() / name;
  test::write_file(path, "#!/bin/sh\n" + body + "\n");
  ::chmod(path.c_str(), 0700);
  return path;
}

TEST(BridgeCheck, TheChildsExitStatusDecides) {
  test::TempDir dir;
  // The child is given exactly the check's arguments.
  auto args = dir.path() / "args.txt";
  auto ok_child = script(dir, "ok.sh", "printf '%s|' \"$@\" > '" + args.string() + "'; exit 0");
  EXPECT_TRUE(run_check_child(ok_child, "claude", 7s).has_value());
  EXPECT_EQ(test::read_file(args), "--mcp-check|--agent|claude|");

  auto refused = script(dir, "two.sh", "exit 2");
  EXPECT_EQ(run_check_child(refused, "claude", 7s).error(),
            "MCP_PREFLIGHT_FAILED: ตัวเชื่อมยังเข้าถึงแอปนี้ไม่ได้ กรุณาเปิดแอปใหม่แล้วลองเชื่อมต่ออีกครั้ง");
  auto killed = script(dir, "signal.sh", "kill -9 $$");
  EXPECT_TRUE(run_check_child(killed, "claude", 7s).error().starts_with("MCP_PREFLIGHT_FAILED: "));

  auto missing = run_check_child(dir.path() / "nothing-here", "claude", 7s);
  EXPECT_TRUE(missing.error().starts_with("เปิดตัวเชื่อมเพื่อตรวจสอบไม่ได้: ")) << missing.error();
  EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos) << missing.error();
}

// The one real-time wait of the bridge's tests: the desktop application's
// check gives the child seven seconds.
TEST(BridgeCheck, ASleepingChildIsKilledAtSevenSeconds) {
  test::TempDir dir;
  auto sleeper = script(dir, "sleep.sh", "sleep 60");
  const auto t0 = std::chrono::steady_clock::now();
  auto r = run_check_child(sleeper, "claude", 7s);
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(r.error(), "MCP_PREFLIGHT_TIMEOUT: ตัวเชื่อมไม่ตอบภายใน 7 วินาที ยังไม่ได้สร้างการจับคู่");
  EXPECT_GE(took, 7s);
  EXPECT_LT(took, 9s);
}

TEST(BridgeCheck, AnotherDataFolderIsAMismatchBeforeAnyChild) {
  test::TempDir dir;
  auto r = check_current_profile(dir.path() / "somewhere-else", "claude");
  EXPECT_EQ(r.error(), "MCP_PROFILE_MISMATCH: โฟลเดอร์แอปกับตัวเชื่อมไม่ตรงกัน");
}

}  // namespace
}  // namespace tovra::mcp::bridge
