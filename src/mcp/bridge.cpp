#include "mcp/bridge.hpp"

#include <curl/curl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "db/sqlite.hpp"
#include "json/source.hpp"
#include "json/write.hpp"
#include "profile/profile.hpp"
#include "text/utf8.hpp"

namespace tovra::mcp::bridge {
namespace {

constexpr size_t kMaxBody = 10 * 1024 * 1024;

struct Body {
  std::string data;
  bool too_large = false;
};

size_t collect(char* ptr, size_t size, size_t n, void* user) {
  auto* body = static_cast<Body*>(user);
  size_t len = size * n;
  if (body->data.size() + len > kMaxBody) {
    body->too_large = true;
    return 0;
  }
  body->data.append(ptr, len);
  return len;
}

nlohmann::json id_of(const nlohmann::json& message) {
  if (message.is_object() && message.contains("id")) return message["id"];
  return nullptr;
}

std::string dump_line(const nlohmann::json& j) { return json::compact(j); }

std::string first_chars(std::string_view text, size_t n) {
  size_t i = 0, count = 0;
  while (i < text.size() && count < n) {
    auto c = static_cast<unsigned char>(text[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 1;
    i += len;
    ++count;
  }
  return std::string(text.substr(0, std::min(i, text.size())));
}

std::optional<std::filesystem::path> data_dir() {
  auto d = profile::prepare();
  if (!d) return std::nullopt;
  return *d;
}

}  // namespace

nlohmann::json error_reply(const nlohmann::json& id, int64_t code, const std::string& message) {
  return {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
}

std::optional<Creds> read_creds(const std::filesystem::path& dir) {
  auto path = dir / "control.sqlite3";
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) return std::nullopt;
  auto conn = db::Connection::open_readonly(path);
  if (!conn) return std::nullopt;
  sqlite3_busy_timeout(conn->raw(), 2000);
  auto row = conn->query_row("SELECT mcp_port, mcp_token FROM app_settings WHERE singleton_id = 1",
                             [](db::Statement& s) { return std::pair(s.int64(0), s.opt_text(1)); });
  if (!row || !row->second) return std::nullopt;
  auto token = std::string(text::trim(*row->second));
  if (token.empty() || row->first < 1 || row->first > 65535) return std::nullopt;
  return Creds{token, static_cast<uint16_t>(row->first)};
}

Outcome post_with_timeout(const Creds& creds, const std::string& agent, const nlohmann::json& message,
                          int timeout_seconds) {
  static const bool curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  CURL* curl = curl_ready ? curl_easy_init() : nullptr;
  if (!curl) return {Outcome::Kind::NoAnswer, nullptr, "could not start the HTTP client"};

  std::string url = "http://127.0.0.1:" + std::to_string(creds.port) + "/mcp";
  std::string body = dump_line(message);
  curl_slist* headers = nullptr;
  headers = curl_slist_append(headers, ("Authorization: Bearer " + creds.token).c_str());
  headers = curl_slist_append(headers, "Content-Type: application/json");
  headers = curl_slist_append(headers, ("X-Tovra-Agent: " + agent).c_str());
  Body answer;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");  // loopback traffic never goes through a proxy
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(timeout_seconds));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);

  std::string error_text = errbuf[0] ? errbuf : curl_easy_strerror(rc);
  if (rc == CURLE_COULDNT_CONNECT || rc == CURLE_COULDNT_RESOLVE_HOST) return {Outcome::Kind::NotRunning, nullptr, ""};
  if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && status > 0)) return {Outcome::Kind::NoAnswer, nullptr, error_text};
  bool body_read = rc == CURLE_OK;
  if (status == 401 || status == 403) return {Outcome::Kind::Unauthorized, nullptr, ""};
  if (status == 503) return {Outcome::Kind::Busy, nullptr, ""};
  auto text = text::to_valid_utf8(answer.data);
  if (status >= 400) {
    return {Outcome::Kind::Reply,
            error_reply(id_of(message), kErrorCode,
                        "โทฟราตอบ HTTP " + std::to_string(status) + ": " + (body_read ? first_chars(text, 300) : "")),
            ""};
  }
  if (!body_read) {
    std::string why = answer.too_large ? "answer is larger than 10485760 bytes" : error_text;
    return {Outcome::Kind::NoAnswer, nullptr, "อ่านคำตอบไม่ครบ: " + why};
  }
  if (text::trim(text).empty()) return {Outcome::Kind::Reply, nullptr, ""};
  auto parsed = json::parse(text);
  if (!parsed) return {Outcome::Kind::NoAnswer, nullptr, "คำตอบจากโทฟราอ่านไม่ออก"};
  return {Outcome::Kind::Reply, std::move(*parsed), ""};
}

Outcome probe_within(const Creds& creds, const std::string& agent, int timeout_seconds) {
  return post_with_timeout(creds, agent, {{"jsonrpc", "2.0"}, {"id", "probe"}, {"method", "ping"}}, timeout_seconds);
}

bool identity_ok(const nlohmann::json& reply) {
  if (!reply.is_object()) return false;
  auto profile = reply.value(nlohmann::json::json_pointer("/result/tovra_profile"), nlohmann::json());
  auto protocol = reply.value(nlohmann::json::json_pointer("/result/bridge_protocol"), nlohmann::json());
  return profile.is_string() && profile.get<std::string>() == profile::profile_name() &&
         json::as_i64(protocol) == kBridgeProtocol;
}

std::expected<void, std::string> check_endpoint(const std::string& agent) {
  auto dir = data_dir();
  if (!dir) return std::unexpected(std::string("หาโฟลเดอร์ข้อมูล Tovra ไม่พบ"));
  auto creds = read_creds(*dir);
  if (!creds) return std::unexpected(std::string("อ่านข้อมูลเชื่อมต่อ Tovra ไม่ได้ กรุณาเปิดแอปก่อน"));
  auto outcome = probe_within(*creds, agent, kProbeSeconds);
  if (outcome.kind == Outcome::Kind::Reply && identity_ok(outcome.reply)) return {};
  return std::unexpected(
      std::string("MCP_PREFLIGHT_FAILED: ตัวเชื่อมยังเข้าถึงแอปโปรไฟล์นี้ไม่ได้ จึงยังไม่สร้างข้อความเชื่อมต่อ"));
}

nlohmann::json diagnose() {
  auto dir = data_dir();
  nlohmann::json physical = nullptr;
  std::optional<Creds> creds;
  if (dir) {
    std::error_code ec;
    auto real = std::filesystem::canonical(*dir / "control.sqlite3", ec);
    if (!ec) physical = text::to_valid_utf8(real.string());
    creds = read_creds(*dir);
  }
  auto started = std::chrono::steady_clock::now();
  std::string status = "credentials_unavailable";
  nlohmann::json detail = nullptr;
  nlohmann::json probe_ms = nullptr;
  if (creds) {
    auto outcome = probe_within(*creds, "diagnostic", kProbeSeconds);
    switch (outcome.kind) {
      case Outcome::Kind::Reply: status = identity_ok(outcome.reply) ? "ready" : "profile_or_protocol_mismatch"; break;
      case Outcome::Kind::NotRunning: status = "app_not_running"; break;
      case Outcome::Kind::Unauthorized: status = "endpoint_auth_rejected"; break;
      case Outcome::Kind::Busy: status = "database_busy"; break;
      case Outcome::Kind::NoAnswer:
        status = "probe_failed";
        detail = outcome.detail;
        break;
    }
    probe_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                   .count();
  }
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // nlohmann::json keeps object keys in byte order, as the answer requires.
  return {
      {"data_dir", dir ? nlohmann::json(text::to_valid_utf8(dir->string())) : nlohmann::json(nullptr)},
      {"detail", detail},
      {"executable", ec ? nlohmann::json(nullptr) : nlohmann::json(text::to_valid_utf8(exe.string()))},
      {"physical_database", physical},
      {"port", creds ? nlohmann::json(creds->port) : nlohmann::json(nullptr)},
      {"probe_ms", probe_ms},
      {"probe_timeout_ms", kProbeSeconds * 1000},
      {"profile", profile::profile_name()},
      {"status", status},
      {"version", kAppVersion},
  };
}

namespace {

void write_reply(const nlohmann::json& reply) {
  std::string line = dump_line(reply) + "\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
}

// Delivers one tool call to the running application. Starting the application and
// waiting for it are not done here: a closed application is reported as such.
nlohmann::json forward(const std::filesystem::path& dir, const std::string& agent, const nlohmann::json& message) {
  auto id = id_of(message);
  auto creds = read_creds(dir);
  if (!creds) {
    std::error_code ec;
    if (std::filesystem::exists(dir / "control.sqlite3", ec)) {
      return error_reply(id, kErrorCode,
                         "TOVRA_CREDENTIALS_UNAVAILABLE: ฐานข้อมูลมีอยู่แต่ยังอ่านพอร์ตหรือสิทธิ์เชื่อมต่อไม่ได้ "
                         "คำสั่งยังไม่ได้ส่ง ตรวจการเปิดแอปและสิทธิ์เข้าถึงไฟล์ก่อนลองใหม่");
    }
    return error_reply(id, kErrorCode, "โทฟรายังไม่เคยเปิด/ยังไม่มีฐานข้อมูล · เปิดแอปโทฟราเองแล้วลองใหม่");
  }
  auto probe = probe_within(*creds, agent, kProbeSeconds);
  switch (probe.kind) {
    case Outcome::Kind::NotRunning:
      return error_reply(id, kErrorCode,
                         "โทฟราไม่ได้เปิดอยู่ (พอร์ต " + std::to_string(creds->port) +
                             ") · เปิดแอปโทฟราเองแล้วลองใหม่");
    case Outcome::Kind::Unauthorized:
    case Outcome::Kind::Busy:
    case Outcome::Kind::NoAnswer:
      return error_reply(id, kErrorCode,
                         "TOVRA_PREFLIGHT_FAILED: แอปยังไม่ตอบการตรวจเชื่อมต่อ คำสั่งนี้ยังไม่ได้ส่ง ลองใหม่ได้");
    case Outcome::Kind::Reply: break;
  }
  if (!identity_ok(probe.reply)) {
    return error_reply(id, kErrorCode,
                       "TOVRA_BRIDGE_MISMATCH: ตัวเชื่อมเป็นคนละโปรไฟล์หรือรุ่นการเชื่อมต่อ คำสั่งนี้ยังไม่ได้ส่ง");
  }
  auto sent = post_with_timeout(*creds, agent, message, 600);
  if (sent.kind == Outcome::Kind::Reply) return sent.reply;
  return error_reply(id, kErrorCode,
                     "ส่งคำสั่งไปแล้วแต่โทฟราไม่ตอบกลับ (" + sent.detail +
                         ") · ไม่รู้ว่าคำสั่งทำสำเร็จหรือไม่ ห้ามสั่งซ้ำทันที ให้เช็คสถานะด้วย get_run / get_operation / "
                         "get_project ก่อน");
}

constexpr size_t kMaxLine = 16 * 1024 * 1024;

// Reads one line without its line feed, keeping at most kMaxLine bytes in memory.
// Answers false at the end of input when nothing was read.
bool read_line(std::string& line, bool& too_long) {
  line.clear();
  too_long = false;
  bool any = false;
  for (int c; (c = std::getc(stdin)) != EOF;) {
    any = true;
    if (c == '\n') return true;
    if (line.size() < kMaxLine) {
      line += static_cast<char>(c);
    } else {
      too_long = true;
    }
  }
  return any;
}

}  // namespace

void run(const std::string& agent) {
  auto dir = data_dir();
  if (!dir) {
    std::fputs("tovra --mcp: หาโฟลเดอร์ข้อมูลของแอปไม่เจอ (ไม่มี HOME/APPDATA)\n", stderr);
    std::exit(2);
  }
  std::fprintf(stderr, "tovra --mcp: พร้อม (agent=%s, data=%s)\n", agent.c_str(), dir->c_str());
  std::string line;
  bool too_long = false;
  while (read_line(line, too_long)) {
    if (too_long) {
      write_reply(error_reply(nullptr, -32600, "คำขอใหญ่เกิน 16 MB"));
      continue;
    }
    if (!text::is_valid_utf8(line)) {
      write_reply(error_reply(nullptr, -32700, "parse error: invalid UTF-8"));
      continue;
    }
    if (text::trim(line).empty()) continue;
    // The strict reader's depth limit refuses a deeply nested line before any
    // value is built from it, so nothing below recurses without bound.
    auto parsed = json::parse(line);
    if (!parsed) {
      write_reply(error_reply(nullptr, -32700, "parse error"));
      continue;
    }
    auto messages = parsed->is_array() ? std::move(*parsed) : nlohmann::json::array({std::move(*parsed)});
    for (const auto& message : messages) {
      if (!message.is_object() || !message.contains("id")) continue;
      auto id = message["id"];
      std::string method = message.contains("method") && message["method"].is_string()
                               ? message["method"].get<std::string>()
                               : std::string();
      if (method == "ping") {
        write_reply({{"jsonrpc", "2.0"}, {"id", id}, {"result", nlohmann::json::object()}});
      } else if (method == "tools/call") {
        write_reply(forward(*dir, agent, message));
      } else {
        write_reply(error_reply(id, -32601, "method not found: " + method));
      }
    }
  }
  std::fflush(stdout);
  std::exit(0);
}

}  // namespace tovra::mcp::bridge
