// Delivering one tool call to the running application: reading its
// credentials, probing it, starting it when it is closed, waiting and retrying,
// and the texts of every error the agent can get instead of an answer.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <mutex>
#include <thread>

#include "mcp/bridge.hpp"

extern char** environ;

namespace tovra::mcp::bridge {

std::atomic<bool> CLOSING{false};

namespace {

using Clock = std::chrono::steady_clock;
using Kind = Outcome::Kind;

std::mutex g_launch_mutex;
std::optional<Clock::time_point> g_last_launch;

constexpr auto kRelaunchGap = std::chrono::seconds(60);

const std::string kGuide =
    "เปิด Tovra ตัวที่ต้องการใช้งานค้างไว้ แล้วปิดและเปิดแอป AI (Claude Desktop/Codex) ใหม่ "
    "เปิดแชตใหม่บนเครื่องเดียวกัน (Claude ใช้แท็บ Code; ไม่ใช่ Cloud/SSH) "
    "จากนั้นกดเชื่อมต่อใน Tovra เพื่อรับพรอมป์ใหม่และนำไปวางในแชตใหม่ ไม่ต้องส่งรหัสลับหรือ token ในแชต";
const std::string kCredentialsUnavailable =
    "TOVRA_CREDENTIALS_UNAVAILABLE: ฐานข้อมูลมีอยู่แต่ยังอ่านพอร์ตหรือสิทธิ์เชื่อมต่อไม่ได้ คำสั่งยังไม่ได้ส่ง "
    "ตรวจการเปิดแอปและสิทธิ์เข้าถึงไฟล์ก่อนลองใหม่";
const std::string kOpenByHand = " · เปิดแอปโทฟราเองแล้วลองใหม่";
const std::string kNoDatabaseYet = "เปิดโทฟราแล้วแต่ยังไม่พร้อม (ยังไม่มีฐานข้อมูล) รอสักครู่แล้วสั่งใหม่";
const std::string kClosedBeforeSend = "แชตปิดก่อนที่คำสั่งจะถูกส่ง คำสั่งนี้ไม่ได้ทำ";
const std::string kNotUpIn45 =
    "เปิดโทฟราแล้วแต่ยังตอบไม่ทันใน 45 วินาที (แอปอาจกำลังโหลด) รอสักครู่แล้วสั่งคำสั่งเดิมอีกครั้ง";
const std::string kClosedDuring = "โทฟราปิดตัวลงระหว่างรับคำสั่ง คำสั่งนี้ไม่ได้ทำ ลองใหม่อีกครั้ง";
const std::string kJustOpenedBusy = "โทฟราเพิ่งเปิดและยังไม่ว่าง ลองใหม่อีกครั้ง";
const std::string kBusy = "โทฟราไม่ว่าง (ฐานข้อมูลกำลังถูกใช้งานหนัก) ลองใหม่อีกครั้ง";
const std::string kPreflightFailed =
    "TOVRA_PREFLIGHT_FAILED: แอปยังไม่ตอบการตรวจเชื่อมต่อ คำสั่งนี้ยังไม่ได้ส่ง ลองใหม่ได้ · For the agent: the Tovra "
    "app did not answer two connection checks (2 s, then 8 s more: very heavy work, several calls sent at once, or "
    "a hung app). This call was NOT sent; retry it after a moment, one call at a time. If it keeps failing, the app "
    "is not answering at all: tell the user Tovra may need to be reopened.";

std::string mismatch_text() {
  return "TOVRA_BRIDGE_MISMATCH: ตัวเชื่อมเป็นคนละโปรไฟล์หรือรุ่นการเชื่อมต่อ คำสั่งนี้ยังไม่ได้ส่ง · " + kGuide;
}

std::string auth_rejected_text(uint16_t port) {
  return "TOVRA_ENDPOINT_AUTH_REJECTED: แอปบนพอร์ต " + std::to_string(port) +
         " ปฏิเสธสิทธิ์ของตัวเชื่อมก่อนตรวจ pairing_id · ตรวจรุ่นและไฟล์ฐานข้อมูลจริงของแอปกับตัวเชื่อม (Windows "
         "อาจแยก AppData ตามแอปผู้เปิด) ไม่ใช่หลักฐานว่า pairing หมดอายุหรือเปิดหน้าต่างซ้ำ "
         "ห้ามวนให้ผู้ใช้ปิดเปิดหรือขอรหัสใหม่เมื่อข้อผิดพลาดเดิมยังอยู่";
}

std::string no_answer_text(const std::string& detail) {
  return "ส่งคำสั่งไปแล้วแต่โทฟราไม่ตอบกลับ (" + detail +
         ") · ไม่รู้ว่าคำสั่งทำสำเร็จหรือไม่ ห้ามสั่งซ้ำทันที ให้เช็คสถานะด้วย get_run / get_operation / get_project ก่อน";
}

nlohmann::json id_of(const nlohmann::json& message) {
  if (message.is_object() && message.contains("id")) return message["id"];
  return nullptr;
}

bool is_status_poll(const nlohmann::json& message) {
  if (!message.is_object()) return false;
  auto method = message.find("method");
  if (method == message.end() || *method != "tools/call") return false;
  auto params = message.find("params");
  if (params == message.end() || !params->is_object()) return false;
  auto name = params->find("name");
  if (name == params->end() || !name->is_string()) return false;
  const auto& n = name->get_ref<const std::string&>();
  return n == "get_run" || n == "get_queue" || n == "get_operation" || n == "list_activity";
}

bool database_exists(const std::filesystem::path& dir) {
  std::error_code ec;
  return std::filesystem::exists(dir / "control.sqlite3", ec);
}

// The real request, once the probe let it through. An answer without a body
// leaves the agent nothing to go on: it counts as no answer.
Outcome send_real(const Creds& creds, const std::string& agent, const nlohmann::json& message, const Limits& limits) {
  Outcome out = post_with_timeout(creds, agent, message, limits.request);
  if (out.kind == Kind::Reply && out.reply.is_null()) return {Kind::NoAnswer, nullptr, "empty answer"};
  return out;
}

// Probe, identity check, then the real request.
Outcome post(const Creds& creds, const std::string& agent, const nlohmann::json& message, const Limits& limits) {
  Outcome probe = probe_within(creds, agent, limits.first_probe);
  if (is_status_poll(message)) {
    // A status poll is what an agent sends to learn whether an earlier call
    // ran: it goes out even when the busy application misses the probe.
    if (probe.kind == Kind::NoAnswer) return send_real(creds, agent, message, limits);
  } else {
    if (probe.kind == Kind::NoAnswer) probe = probe_within(creds, agent, limits.second_probe);
    if (probe.kind == Kind::NoAnswer)
      return {Kind::Reply, error_reply(id_of(message), kErrorCode, kPreflightFailed), ""};
  }
  if (probe.kind != Kind::Reply) return probe;
  if (!identity_ok(probe.reply)) return {Kind::Reply, error_reply(id_of(message), kErrorCode, mismatch_text()), ""};
  return send_real(creds, agent, message, limits);
}

}  // namespace

void clear_last_launch() {
  std::lock_guard lock(g_launch_mutex);
  g_last_launch.reset();
}

std::expected<void, std::string> launch_app(const Spawner& spawn) {
  if (CLOSING.load()) return std::unexpected(std::string("แชตปิดแล้ว ไม่เปิดแอปเพิ่ม"));
  {
    std::lock_guard lock(g_launch_mutex);
    const auto now = Clock::now();
    if (g_last_launch && std::chrono::duration_cast<std::chrono::seconds>(now - *g_last_launch) < kRelaunchGap)
      return {};
    g_last_launch = now;
  }
  return spawn();
}

std::expected<void, std::string> launch_app() { return launch_app(spawn_self); }

std::expected<void, std::string> spawn_self() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::unexpected(std::string("หา path ของโทฟราไม่เจอ"));

  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&files, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  // Nothing of the bridge (its pipes to the agent client, its sockets) reaches
  // the application, which lives on after the bridge.
  posix_spawn_file_actions_addclosefrom_np(&files, 3);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t defaults, mask;
  sigfillset(&defaults);
  sigdelset(&defaults, SIGKILL);
  sigdelset(&defaults, SIGSTOP);
  sigemptyset(&mask);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setsigmask(&attr, &mask);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  const std::string program = exe.string();
  char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, program.c_str(), &files, &attr, argv, environ);
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return std::unexpected("เปิดโทฟราไม่สำเร็จ: " + std::string(std::strerror(rc)));
  // The bridge may run for days: reap the application whenever it ends.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return {};
}

nlohmann::json forward(const std::filesystem::path& dir, const std::string& agent, const nlohmann::json& message,
                       const Note& note, const ForwardOptions& options) {
  const Limits& limits = options.limits;
  const Spawner spawn = options.spawn ? options.spawn : Spawner(spawn_self);
  const nlohmann::json id = id_of(message);
  const auto started = Clock::now();
  auto elapsed = [&] { return Clock::now() - started; };
  auto reply = [&](const std::string& text) { return error_reply(id, kErrorCode, text); };
  auto tell = [&](const std::string& text) {
    if (note) note(text);
  };
  bool launched = false;
  std::optional<std::string> rejected_token;
  std::optional<Clock::time_point> first_busy;

  while (true) {
    auto creds = read_creds(dir);
    if (!creds) {
      if (database_exists(dir)) return reply(kCredentialsUnavailable);
      if (!launched) {
        tell("โทฟรายังไม่เคยเปิด/ยังไม่มีฐานข้อมูล กำลังเปิดแอป");
        if (auto started_app = launch_app(spawn); !started_app) return reply(started_app.error() + kOpenByHand);
      }
      while (!creds) {
        // A starting application creates its database before it stores the
        // endpoint's port and token: the database alone is waited for too.
        if (elapsed() > limits.launch_wait)
          return reply(database_exists(dir) ? kCredentialsUnavailable : kNoDatabaseYet);
        std::this_thread::sleep_for(limits.poll_pause);
        // The client has gone: its reply is due within the closing grace.
        if (CLOSING.load()) return reply(kClosedBeforeSend);
        creds = read_creds(dir);
      }
      launched = true;
    }
    if (CLOSING.load()) return reply(kClosedBeforeSend);

    Outcome out;
    if (launched) {
      out = probe_within(*creds, agent, limits.first_probe);
      // Only the probe went out: an application still starting up that does
      // not answer yet is waited for like one that refuses the connection.
      if (out.kind == Kind::NoAnswer) out = {Kind::NotRunning, nullptr, out.detail};
    } else {
      out = post(*creds, agent, message, limits);
    }

    switch (out.kind) {
      case Kind::Reply: {
        clear_last_launch();
        if (!launched) return out.reply;
        Outcome sent = post(*creds, agent, message, limits);
        switch (sent.kind) {
          case Kind::Reply: return sent.reply;
          case Kind::NotRunning: return reply(kClosedDuring);
          case Kind::Unauthorized:
            return reply("โทฟราเพิ่งเปิดแต่ไม่รับรหัสเชื่อมต่อ ยังยืนยันสาเหตุไม่ได้ · " + kGuide);
          case Kind::Busy: return reply(kJustOpenedBusy);
          case Kind::NoAnswer: return reply(no_answer_text(sent.detail));
        }
        return reply(no_answer_text(sent.detail));
      }
      case Kind::NotRunning:
        if (!launched) {
          if (!out.detail.empty()) tell("พอร์ต " + std::to_string(creds->port) + ": " + out.detail);
          tell("โทฟราไม่ได้เปิดอยู่ (พอร์ต " + std::to_string(creds->port) + ") กำลังเปิดแอปให้");
          if (auto started_app = launch_app(spawn); !started_app) return reply(started_app.error() + kOpenByHand);
        }
        if (elapsed() > limits.launch_wait) return reply(kNotUpIn45);
        launched = true;
        std::this_thread::sleep_for(limits.poll_pause);
        continue;
      case Kind::Unauthorized:
        clear_last_launch();
        if (rejected_token && *rejected_token == creds->token) return reply(auth_rejected_text(creds->port));
        tell("token ถูกปฏิเสธ อ่านรหัสใหม่จากฐานข้อมูลแล้วลองอีกครั้ง");
        rejected_token = creds->token;
        std::this_thread::sleep_for(limits.auth_pause);
        continue;
      case Kind::Busy:
        clear_last_launch();
        if (!first_busy) first_busy = Clock::now();
        if (Clock::now() - *first_busy > limits.busy_limit) return reply(kBusy);
        std::this_thread::sleep_for(limits.busy_pause);
        continue;
      case Kind::NoAnswer: return reply(no_answer_text(out.detail));
    }
  }
}

}  // namespace tovra::mcp::bridge
