// The key slots as the application reaches them. The store is chosen once per
// process and the data folder recorded once, so each case runs the helper
// program in a fresh process; the Secret Service case runs it inside its own
// session bus with a freshly unlocked gnome-keyring.
#include <gtest/gtest.h>

#include "support/build_paths.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_server.hpp"

namespace tovra::account {
namespace {

namespace fs = std::filesystem;

constexpr const char* kKey = "sk-or-v1-0123456789abcdefSECRETVALUE";
constexpr const char* kToken = "account-token-QWERTYUIOP-1234567890";

struct HelperRun {
  int status = -1;
  std::string output;
};

// Runs the helper with `env` (NAME=value) added through `sh -c script`, where
// "$0" is the helper, "$1" and "$2" its arguments and "$3" the output file.
HelperRun run_helper(const fs::path& dir, const std::vector<std::string>& env, const std::string& mode,
                     const std::string& data, bool session_bus, const std::string& before = "") {
  std::vector<std::string> argv = {"env", "-u", "TOVRA_QA", "-u", "TOVRA_NO_KEYCHAIN", "-u", "DBUS_SESSION_BUS_ADDRESS"};
  argv.insert(argv.end(), env.begin(), env.end());
  if (session_bus) argv.insert(argv.end(), {"dbus-run-session", "--"});
  const fs::path out = dir / ("helper-" + mode + ".txt");
  const std::string script = before + "exec \"$0\" \"$1\" \"$2\" >\"$3\" 2>&1";
  argv.insert(argv.end(), {"sh", "-c", script, std::string(test::binary_dir()) + "/tovra_key_slots_helper", mode, data,
                           out.string()});
  HelperRun r;
  r.status = test::run_program(argv);
  r.output = test::read_file(out);
  return r;
}

TEST(KeySlots, TestModeKeepsSlotsInOwnerOnlyFiles) {
  test::TempDir dir;
  auto run = run_helper(dir.path(), {"TOVRA_QA=1"}, "files", (dir.path() / "data").string(), false);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("key slots: files in the data folder (test mode)"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(kKey), std::string::npos);
  EXPECT_EQ(run.output.find(kToken), std::string::npos);
}

TEST(KeySlots, UnknownDataFolderReadsEmptyAndRefusesWrites) {
  test::TempDir dir;
  auto run = run_helper(dir.path(), {"TOVRA_NO_KEYCHAIN= yes "}, "no-data", "", false);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("(TOVRA_NO_KEYCHAIN is on)"), std::string::npos) << run.output;
}

TEST(KeySlots, RealSecretServiceSetsGetsAndClears) {
  for (auto program : {"dbus-run-session", "gnome-keyring-daemon"})
    if (!test::have_program(program)) GTEST_SKIP() << program << " is not installed (scripts/setup installs it)";
  test::TempDir dir;
  const fs::path home = dir.path() / "home", runtime = dir.path() / "run";
  fs::create_directories(home);
  fs::create_directories(runtime);
  fs::permissions(runtime, fs::perms::owner_all);
  // A login keyring with an empty password (one empty line on standard input;
  // an input without a line makes no keyring), serving only secrets.
  const std::string unlock = "echo '' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 3; ";
  // "Yes" is not the switch's spelling: the keychain stays on.
  auto run = run_helper(dir.path(),
                        {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + runtime.string(),
                         "XDG_DATA_HOME=" + (home / ".local/share").string(), "TOVRA_NO_KEYCHAIN=Yes"},
                        "keychain", (dir.path() / "data").string(), true, unlock);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("key slots: Secret Service"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(kKey), std::string::npos);
  EXPECT_EQ(run.output.find(kToken), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.path() / "data" / "secrets"));
}

}  // namespace
}  // namespace tovra::account
