// Key slots: named places that hold one secret text each (the user's own AI
// keys and the signed-in account's token). They live in the desktop's Secret
// Service when the session has one that answers, otherwise (and always in
// test mode or with TOVRA_NO_KEYCHAIN) in owner-only files of the data
// folder. Which of the two is decided once per process. No value is ever
// logged or cached in memory: every read asks the store again.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"

namespace tovra::account {

inline constexpr std::string_view kOpenRouterKeySlot = "openrouter-api-key";
inline constexpr std::string_view kGoogleKeySlot = "google-api-key";
inline constexpr std::string_view kAccountTokenSlot = "tovra-account-token";
// The Secret Service attribute `service` of every slot item.
inline constexpr std::string_view kKeychainService = "app.tovra.desktop";

// One slot.
class TokenStore {
 public:
  virtual ~TokenStore() = default;
  virtual std::optional<std::string> get() const = 0;
  virtual Result<void> set(std::string_view value) = 0;
  virtual void clear() = 0;
};
using SharedTokenStore = std::shared_ptr<TokenStore>;

// The slot of the given name through slot_get/slot_set/slot_clear.
class SlotStore : public TokenStore {
 public:
  explicit SlotStore(std::string slot) : slot_(std::move(slot)) {}
  std::optional<std::string> get() const override;
  Result<void> set(std::string_view value) override;
  void clear() override;
  const std::string& slot() const { return slot_; }

 private:
  std::string slot_;
};

class OpenRouterKeyStore : public SlotStore {
 public:
  OpenRouterKeyStore() : SlotStore(std::string(kOpenRouterKeySlot)) {}
};
class GoogleKeyStore : public SlotStore {
 public:
  GoogleKeyStore() : SlotStore(std::string(kGoogleKeySlot)) {}
};
class AccountTokenStore : public SlotStore {
 public:
  AccountTokenStore() : SlotStore(std::string(kAccountTokenSlot)) {}
};

// Never fails: a missing item, a refusing keychain or an unknown data folder read as empty.
std::optional<std::string> slot_get(std::string_view slot);
Result<void> slot_set(std::string_view slot, std::string_view value);
// Failures (an empty slot included) are ignored.
void slot_clear(std::string_view slot);

// The switch rule of TOVRA_NO_KEYCHAIN: set, valid UTF-8, and trimmed exactly
// "1", "yes" or "true" (letter case counts).
bool env_says_yes(const char* name);

enum class Backend { SecretService, Files };

struct BackendInputs {
  bool no_keychain = false;  // TOVRA_NO_KEYCHAIN
  bool qa = false;           // TOVRA_QA
  bool session_bus = false;  // DBUS_SESSION_BUS_ADDRESS is set
  // Whether a Secret Service answers within its time limit; asked only when
  // nothing above already decided for the files.
  std::function<bool()> probe;
};
struct BackendChoice {
  Backend backend = Backend::Files;
  std::string reason;  // for the log: never a value
};
BackendChoice choose_backend(const BackendInputs& in);

// The process's choice, made (and logged) on first use.
Backend backend();
// Whether the keychain is switched off by the environment (computed once).
bool keychain_disabled();

}  // namespace tovra::account
