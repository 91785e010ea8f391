#include "account/secret_service.hpp"

#include <libsecret/secret.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "account/key_slots.hpp"

namespace tovra::account::secret_service {
namespace {

const SecretSchema* schema() {
  static const SecretSchema s = [] {
    SecretSchema out{};
    out.name = "app.tovra.desktop.KeySlot";
    // Items are found by their attributes alone, whatever wrote them.
    out.flags = SECRET_SCHEMA_DONT_MATCH_NAME;
    out.attributes[0].name = "service";
    out.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    out.attributes[1].name = "account";
    out.attributes[1].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
    return out;
  }();
  return &s;
}

const std::string& service_name() {
  static const std::string s(kKeychainService);
  return s;
}

std::string take_message(GError* error) {
  std::string text = error && error->message ? error->message : "the Secret Service failed";
  if (error) g_error_free(error);
  return text;
}

}  // namespace

bool probe(std::chrono::milliseconds limit) {
  GCancellable* cancellable = g_cancellable_new();
  std::mutex mutex;
  std::condition_variable cv;
  bool done = false;
  bool answered = false;
  std::thread asker([&] {
    bool good = false;
    GError* error = nullptr;
    SecretService* service = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &error);
    if (service && !error) {
      const std::string probe_slot = "tovra-keychain-probe";
      gchar* found = secret_password_lookup_sync(schema(), cancellable, &error, "service", service_name().c_str(),
                                                 "account", probe_slot.c_str(), static_cast<char*>(nullptr));
      good = error == nullptr;
      if (found) secret_password_free(found);
    }
    if (error) g_error_free(error);
    if (service) g_object_unref(service);
    std::lock_guard lock(mutex);
    answered = good;
    done = true;
    cv.notify_all();
  });
  {
    std::unique_lock lock(mutex);
    if (!cv.wait_for(lock, limit, [&] { return done; })) g_cancellable_cancel(cancellable);
  }
  asker.join();
  g_object_unref(cancellable);
  return answered;
}

std::optional<std::string> lookup(std::string_view slot) {
  const std::string account(slot);
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(schema(), nullptr, &error, "service", service_name().c_str(), "account",
                                             account.c_str(), static_cast<char*>(nullptr));
  if (error) {
    g_error_free(error);
    if (found) secret_password_free(found);
    return std::nullopt;
  }
  if (!found) return std::nullopt;
  std::string value(found);
  secret_password_free(found);
  return value;
}

Result<void> store(std::string_view slot, std::string_view value) {
  const std::string account(slot), secret(value), label = "Tovra: " + account;
  GError* error = nullptr;
  gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(),
                                               nullptr, &error, "service", service_name().c_str(), "account",
                                               account.c_str(), static_cast<char*>(nullptr));
  if (!stored || error) return fail(AppError::other("keychain: " + take_message(error)));
  return {};
}

void clear(std::string_view slot) {
  const std::string account(slot);
  GError* error = nullptr;
  secret_password_clear_sync(schema(), nullptr, &error, "service", service_name().c_str(), "account", account.c_str(),
                             static_cast<char*>(nullptr));
  if (error) g_error_free(error);
}

}  // namespace tovra::account::secret_service
