// The key slots as the application reaches them: each case runs in a fresh
// process of this test program, because the store is chosen once per process
// and the data folder is recorded once. The Secret Service case runs inside
// its own session bus with a freshly unlocked gnome-keyring.
#include "account/key_slots.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "binaries/binaries.hpp"
#include "log.hpp"
#include "support/result.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_server.hpp"

namespace tovra::account {
namespace {

namespace fs = std::filesystem;
using test::ok;

constexpr const char* kChildSwitch = "TOVRA_KEY_SLOTS_CHILD";
constexpr const char* kChildData = "TOVRA_KEY_SLOTS_DATA";
constexpr const char* kKey = "sk-or-v1-0123456789abcdefSECRETVALUE";
constexpr const char* kToken = "account-token-QWERTYUIOP-1234567890";

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

std::string self_exe() { return fs::read_symlink("/proc/self/exe").string(); }

struct ChildRun {
  int status = -1;
  std::string output;
};

// Runs one child case of this program with `env` (NAME=value) added, through
// `script` (sh; "$0" is this program, "$1" the filter, "$2" the output file).
ChildRun run_child(const std::string& filter, const std::vector<std::string>& env, const std::string& script,
                   const fs::path& out, bool in_session_bus) {
  std::vector<std::string> argv = {"env", "-u", "TOVRA_QA", "-u", "TOVRA_NO_KEYCHAIN", "-u", "DBUS_SESSION_BUS_ADDRESS"};
  argv.push_back(std::string(kChildSwitch) + "=1");
  for (const auto& e : env) argv.push_back(e);
  if (in_session_bus) {
    argv.push_back("dbus-run-session");
    argv.push_back("--");
  }
  for (const auto& a : std::vector<std::string>{"sh", "-c", script, self_exe(), "--gtest_filter=" + filter, out.string()})
    argv.push_back(a);
  ChildRun r;
  r.status = test::run_program(argv);
  r.output = test::read_file(out);
  return r;
}

bool in_child() { return std::getenv(kChildSwitch) != nullptr; }

// ---- the parent cases ----

TEST(KeySlots, TestModeKeepsSlotsInOwnerOnlyFiles) {
  test::TempDir dir;
  auto run = run_child("KeySlotsChild.FileStoreInTestMode",
                       {"TOVRA_QA=1", std::string(kChildData) + "=" + (dir.path() / "data").string()},
                       "exec \"$0\" \"$1\" >\"$2\" 2>&1", dir.path() / "out.txt", false);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(kKey), std::string::npos) << "a key reached the log";
}

TEST(KeySlots, UnknownDataFolderReadsEmptyAndRefusesWrites) {
  test::TempDir dir;
  auto run = run_child("KeySlotsChild.NoDataFolder", {"TOVRA_NO_KEYCHAIN=yes"}, "exec \"$0\" \"$1\" >\"$2\" 2>&1",
                       dir.path() / "out.txt", false);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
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
  const std::string script =
      "echo '' | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1 || exit 3; "
      "exec \"$0\" \"$1\" >\"$2\" 2>&1";
  auto run = run_child("KeySlotsChild.SecretService",
                       {"HOME=" + home.string(), "XDG_RUNTIME_DIR=" + runtime.string(),
                        "XDG_DATA_HOME=" + (home / ".local/share").string(),
                        std::string(kChildData) + "=" + (dir.path() / "data").string()},
                       script, dir.path() / "out.txt", true);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("[  PASSED  ] 1 test"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find(kKey), std::string::npos) << "a key reached the log";
  EXPECT_EQ(run.output.find(kToken), std::string::npos) << "a token reached the log";
  EXPECT_FALSE(fs::exists(dir.path() / "data" / "secrets"));
}

// ---- the child cases: skipped unless started by a parent case ----

class KeySlotsChild : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!in_child()) GTEST_SKIP() << "runs only inside its parent case";
    log::set_observer([this](log::Level, const std::string& line) { lines_ += line + "\n"; });
  }
  void TearDown() override {
    log::set_observer(nullptr);
    EXPECT_EQ(lines_.find(kKey), std::string::npos);
    EXPECT_EQ(lines_.find(kToken), std::string::npos);
  }
  std::string lines_;
};

TEST_F(KeySlotsChild, FileStoreInTestMode) {
  const fs::path data = std::getenv(kChildData);
  binaries::init(data);
  EXPECT_TRUE(keychain_disabled());
  EXPECT_EQ(backend(), Backend::Files);
  ok(slot_set(kOpenRouterKeySlot, kKey));
  const fs::path file = data / "secrets" / "openrouter-api-key.txt";
  EXPECT_EQ(mode_of(data / "secrets"), 0700u);
  EXPECT_EQ(mode_of(file), 0600u);
  EXPECT_EQ(slot_get(kOpenRouterKeySlot), kKey);
  AccountTokenStore token;
  ok(token.set(kToken));
  EXPECT_EQ(mode_of(data / "secrets" / "tovra-account-token.txt"), 0600u);
  EXPECT_EQ(token.get(), kToken);
  slot_clear(kOpenRouterKeySlot);
  EXPECT_EQ(slot_get(kOpenRouterKeySlot), std::nullopt);
  slot_clear(kGoogleKeySlot);  // never set: silent
  EXPECT_NE(lines_.find("key slots: files"), std::string::npos) << lines_;
}

TEST_F(KeySlotsChild, NoDataFolder) {
  EXPECT_EQ(backend(), Backend::Files);
  EXPECT_EQ(slot_get(kOpenRouterKeySlot), std::nullopt);
  auto r = slot_set(kOpenRouterKeySlot, kKey);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "ยังไม่รู้ว่าแอปเก็บข้อมูลไว้ที่ไหน");
  slot_clear(kOpenRouterKeySlot);
}

TEST_F(KeySlotsChild, SecretService) {
  binaries::init(std::getenv(kChildData));
  ASSERT_EQ(backend(), Backend::SecretService) << lines_;
  EXPECT_NE(lines_.find("key slots: Secret Service"), std::string::npos) << lines_;
  EXPECT_EQ(slot_get(kOpenRouterKeySlot), std::nullopt);
  ok(slot_set(kOpenRouterKeySlot, "first-value-to-replace"));
  ok(slot_set(kOpenRouterKeySlot, kKey));  // replaces, never a second item
  EXPECT_EQ(slot_get(kOpenRouterKeySlot), kKey);
  AccountTokenStore token;
  ok(token.set(kToken));
  EXPECT_EQ(token.get(), kToken);
  EXPECT_EQ(slot_get(kGoogleKeySlot), std::nullopt);  // slots are apart
  slot_clear(kOpenRouterKeySlot);
  EXPECT_EQ(slot_get(kOpenRouterKeySlot), std::nullopt);
  EXPECT_EQ(token.get(), kToken);
  token.clear();
  EXPECT_EQ(token.get(), std::nullopt);
  slot_clear(kGoogleKeySlot);  // never set: silent
}

}  // namespace
}  // namespace tovra::account
