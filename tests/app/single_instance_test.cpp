// The real program on one data folder launched twice with different runtime
// folders: only the first runs on the control database.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

#include "app/run_binary.hpp"
#include "app/running_app.hpp"
#include "db/sqlite.hpp"
#include "shell/loopback_client.hpp"
#include "support/result.hpp"
#include "support/temp_dir.hpp"

namespace tovra {
namespace {

using test::ok;
using test::RunningApp;

int64_t stored_port(const std::filesystem::path& data) {
  auto conn = ok(db::Connection::open_readonly(data / "control.sqlite3"));
  return ok(conn.query_row("SELECT mcp_port FROM app_settings WHERE singleton_id=1",
                           [](db::Statement& s) { return s.int64(0); }));
}

std::string stored_token(const std::filesystem::path& data) {
  auto conn = ok(db::Connection::open_readonly(data / "control.sqlite3"));
  return ok(conn.query_row("SELECT mcp_token FROM app_settings WHERE singleton_id=1",
                           [](db::Statement& s) { return s.text(0); }));
}

int ping(uint16_t port, const std::string& token) {
  test::HttpCall call;
  call.method = "POST";
  call.target = "/mcp";
  call.body = R"({"jsonrpc":"2.0","id":1,"method":"ping"})";
  call.headers = {{"Host", "127.0.0.1:" + std::to_string(port)},
                  {"Authorization", "Bearer " + token},
                  {"Content-Type", "application/json"}};
  return test::http_call(port, call).status;
}

std::map<std::string, std::string> launch_env(const std::filesystem::path& home, const std::filesystem::path& runtime) {
  return {{"HOME", home.string()}, {"XDG_RUNTIME_DIR", runtime.string()}, {"TOVRA_NO_UPDATE", "1"}};
}

TEST(SingleInstanceLaunch, AnotherRuntimeFolderOnTheSameDataFolderIsRefused) {
  test::TempDir home;
  RunningApp first(home.path(), {{"XDG_RUNTIME_DIR", (home.path() / "run-first").string()}});
  ASSERT_TRUE(first.wait_for("mcp: listening on 127.0.0.1:")) << first.output();
  const auto data = first.data_dir();
  const int64_t port = stored_port(data);
  const std::string token = stored_token(data);

  auto second = test::run_tovra({}, launch_env(home.path(), home.path() / "run-second"));
  // It reached the first one, which showed itself; it never got as far as the database.
  EXPECT_EQ(second.exit_code, 0) << second.out << second.err;
  EXPECT_EQ(second.out.find("mcp: listening"), std::string::npos) << second.out;
  EXPECT_TRUE(first.wait_for("second launch")) << first.output();

  EXPECT_EQ(stored_port(data), port);
  EXPECT_EQ(stored_token(data), token);
  EXPECT_EQ(ping(static_cast<uint16_t>(port), token), 200);
  EXPECT_EQ(first.stop(SIGINT), 0) << first.output();
}

// The data folder is in use by a launch that cannot be asked to show itself:
// the new launch says so on its error output and fails, before it opens the
// control database.
TEST(SingleInstanceLaunch, UnreachableFirstLaunchIsAFailureWithAMessage) {
  test::TempDir home;
  const auto data = home.path() / ".local/share/app.tovra.desktop";
  std::filesystem::create_directories(data);
  int held = ::open((data / "instance.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

  auto second = test::run_tovra({}, launch_env(home.path(), home.path() / "run"));
  ::close(held);
  EXPECT_EQ(second.exit_code, 1) << second.out << second.err;
  EXPECT_NE(second.err.find("already running on the data folder " + data.string()), std::string::npos) << second.err;
  EXPECT_FALSE(std::filesystem::exists(data / "control.sqlite3"));
}

}  // namespace
}  // namespace tovra
