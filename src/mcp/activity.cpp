#include "mcp/activity.hpp"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <memory>

#include "durable_file.hpp"
#include "json/source.hpp"
#include "json/write.hpp"

namespace tovra::mcp {
namespace {

constexpr int64_t kThrottleMs = 4999;

std::atomic<ActivityLog*> g_log{nullptr};

bool recorded(std::string_view agent) { return agent == "claude" || agent == "codex" || agent == "tovra"; }

int64_t now_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : ms;
}

}  // namespace

std::map<std::string, int64_t> read_activity(const std::filesystem::path& folder) {
  std::map<std::string, int64_t> out;
  std::ifstream in(folder / kActivityFile, std::ios::binary);
  if (!in) return out;
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return out;
  auto parsed = json::parse(text.str());
  if (!parsed || !parsed->is_object()) return out;
  for (const auto& [name, value] : parsed->items()) {
    auto time = json::as_i64(value);
    if (!time) return {};
    out[name] = *time;
  }
  return out;
}

void ActivityLog::note(std::string_view agent, int64_t now) {
  if (!recorded(agent)) return;
  std::lock_guard lock(mutex_);
  if (!last_ || last_->empty()) last_ = read_activity(folder_);
  const std::string name(agent);
  if (auto found = last_->find(name); found != last_->end() && now - found->second <= kThrottleMs) return;
  (*last_)[name] = now;
  json::Value map = json::Value::object();
  for (const auto& [key, time] : *last_) map[key] = time;
  (void)durable_file::write(folder_ / kActivityFile, json::compact(map));
}

void set_activity_dir(const std::filesystem::path& folder) {
  if (g_log.load() != nullptr) return;
  // Lives for the whole process, like the folder it names.
  auto* log = new ActivityLog(folder);
  ActivityLog* expected = nullptr;
  if (!g_log.compare_exchange_strong(expected, log)) delete log;
}

void note_activity(std::string_view agent) {
  if (!recorded(agent)) return;
  if (ActivityLog* log = g_log.load()) log->note(agent, now_ms());
}

}  // namespace tovra::mcp
