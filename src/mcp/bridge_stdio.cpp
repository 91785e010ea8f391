// The stdio side of the bridge: one reading thread answers the connection
// methods itself and hands each tool call to a worker thread of its own, so a
// slow call never holds up the lines after it.
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "json/source.hpp"
#include "json/write.hpp"
#include "mcp/bridge.hpp"
#include "mcp/bridge_stdio.hpp"
#include "profile/profile.hpp"
#include "text/utf8.hpp"

namespace tovra::mcp::bridge {
namespace {

constexpr size_t kMaxLine = 16 * 1024 * 1024;
constexpr size_t kMaxWorkers = 8;
constexpr auto kGracePoll = std::chrono::milliseconds(50);

// Lines of standard input, each kept in memory only up to the size limit.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  // False at the end of input (or a read error) when nothing was collected.
  bool next(std::string& line, bool& too_long) {
    line.clear();
    too_long = false;
    bool any = false;
    while (true) {
      if (pos_ == end_) {
        ssize_t n;
        do n = ::read(fd_, buffer_.get(), kBuffer);
        while (n < 0 && errno == EINTR);
        if (n <= 0) return any;
        pos_ = 0;
        end_ = static_cast<size_t>(n);
      }
      any = true;
      const char* start = buffer_.get() + pos_;
      const auto* nl = static_cast<const char*>(std::memchr(start, '\n', end_ - pos_));
      const size_t len = nl ? static_cast<size_t>(nl - start) : end_ - pos_;
      if (!too_long) {
        if (line.size() + len > kMaxLine) {
          too_long = true;
          line.clear();
          line.shrink_to_fit();
        } else {
          line.append(start, len);
        }
      }
      pos_ += len;
      if (nl) {
        ++pos_;
        return true;
      }
    }
  }

 private:
  static constexpr size_t kBuffer = 1 << 16;
  int fd_;
  std::unique_ptr<char[]> buffer_{new char[kBuffer]};
  size_t pos_ = 0, end_ = 0;
};

}  // namespace

void ReplyWriter::write(const nlohmann::json& reply) {
  std::string line = json::compact(reply);
  line += '\n';
  std::lock_guard lock(mutex_);
  if (held_) return;
  size_t done = 0;
  while (done < line.size()) {
    ssize_t n = ::write(fd_, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // the client has gone; write errors are ignored
    done += static_cast<size_t>(n);
  }
}

void ReplyWriter::hold() {
  std::lock_guard lock(mutex_);
  held_ = true;
}

void serve(const ServeOptions& options) {
  auto writer = options.writer ? options.writer : std::make_shared<ReplyWriter>(options.out_fd);
  struct Worker {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Worker> workers;
  auto drop_finished = [&] {
    for (auto it = workers.begin(); it != workers.end();) {
      if (it->done->load()) {
        it->thread.join();
        it = workers.erase(it);
      } else {
        ++it;
      }
    }
  };

  auto handle = [&](const nlohmann::json& message) {
    if (!message.is_object()) return;
    auto id_it = message.find("id");
    if (id_it == message.end()) return;  // notifications never reach the application
    const nlohmann::json id = *id_it;
    auto method_it = message.find("method");
    const std::string method =
        method_it != message.end() && method_it->is_string() ? method_it->get<std::string>() : std::string();
    if (method == "initialize") {
      auto params = message.find("params");
      remember_client(params == message.end() ? nullptr : &*params);
    }
    if (auto local = answer_locally(method, id)) {
      writer->write(*local);
      return;
    }
    if (method != "tools/call") {
      writer->write(error_reply(id, -32601, "method not found: " + method));
      return;
    }
    drop_finished();
    if (workers.size() >= kMaxWorkers) {
      writer->write(error_reply(id, kErrorCode,
                                "โทฟรากำลังทำคำสั่งค้างอยู่ " + std::to_string(workers.size()) +
                                    " รายการ รอให้เสร็จก่อนแล้วสั่งใหม่"));
      return;
    }
    auto done = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([writer, done, message, dir = options.data_dir, agent = options.agent,
                        forward_options = options.forward, note = options.note] {
      nlohmann::json reply;
      try {
        reply = forward(dir, agent, message, note, forward_options);
      } catch (const std::exception& e) {
        // Nothing may end the bridge from a worker; whether the call ran is not known.
        reply = error_reply(message.value("id", nlohmann::json()), kErrorCode,
                            std::string("ส่งคำสั่งไปแล้วแต่โทฟราไม่ตอบกลับ (") + e.what() +
                                ") · ไม่รู้ว่าคำสั่งทำสำเร็จหรือไม่ ห้ามสั่งซ้ำทันที ให้เช็คสถานะด้วย get_run / "
                                "get_operation / get_project ก่อน");
      }
      writer->write(reply);
      done->store(true);
    });
    workers.push_back({std::move(thread), std::move(done)});
  };

  LineReader reader(options.in_fd);
  std::string line;
  bool too_long = false;
  while (reader.next(line, too_long)) {
    if (too_long) {
      writer->write(error_reply(nullptr, -32600, "คำขอใหญ่เกิน 16 MB"));
      continue;
    }
    if (!text::is_valid_utf8(line)) {
      writer->write(error_reply(nullptr, -32700, "parse error: invalid UTF-8"));
      continue;
    }
    if (text::trim(line).empty()) continue;
    // The strict reader's depth limit refuses a deeply nested line before any
    // value is built from it, so nothing below recurses without bound.
    auto parsed = json::parse(line);
    if (!parsed) {
      writer->write(error_reply(nullptr, -32700, "parse error"));
      continue;
    }
    if (parsed->is_array()) {
      for (const auto& message : *parsed) handle(message);
    } else {
      handle(*parsed);
    }
  }

  CLOSING.store(true);
  const auto ended = std::chrono::steady_clock::now();
  while (true) {
    drop_finished();
    if (workers.empty() || std::chrono::steady_clock::now() - ended >= options.grace) break;
    std::this_thread::sleep_for(kGracePoll);
  }
  // Calls still running after the grace may not write half a line any more.
  if (!workers.empty()) writer->hold();
  for (auto& w : workers) w.thread.detach();
}

void run(const std::string& agent) {
  auto dir = profile::prepare();
  if (!dir) {
    std::fputs("tovra --mcp: หาโฟลเดอร์ข้อมูลของแอปไม่เจอ (ไม่มี HOME/APPDATA)\n", stderr);
    std::fflush(stderr);
    ::_exit(2);
  }
  // A client that has gone away must not end the bridge through a signal.
  ::signal(SIGPIPE, SIG_IGN);
  std::fprintf(stderr, "tovra --mcp: พร้อม (agent=%s, data=%s)\n", agent.c_str(), dir->c_str());
  std::fflush(stderr);
  ServeOptions options;
  options.agent = agent;
  options.data_dir = *dir;
  options.note = [](const std::string& text) {
    std::string line = "tovra --mcp: " + text + "\n";
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
  };
  serve(options);
  std::fflush(stderr);
  // Workers still waiting on the application are abandoned, not unwound.
  ::_exit(0);
}

}  // namespace tovra::mcp::bridge
