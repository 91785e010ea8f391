#include "account/key_slots.hpp"

#include <mutex>

#include "account/file_store.hpp"
#include "account/secret_service.hpp"
#include "binaries/binaries.hpp"
#include "env.hpp"
#include "log.hpp"

namespace tovra::account {
namespace {

constexpr log::Target kLogTarget = "tovra::account";
constexpr auto kProbeLimit = std::chrono::milliseconds(3000);
// "The application does not yet know where it keeps its data."
constexpr const char* kNoDataFolder = "ยังไม่รู้ว่าแอปเก็บข้อมูลไว้ที่ไหน";

std::optional<FileStore> file_store(std::string_view slot) {
  auto data = binaries::app_data_dir();
  if (!data) return std::nullopt;
  return FileStore(*data / "secrets", std::string(slot));
}

}  // namespace

bool env_says_yes(const char* name) { return env::switch_on(name); }

namespace {
struct Switches {
  bool no_keychain;
  bool qa;
};
// Read once: setting either later in the process changes nothing.
const Switches& switches() {
  static const Switches s{env_says_yes("TOVRA_NO_KEYCHAIN"), env::switch_on("TOVRA_QA")};
  return s;
}
}  // namespace

bool keychain_disabled() { return switches().no_keychain || switches().qa; }

BackendChoice choose_backend(const BackendInputs& in) {
  if (in.no_keychain) return {Backend::Files, "TOVRA_NO_KEYCHAIN is on"};
  if (in.qa) return {Backend::Files, "test mode"};
  if (!in.session_bus) return {Backend::Files, "no session bus"};
  if (!in.probe || !in.probe()) return {Backend::Files, "no Secret Service answered"};
  return {Backend::SecretService, "the Secret Service answered"};
}

Backend backend() {
  static const Backend chosen = [] {
    auto bus = env::get("DBUS_SESSION_BUS_ADDRESS");
    BackendChoice choice = choose_backend({
        .no_keychain = switches().no_keychain,
        .qa = switches().qa,
        .session_bus = bus && !bus->empty(),
        .probe = [] { return secret_service::probe(kProbeLimit); },
    });
    log::info(kLogTarget, choice.backend == Backend::SecretService
                              ? "key slots: Secret Service (" + choice.reason + ")"
                              : "key slots: files in the data folder (" + choice.reason + ")");
    return choice.backend;
  }();
  return chosen;
}

std::optional<std::string> slot_get(std::string_view slot) {
  if (backend() == Backend::SecretService) return secret_service::lookup(slot);
  auto store = file_store(slot);
  if (!store) return std::nullopt;
  return store->get();
}

Result<void> slot_set(std::string_view slot, std::string_view value) {
  if (backend() == Backend::SecretService) return secret_service::store(slot, value);
  auto store = file_store(slot);
  if (!store) return fail(AppError::other(kNoDataFolder));
  return store->set(value);
}

void slot_clear(std::string_view slot) {
  if (backend() == Backend::SecretService) return secret_service::clear(slot);
  if (auto store = file_store(slot)) store->clear();
}

std::optional<std::string> SlotStore::get() const { return slot_get(slot_); }
Result<void> SlotStore::set(std::string_view value) { return slot_set(slot_, value); }
void SlotStore::clear() { slot_clear(slot_); }

}  // namespace tovra::account
