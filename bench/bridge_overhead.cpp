// What the stdio bridge adds to a tool call: 1,000 sequential handshake calls
// straight to the application's endpoint over HTTP (a fresh connection each,
// as the bridge makes them), then 1,000 through one `tovra --mcp`, against the
// same headless application in the same run. Prints p50 and p99 of each.
// Usage: bench_bridge_overhead [path/to/tovra] [calls]
#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "mcp/bridge.hpp"

namespace {

using Clock = std::chrono::steady_clock;

pid_t spawn(const std::vector<std::string>& args, const std::vector<std::string>& env, int in, int out, int err) {
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, in, 0);
  posix_spawn_file_actions_adddup2(&fa, out, 1);
  posix_spawn_file_actions_adddup2(&fa, err, 2);
  pid_t pid = -1;
  if (posix_spawn(&pid, args[0].c_str(), &fa, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

size_t discard(char* p, size_t s, size_t n, void* user) {
  static_cast<std::string*>(user)->append(p, s * n);
  return s * n;
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = argc > 1 ? argv[1] : "build/tovra";
  const int calls = argc > 2 ? std::atoi(argv[2]) : 1000;
  char templ[] = "/tmp/tovra-bench-XXXXXX";
  const std::filesystem::path home = ::mkdtemp(templ);
  const std::vector<std::string> env{"PATH=/usr/bin:/bin", "HOME=" + home.string(), "TOVRA_NO_UPDATE=1"};
  const std::string log = (home / "app.txt").string();
  int null_in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  int app_out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_t app = spawn({program}, env, null_in, app_out, app_out);
  for (int i = 0; i < 600; ++i) {
    std::ifstream in(log);
    std::stringstream s;
    s << in.rdbuf();
    if (s.str().find("mcp: listening on 127.0.0.1:") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  auto creds = tovra::mcp::bridge::read_creds(home / ".local/share/app.tovra.desktop");
  if (!creds) {
    std::fprintf(stderr, "the application did not come up\n");
    ::kill(app, SIGKILL);
    return 1;
  }
  const std::string call =
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"handshake","arguments":{}}})";

  // Straight to the endpoint.
  curl_global_init(CURL_GLOBAL_DEFAULT);
  const std::string url = "http://127.0.0.1:" + std::to_string(creds->port) + "/mcp";
  auto exchange = [&](const std::string& body_text) {
    CURL* c = curl_easy_init();
    curl_slist* h = nullptr;
    h = curl_slist_append(h, ("Authorization: Bearer " + creds->token).c_str());
    h = curl_slist_append(h, "Content-Type: application/json");
    h = curl_slist_append(h, "X-Tovra-Agent: claude");
    std::string body;
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body_text.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, h);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, discard);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_perform(c);
    curl_slist_free_all(h);
    curl_easy_cleanup(c);
  };
  const std::string ping = R"({"jsonrpc":"2.0","id":"probe","method":"ping"})";
  // The call alone, and the probe followed by the call (what the bridge must send).
  std::vector<double> direct, direct_probed;
  for (int i = 0; i < calls + 50; ++i) {
    auto t0 = Clock::now();
    exchange(call);
    auto us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    if (i >= 50) direct.push_back(us);
  }
  for (int i = 0; i < calls + 50; ++i) {
    auto t0 = Clock::now();
    exchange(ping);
    exchange(call);
    auto us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    if (i >= 50) direct_probed.push_back(us);
  }

  // Two parts of the bridge's own work, measured in this process.
  std::vector<double> creds_read, probe_sent;
  const auto data_dir = home / ".local/share/app.tovra.desktop";
  for (int i = 0; i < 200; ++i) {
    auto t0 = Clock::now();
    (void)tovra::mcp::bridge::read_creds(data_dir);
    auto t1 = Clock::now();
    (void)tovra::mcp::bridge::probe_within(*creds, "claude", std::chrono::milliseconds(2000));
    auto t2 = Clock::now();
    creds_read.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    probe_sent.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }

  // Through one bridge.
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC)) return 1;
  int err = ::open((home / "bridge-err.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  pid_t bridge = spawn({program, "--mcp", "--agent", "claude"}, env, in[0], out[1], err);
  ::close(in[0]);
  ::close(out[1]);
  std::vector<double> bridged;
  std::string buffer;
  const std::string line = call + "\n";
  for (int i = 0; i < calls + 50; ++i) {
    auto t0 = Clock::now();
    if (::write(in[1], line.data(), line.size()) != static_cast<ssize_t>(line.size())) return 1;
    size_t nl;
    while ((nl = buffer.find('\n')) == std::string::npos) {
      char buf[65536];
      ssize_t n = ::read(out[0], buf, sizeof buf);
      if (n <= 0) return 1;
      buffer.append(buf, static_cast<size_t>(n));
    }
    auto us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
    if (i == 0 && buffer.find("\"result\"") == std::string::npos)
      std::fprintf(stderr, "unexpected answer: %s\n", buffer.substr(0, nl).c_str());
    buffer.erase(0, nl + 1);
    if (i >= 50) bridged.push_back(us);
  }
  ::close(in[1]);
  ::waitpid(bridge, nullptr, 0);
  ::kill(app, SIGTERM);
  ::waitpid(app, nullptr, 0);
  std::filesystem::remove_all(home);

  const double d50 = percentile(direct, 0.50), d99 = percentile(direct, 0.99);
  const double b50 = percentile(bridged, 0.50), b99 = percentile(bridged, 0.99);
  std::printf("%d sequential handshake calls (microseconds)\n", calls);
  std::printf("direct HTTP      p50 %8.0f  p99 %8.0f\n", d50, d99);
  std::printf("direct probe+call p50 %7.0f  p99 %8.0f\n", percentile(direct_probed, 0.5), percentile(direct_probed, 0.99));
  std::printf("through --mcp    p50 %8.0f  p99 %8.0f\n", b50, b99);
  std::printf("read_creds       p50 %8.0f\n", percentile(creds_read, 0.5));
  std::printf("probe_within     p50 %8.0f\n", percentile(probe_sent, 0.5));
  std::printf("added by bridge  p50 %8.0f  p99 %8.0f\n", b50 - d50, b99 - d99);
  return 0;
}
