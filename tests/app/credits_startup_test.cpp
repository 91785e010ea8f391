// The real program's start-up with a signed-in account: the credit client made
// at start-up syncs once against the fake service, and the account token stays
// in its key slot only.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "app/running_app.hpp"
#include "hash/sha256.hpp"
#include "json/source.hpp"
#include "json/write.hpp"
#include "support/temp_dir.hpp"
#include "support/tls_server.hpp"

namespace tovra {
namespace {

namespace fs = std::filesystem;

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST(CreditsStartup, SyncsOnceAndKeepsTheTokenOutOfEveryFileButItsSlot) {
  const std::string token = "acct-token-E2E-7f3c9b1d2e4a5f60";
  test::TempDir home;
  const fs::path data = home.path() / ".local/share/app.tovra.desktop";
  const fs::path secrets = data / "secrets";
  fs::create_directories(secrets);
  fs::permissions(data, fs::perms::owner_all);
  fs::permissions(secrets, fs::perms::owner_all);
  test::write_file(secrets / "tovra-account-token.txt", token + "\n");
  fs::permissions(secrets / "tovra-account-token.txt", fs::perms::owner_read | fs::perms::owner_write);

  test::FakeService service;
  service.reply("/api/credits",
                test::FakeReply::json(R"({"ok":true,"balance":{"micro":"4250000"},"recent":[)"
                                      R"({"id":"c1","kind":"stt","createdAt":"2026-01-01T00:00:00Z","micro":"1200"}],)"
                                      R"("echo":")" + token + R"("})"));

  test::RunningApp app(home.path(), {{"TOVRA_QA", "1"},
                                     {"TOVRA_SERVICE_URL", service.url("")},
                                     {"XDG_RUNTIME_DIR", (home.path() / "run").string()}});
  ASSERT_GT(app.pid(), 0);
  const fs::path cache = data / "credits" / "cache.json";
  for (int i = 0; i < 400 && !fs::exists(cache); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(fs::exists(cache)) << app.output();
  ASSERT_TRUE(app.wait_for("key slots: files")) << app.output();
  EXPECT_EQ(app.stop(), 0) << app.output();

  auto seen = service.requests_to("/api/credits");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("Authorization"), "Bearer " + token);

  const std::string text = test::read_file(cache);
  auto view = json::parse(text);
  ASSERT_TRUE(view) << text;
  EXPECT_EQ(text, json::compact(*view));  // compact, keys in byte order
  EXPECT_EQ((*view)["balance_micro"], "4250000");
  EXPECT_EQ((*view)["token_fingerprint"], hash::sha256_hex(token));
  EXPECT_EQ((*view)["recent"][0]["created_at_ms"], 1767225600000);
  EXPECT_EQ((*view)["recent"][0]["micro"], "1200");

  EXPECT_EQ(mode_of(secrets), 0700u);
  for (const auto& e : fs::directory_iterator(secrets)) EXPECT_EQ(mode_of(e.path()), 0600u) << e.path();

  // Nowhere else in the home folder (data, log, state) and not in the output.
  const fs::path slot = secrets / "tovra-account-token.txt";
  for (const auto& e : fs::recursive_directory_iterator(home.path())) {
    if (!e.is_regular_file() || e.path() == slot) continue;
    std::ifstream in(e.path(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes.find(token), std::string::npos) << "the token is in " << e.path();
  }
  EXPECT_EQ(app.output().find(token), std::string::npos);
  EXPECT_NE(app.output().find("key slots: files in the data folder (test mode)"), std::string::npos);
}

}  // namespace
}  // namespace tovra
