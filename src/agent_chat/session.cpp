#include "agent_chat/session.hpp"

#include <array>
#include <mutex>
#include <unordered_map>

#include "hash/sha256.hpp"
#include "ids.hpp"

namespace tovra::agent_chat::session {
namespace {

std::string base64url_no_padding(const uint8_t* bytes, size_t n) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((n * 4 + 2) / 3);
  size_t i = 0;
  for (; i + 3 <= n; i += 3) {
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  if (n - i == 1) {
    const uint32_t v = uint32_t{bytes[i]} << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
  } else if (n - i == 2) {
    const uint32_t v = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

}  // namespace

struct SessionRegistry::Table {
  mutable std::mutex mutex;
  std::unordered_map<std::string, AgentSession> by_fingerprint;
};

SessionRegistry::Table& SessionRegistry::table() const {
  // One table for the process; `global()` hands out the one registry.
  static Table table;
  return table;
}

SessionRegistry& SessionRegistry::global() {
  static SessionRegistry registry;
  return registry;
}

std::string token_fingerprint(std::string_view text) { return hash::sha256_hex(text); }

std::optional<AgentSession> SessionRegistry::lookup(std::string_view token) const {
  const std::string key = token_fingerprint(token);
  Table& t = table();
  std::lock_guard lock(t.mutex);
  const auto found = t.by_fingerprint.find(key);
  if (found == t.by_fingerprint.end()) return std::nullopt;
  return found->second;
}

std::string SessionRegistry::mint(const AgentSession& session) {
  std::array<uint8_t, 32> bytes{};
  ids::random_bytes(bytes.data(), bytes.size());
  std::string token = "kas_" + base64url_no_padding(bytes.data(), bytes.size());
  Table& t = table();
  std::lock_guard lock(t.mutex);
  t.by_fingerprint.insert_or_assign(token_fingerprint(token), session);
  return token;
}

void SessionRegistry::update_chat(std::string_view chat_id,
                                  const std::optional<std::string>& project_id,
                                  const std::vector<std::filesystem::path>& granted_folders) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  for (auto& [key, session] : t.by_fingerprint) {
    if (session.chat_id != chat_id) continue;
    session.project_id = project_id;
    session.granted_folders = granted_folders;
  }
}

void SessionRegistry::revoke_chat(std::string_view chat_id) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  std::erase_if(t.by_fingerprint, [&](const auto& entry) { return entry.second.chat_id == chat_id; });
}

void SessionRegistry::close_delegate_session(std::string_view delegate_id) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  std::erase_if(t.by_fingerprint, [&](const auto& entry) {
    const auto* delegate = std::get_if<DelegateHelper>(&entry.second.kind);
    return delegate != nullptr && delegate->delegate_id == delegate_id;
  });
}

size_t SessionRegistry::revoke_where(const std::function<bool(const AgentSession&)>& test) {
  Table& t = table();
  std::lock_guard lock(t.mutex);
  return std::erase_if(t.by_fingerprint, [&](const auto& entry) { return test(entry.second); });
}

}  // namespace tovra::agent_chat::session
