// A packaged or read-only install can never take a new version: the update
// step must say so and open the gate instead of holding the workers back.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app_update/backend.hpp"
#include "app_update/rules.hpp"
#include "flow_fixture.hpp"

extern char** environ;

namespace tovra::app_update::testing {
namespace {

constexpr const char* kChildDirVar = "TOVRA_TEST_READ_ONLY_INSTALL_DIR";

// Runs a program with the test's own output streams; its exit status or -1.
int run_visible(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ReadOnlyInstall : public UpdateFlow {
 protected:
  void expect_no_update_and_open_gate() {
    publish("0.2.0", std::string(4096, 'z'));
    make_updater();
    updater_->run(server_->url(""));
    EXPECT_EQ(sink_->phases(), (std::vector<std::string>{"checking", "idle"}));
    EXPECT_TRUE(gate_->is_open());
    EXPECT_TRUE(log_.contains("[WARN] app-update: 0.2.0 cannot be installed here, continuing without it: "));
    EXPECT_EQ(requests_for("/download/tovra-0.2.0"), 0u);
    EXPECT_EQ(test::read_file(install_path_), "old build");
    EXPECT_TRUE(restarts().empty());

    // Asked to install anyway, the backend names the refusal so the user gets the matching hint.
    BackendConfig bc;
    bc.endpoints = {server_->url("/api/app-update")};
    bc.public_key = key_.configured;
    bc.current_version = "0.1.0";
    bc.install_path = install_path_;
    auto backend = Backend::create(bc);
    ASSERT_TRUE(backend.has_value()) << backend.error();
    auto installed = backend->install({'n', 'e', 'w'});
    ASSERT_FALSE(installed.has_value());
    EXPECT_EQ(installed.error().kind, InstallError::Kind::PermissionDenied);
    EXPECT_NE(installed.error().text.find("Permission denied"), std::string::npos);
    EXPECT_EQ(install_hint(installed.error(), kGiB, {}), std::string(kHintNotOverwritable));
  }
};

TEST_F(ReadOnlyInstall, EndsWithoutUpdatingAndOpensTheGate) {
  if (const char* dir = std::getenv(kChildDirVar)) {
    // The unprivileged child: the folder belongs to someone else.
    install_dir_ = dir;
    install_path_ = install_dir_ / "tovra";
    expect_no_update_and_open_gate();
    return;
  }
  if (::geteuid() != 0) {
    ::chmod(install_dir_.c_str(), 0555);
    expect_no_update_and_open_gate();
    ::chmod(install_dir_.c_str(), 0755);
    return;
  }
  // Root writes anywhere: run this test again as nobody against a folder root owns.
  if (test::run_program({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "true"}) != 0)
    GTEST_SKIP() << "cannot drop privileges here";
  std::string templ = (std::filesystem::temp_directory_path() / "tovra-ro-XXXXXX").string();
  ASSERT_NE(::mkdtemp(templ.data()), nullptr);
  std::filesystem::path shared(templ);
  ::chmod(shared.c_str(), 0755);
  test::write_file(shared / "tovra", "old build");
  ::chmod((shared / "tovra").c_str(), 0755);
  ScopedEnv child_dir(kChildDirVar, shared.c_str());
  auto self = std::filesystem::read_symlink("/proc/self/exe").string();
  int rc = run_visible({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", self,
                        "--gtest_filter=ReadOnlyInstall.EndsWithoutUpdatingAndOpensTheGate"});
  EXPECT_EQ(rc, 0);
  EXPECT_EQ(test::read_file(shared / "tovra"), "old build");
  std::filesystem::remove_all(shared);
}

}  // namespace
}  // namespace tovra::app_update::testing
