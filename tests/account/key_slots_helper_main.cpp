// A helper program for the key-slot tests: the store is chosen once per
// process and the data folder recorded once, so each scenario runs in a fresh
// process of its own (the Secret Service one inside a private session bus).
// Usage: tovra_key_slots_helper <files|no-data|keychain> [data folder]
// Prints one line per failed check and exits 0 when every check held.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "account/key_slots.hpp"
#include "binaries/binaries.hpp"
#include "log.hpp"

namespace fs = std::filesystem;
using namespace tovra;
using namespace tovra::account;

namespace {

constexpr const char* kKey = "sk-or-v1-0123456789abcdefSECRETVALUE";
constexpr const char* kToken = "account-token-QWERTYUIOP-1234567890";
int failures = 0;
std::string log_lines;

void check(bool ok, const std::string& what) {
  if (ok) return;
  ++failures;
  std::printf("FAILED: %s\n", what.c_str());
}

unsigned mode_of(const fs::path& p) {
  struct stat st {};
  if (::stat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 0777;
}

void set_get_clear(const fs::path& data, bool files) {
  check(slot_get(kOpenRouterKeySlot) == std::nullopt, "a fresh slot reads empty");
  check(slot_set(kOpenRouterKeySlot, "first-value-to-replace").has_value(), "first set");
  auto set = slot_set(kOpenRouterKeySlot, kKey);
  check(set.has_value(), "set: " + (set ? std::string() : set.error().display()));
  check(slot_get(kOpenRouterKeySlot) == kKey, "get gives the value set");
  AccountTokenStore token;
  check(token.set(kToken).has_value(), "token set");
  check(token.get() == kToken, "token get");
  check(slot_get(kGoogleKeySlot) == std::nullopt, "slots are apart");
  if (files) {
    check(mode_of(data / "secrets") == 0700, "secrets folder 0700");
    check(mode_of(data / "secrets" / "openrouter-api-key.txt") == 0600, "slot file 0600");
    check(mode_of(data / "secrets" / "tovra-account-token.txt") == 0600, "token file 0600");
  } else {
    check(!fs::exists(data / "secrets"), "the Secret Service writes no file");
  }
  slot_clear(kOpenRouterKeySlot);
  check(slot_get(kOpenRouterKeySlot) == std::nullopt, "cleared");
  check(token.get() == kToken, "clearing one slot keeps the others");
  token.clear();
  check(token.get() == std::nullopt, "token cleared");
  slot_clear(kGoogleKeySlot);  // never set: silent
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::string mode = argv[1];
  log::set_stdout(false);
  log::set_observer([](log::Level, const std::string& line) { log_lines += line + "\n"; });
  if (mode == "no-data") {
    check(backend() == Backend::Files, "files without a keychain");
    check(slot_get(kOpenRouterKeySlot) == std::nullopt, "reads empty without a data folder");
    auto r = slot_set(kOpenRouterKeySlot, kKey);
    check(!r && r.error().display() == "ยังไม่รู้ว่าแอปเก็บข้อมูลไว้ที่ไหน", "writing needs the data folder");
    slot_clear(kOpenRouterKeySlot);
  } else if (argc >= 3 && (mode == "files" || mode == "keychain")) {
    const fs::path data = argv[2];
    binaries::init(data);
    const bool files = mode == "files";
    check(backend() == (files ? Backend::Files : Backend::SecretService), "the store chosen");
    check(log_lines.find(files ? "key slots: files" : "key slots: Secret Service") != std::string::npos,
          "the choice is logged");
    set_get_clear(data, files);
  } else {
    return 2;
  }
  check(log_lines.find(kKey) == std::string::npos && log_lines.find(kToken) == std::string::npos,
        "no key or token in the log");
  std::fputs(log_lines.c_str(), stdout);
  return failures == 0 ? 0 : 1;
}
