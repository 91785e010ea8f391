// Nothing leaves the bridge for a port that another user listens on: the
// owner of the accepting socket is read from the kernel's socket tables.
#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include "mcp/bridge.hpp"
#include "mcp/bridge_fixture.hpp"
#include "mcp/bridge_peer.hpp"
#include "process/child.hpp"

namespace tovra::mcp::bridge {
namespace {

using namespace std::chrono_literals;

const std::string kHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

std::string row(const std::string& local, const std::string& remote, const std::string& state, int uid) {
  return "   0: " + local + " " + remote + " " + state + " 00000000:00000000 00:00000000 00000000  " +
         std::to_string(uid) + "        0 12345 1 0000000000000000 100 0 0 10 0\n";
}

TEST(BridgePeer, TheAcceptingSocketsOwnerIsFoundInEitherTable) {
  const auto peer = *socket_end("127.0.0.1", 7432);  // 0x1D08
  const auto self = *socket_end("127.0.0.1", 50000);  // 0xC350
  const std::string lo = "0100007F";
  const std::string lo6 = "0000000000000000FFFF00000100007F";
  struct Case {
    const char* what;
    std::string tcp, tcp6;
    std::optional<uid_t> owner;
  };
  const Case cases[] = {
      {"accepted socket", kHeader + row(lo + ":1D08", lo + ":C350", "01", 1000) + row(lo + ":C350", lo + ":1D08", "01", 0),
       kHeader, 1000},
      {"accepted socket wins over the listener",
       kHeader + row("00000000:1D08", "00000000:0000", "0A", 0) + row(lo + ":1D08", lo + ":C350", "01", 1000), kHeader,
       1000},
      {"only the listener on the address", kHeader + row(lo + ":1D08", "00000000:0000", "0A", 42), kHeader, 42},
      {"only the listener on the wildcard", kHeader + row("00000000:1D08", "00000000:0000", "0A", 43), kHeader, 43},
      {"a dual-stack listener", kHeader, kHeader + row(std::string(32, '0') + ":1D08", std::string(32, '0') + ":0000", "0A", 44), 44},
      {"accepted on a dual-stack socket", kHeader,
       kHeader + row(lo6 + ":1D08", lo6 + ":C350", "01", 45), 45},
      {"our own end is not the peer", kHeader + row(lo + ":C350", lo + ":1D08", "01", 0), kHeader, std::nullopt},
      {"a listener on another port", kHeader + row(lo + ":1D09", "00000000:0000", "0A", 1), kHeader, std::nullopt},
      {"a connection of another client", kHeader + row(lo + ":1D08", lo + ":C351", "01", 1), kHeader, std::nullopt},
      {"listeners of two users", kHeader + row(lo + ":1D08", "00000000:0000", "0A", 1),
       kHeader + row(std::string(32, '0') + ":1D08", std::string(32, '0') + ":0000", "0A", 2), std::nullopt},
      {"nothing", kHeader, kHeader, std::nullopt},
      {"garbage", "x\n1 2 3\n" + std::string("   0: zz:1D08 ") + lo + ":C350 01 0 0 0 5\n", "", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(peer_owner(c.tcp, c.tcp6, peer, self), c.owner) << c.what;
  EXPECT_FALSE(socket_end("localhost", 1).has_value());
  EXPECT_FALSE(socket_end("127.0.0.1", 70000).has_value());
  EXPECT_TRUE(socket_end("::1", 1).has_value());
}

// A listener of another user (nobody) that reports how many bytes each
// connection brought.
class ForeignListener {
 public:
  ForeignListener() {
    process::Command cmd("/usr/bin/setpriv",
                         {"--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-u", "-c", kScript});
    auto child = process::Child::spawn(cmd, process::Stream::Capture, process::Stream::Null);
    if (!child) return;
    child_.emplace(std::move(*child));
    out_ = child_->take_stdout();
    if (auto line = read_line(5s); line && line->starts_with("port ")) port_ = static_cast<uint16_t>(std::stoi(line->substr(5)));
  }
  uint16_t port() const { return port_; }
  std::optional<std::string> read_line(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (true) {
      if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        return line;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{out_.get(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
      char buf[256];
      ssize_t n = ::read(out_.get(), buf, sizeof buf);
      if (n <= 0) return std::nullopt;
      buffer_.append(buf, static_cast<size_t>(n));
    }
  }

 private:
  static constexpr const char* kScript = R"(
import os, socket
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(8)
print("port", s.getsockname()[1])
while True:
    c, _ = s.accept()
    c.settimeout(2)
    n = 0
    try:
        while True:
            b = c.recv(65536)
            if not b: break
            n += len(b)
    except Exception:
        pass
    print("bytes", n)
    c.close()
)";
  std::optional<process::Child> child_;
  process::UniqueFd out_;
  std::string buffer_;
  uint16_t port_ = 0;
};

TEST(BridgePeer, AListenerOfAnotherUserReceivesNoByteAndTheApplicationIsStartedInstead) {
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0 || ::access("/usr/bin/python3", X_OK) != 0)
    GTEST_SKIP() << "needs root, setpriv and python3 to run a listener as another user";
  ForeignListener foreign;
  ASSERT_NE(foreign.port(), 0) << "the foreign listener did not start";
  test::TempDir dir;
  const auto data = dir.path() / "app.tovra.desktop";
  test::store_creds(data, foreign.port(), "mc_secret_token");

  auto creds = *read_creds(data);
  auto out = post_with_timeout(creds, "claude", test::tool_call("get_project"), 2);
  EXPECT_EQ(out.kind, Outcome::Kind::NotRunning) << out.detail;
  EXPECT_EQ(foreign.read_line(3s), "bytes 0");

  // The forward then starts the application, which comes up on a free port.
  CLOSING = false;
  clear_last_launch();
  test::FakeApp app;
  ForwardOptions options;
  options.limits = test::quick_limits();
  int spawns = 0;
  options.spawn = [&]() -> std::expected<void, std::string> {
    ++spawns;
    test::store_creds(data, app.port(), "mc_secret_token");
    return {};
  };
  std::vector<std::string> notes;
  auto r = forward(data, "claude", test::tool_call("get_project"), [&](const std::string& n) { notes.push_back(n); },
                   options);
  EXPECT_EQ(r["result"]["content"][0]["text"], "done") << r;
  EXPECT_EQ(spawns, 1);
  EXPECT_EQ(foreign.read_line(3s), "bytes 0");
  ASSERT_FALSE(notes.empty());
  EXPECT_EQ(notes[0], "พอร์ต " + std::to_string(foreign.port()) + ": the port belongs to another user's program");
  clear_last_launch();
}

TEST(BridgePeer, OurOwnListenerPasses) {
  test::FakeApp app;
  Creds creds{"t", app.port()};
  auto out = probe_within(creds, "claude", std::chrono::milliseconds(2000));
  EXPECT_EQ(out.kind, Outcome::Kind::Reply);
  EXPECT_TRUE(identity_ok(out.reply));
}

}  // namespace
}  // namespace tovra::mcp::bridge
