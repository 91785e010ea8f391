#include "shell/opener.hpp"

#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <thread>

#ifdef TOVRA_HAVE_WEBKIT
#include <gio/gio.h>
#endif

extern char** environ;

namespace tovra::shell {
namespace {

std::string percent_encode_path(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '-' ||
                 c == '_' || c == '.' || c == '~';
    if (plain) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

}  // namespace

Result<std::string> openable_uri(std::string_view target) {
  for (unsigned char c : target)
    if (c < 0x20 || c == 0x7f) return fail(AppError::invalid("cannot open a target holding control characters"));
  if (target.starts_with("https://") || target.starts_with("http://") || target.starts_with("mailto:"))
    return std::string(target);
  if (!target.empty() && target.front() == '/') return "file://" + percent_encode_path(target);
  return fail(AppError::invalid("cannot open " + tovra::quoted(target) + ": only web addresses and absolute paths"));
}

Result<void> open_external(std::string_view target) {
  std::string uri = TRY(openable_uri(target));
#ifdef TOVRA_HAVE_WEBKIT
  GError* error = nullptr;
  if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
  std::string message = error ? error->message : "no handler";
  if (error) g_error_free(error);
  return fail(AppError::other("cannot open " + tovra::quoted(uri) + ": " + message));
#else
  std::vector<char*> argv = {const_cast<char*>("xdg-open"), uri.data(), nullptr};
  pid_t pid = 0;
  if (int rc = posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ); rc != 0)
    return fail(AppError::io(std::error_code(rc, std::system_category()), "xdg-open"));
  // xdg-open returns quickly once it has handed the URI over; reap it off this thread.
  std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
  return {};
#endif
}

}  // namespace tovra::shell
