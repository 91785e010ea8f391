#include "account/file_store.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include "account/key_slots.hpp"
#include "account/server_url.hpp"
#include "support/result.hpp"
#include "support/temp_dir.hpp"

namespace tovra::account {
namespace {

namespace fs = std::filesystem;
using test::ok;

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

TEST(FileStore, WritesOwnerOnlyFileInOwnerOnlyFolderAndReadsItTrimmed) {
  test::TempDir dir;
  const fs::path secrets = dir.path() / "data" / "secrets";
  FileStore store(secrets, "openrouter-api-key");
  ok(store.set("sk-or-v1-first"));
  EXPECT_EQ(mode_of(secrets), 0700u);
  EXPECT_EQ(mode_of(store.path()), 0600u);
  EXPECT_EQ(store.path().filename(), "openrouter-api-key.txt");
  EXPECT_EQ(test::read_file(store.path()), "sk-or-v1-first");  // exactly the text, no line ending
  EXPECT_EQ(store.get(), "sk-or-v1-first");

  test::write_file(store.path(), "typed-by-hand\n");
  EXPECT_EQ(store.get(), "typed-by-hand");
  test::write_file(store.path(), " \n\t");
  EXPECT_EQ(store.get(), std::nullopt);
  test::write_file(store.path(), "bad\xff");
  EXPECT_EQ(store.get(), std::nullopt);

  store.clear();
  EXPECT_FALSE(fs::exists(store.path()));
  store.clear();  // nothing to clear: silent
  EXPECT_EQ(store.get(), std::nullopt);
  // Only the slot file is left behind, no temporary.
  ok(store.set("k"));
  int files = 0;
  for (auto& e : fs::directory_iterator(secrets)) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

TEST(FileStore, AnOlderWideFileNeverHoldsTheNewKey) {
  test::TempDir dir;
  const fs::path secrets = dir.path() / "secrets";
  FileStore store(secrets, "google-api-key");
  test::write_file(store.path(), "old-key");
  ASSERT_EQ(::chmod(store.path().c_str(), 0644), 0);
  ASSERT_EQ(::chmod(secrets.c_str(), 0755), 0);
  struct stat before {};
  ASSERT_EQ(::stat(store.path().c_str(), &before), 0);

  ok(store.set("new-key"));
  struct stat after {};
  ASSERT_EQ(::stat(store.path().c_str(), &after), 0);
  EXPECT_NE(before.st_ino, after.st_ino);  // a new file took the slot's place
  EXPECT_EQ(after.st_mode & 0777, 0600u);
  EXPECT_EQ(mode_of(secrets), 0700u);
  EXPECT_EQ(store.get(), "new-key");
}

TEST(FileStore, AWriteInterruptedBeforeItsRenameKeepsTheOldKey) {
  test::TempDir dir;
  FileStore store(dir.path() / "secrets", "tovra-account-token");
  ok(store.set("old-token"));

  // Stopped by its own step: the old key stays and no temporary is left.
  EXPECT_FALSE(store.set_with("new-token", [] { return false; }));
  EXPECT_EQ(store.get(), "old-token");

  // A real crash between the flushed temporary file and the rename.
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)store.set_with("crash-token", [] {
      ::raise(SIGKILL);
      return true;
    });
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(store.get(), "old-token");
  for (auto& e : fs::directory_iterator(dir.path() / "secrets")) {
    if (e.path() == store.path()) continue;
    // The crash may leave its temporary, owner-only, never in the slot's name.
    EXPECT_EQ(mode_of(e.path()), 0600u) << e.path();
  }
}

TEST(KeySlotSwitch, EnvironmentRuleAndBackendChoice) {
  struct Case {
    const char* value;
    bool yes;
  };
  const Case cases[] = {{"1", true},     {"yes", true}, {" yes ", true}, {"true", true}, {"\tyes\n", true},
                        {"Yes", false},  {"TRUE", false}, {"0", false},  {"", false},    {"y", false}};
  for (const auto& c : cases) {
    ::setenv("TOVRA_TEST_SWITCH", c.value, 1);
    EXPECT_EQ(env_says_yes("TOVRA_TEST_SWITCH"), c.yes) << '"' << c.value << '"';
  }
  ::unsetenv("TOVRA_TEST_SWITCH");
  EXPECT_FALSE(env_says_yes("TOVRA_TEST_SWITCH"));

  int probes = 0;
  auto answering = [&] {
    ++probes;
    return true;
  };
  // "Yes" keeps the keychain on; " yes " turns it off.
  ::setenv("TOVRA_TEST_SWITCH", "Yes", 1);
  EXPECT_EQ(choose_backend({.no_keychain = env_says_yes("TOVRA_TEST_SWITCH"), .session_bus = true, .probe = answering})
                .backend,
            Backend::SecretService);
  ::setenv("TOVRA_TEST_SWITCH", " yes ", 1);
  EXPECT_EQ(choose_backend({.no_keychain = env_says_yes("TOVRA_TEST_SWITCH"), .session_bus = true, .probe = answering})
                .backend,
            Backend::Files);
  ::unsetenv("TOVRA_TEST_SWITCH");
  EXPECT_EQ(probes, 1);  // the switch decided without asking the bus

  EXPECT_EQ(choose_backend({.qa = true, .session_bus = true, .probe = answering}).backend, Backend::Files);
  EXPECT_EQ(choose_backend({.session_bus = false, .probe = answering}).backend, Backend::Files);
  EXPECT_EQ(choose_backend({.session_bus = true, .probe = [] { return false; }}).backend, Backend::Files);
  EXPECT_EQ(probes, 1);
}

TEST(ServiceAddress, OverrideRuleAndWhereTheTokenMayGo) {
  EXPECT_EQ(server_url_for(std::string("   ")), default_service_url());
  EXPECT_EQ(server_url_for(std::nullopt), default_service_url());
  EXPECT_EQ(server_url_for(std::string("http://127.0.0.1:9 ")), "http://127.0.0.1:9 ");
  ::setenv("TOVRA_SERVICE_URL", "https://service.example", 1);
  EXPECT_EQ(server_url(), "https://service.example");
  ::setenv("TOVRA_SERVICE_URL", "https://other.example", 1);
  EXPECT_EQ(server_url(), "https://other.example");  // read afresh each time
  ::unsetenv("TOVRA_SERVICE_URL");

  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://service.example", true},
      {"https://service.example:8443/base/", true},
      {"HTTPS://service.example", true},
      {"http://127.0.0.1:8787", true},
      {"http://127.9.9.9", true},
      {"http://localhost:3000", true},
      {"http://[::1]:8080", true},
      {"http://service.example", false},
      {"http://10.0.0.2", false},
      {"http://127.0.0.1.nip.io", false},
      {"http://localhost.service.example", false},
      {"ftp://127.0.0.1", false},
      {"ws://127.0.0.1", false},
      {"", false},
      {"not an address", false},
  };
  for (const auto& c : cases) EXPECT_EQ(token_may_go_to(c.url), c.allowed) << c.url;
}

}  // namespace
}  // namespace tovra::account
