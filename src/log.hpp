// Application log: "[YYYY-MM-DD][HH:MM:SS][target][LEVEL] message" in UTC.
// Info and above go to standard output and, once a file is set, to a log file
// rotated when it would pass 5,000,000 bytes with at most 3 older files kept.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include <fmt/format.h>

namespace tovra::log {

enum class Level { Error, Warn, Info, Debug, Trace };

namespace detail {
// Not constexpr: reaching it while checking a target stops the build.
inline void log_target_must_be_tovra_module_path() {}
}  // namespace detail

// The one form of a log target: "tovra::" and the module's path in lower
// snake case ("tovra::queue", "tovra::analysis::preview"). Checked while
// compiling, so a target of another form cannot be written; each module names
// its target once, as a constant (`kLogTarget`).
class Target {
 public:
  consteval Target() : text_("tovra") {}
  consteval Target(const char* text) : Target(std::string_view(text)) {}
  consteval Target(std::string_view text) : text_(text) {
    if (!valid(text)) detail::log_target_must_be_tovra_module_path();
  }
  constexpr std::string_view text() const { return text_; }

  static constexpr bool valid(std::string_view t) {
    constexpr std::string_view kRoot = "tovra";
    if (!t.starts_with(kRoot)) return false;
    t.remove_prefix(kRoot.size());
    while (!t.empty()) {
      if (!t.starts_with("::") || t.size() == 2) return false;
      t.remove_prefix(2);
      size_t n = 0;
      while (n < t.size() && ((t[n] >= 'a' && t[n] <= 'z') || (t[n] >= '0' && t[n] <= '9') || t[n] == '_')) ++n;
      if (n == 0) return false;
      t.remove_prefix(n);
    }
    return true;
  }

 private:
  std::string_view text_;
};

const char* level_name(Level level);
// Builds one line (without newline) for the given Unix time in seconds.
std::string format_line(int64_t unix_secs, std::string_view target, Level level, std::string_view message);

// Starts writing to `file` (its folder is created 0700). Safe to call again.
bool set_file(const std::filesystem::path& file, uint64_t max_bytes = 5'000'000, int keep = 3);
void set_stdout(bool on);
// Test hook: every written line is also handed here.
void set_observer(std::function<void(Level, const std::string&)> observer);

void write(Level level, Target target, std::string_view message);

inline void error(Target target, std::string_view m) { write(Level::Error, target, m); }
inline void warn(Target target, std::string_view m) { write(Level::Warn, target, m); }
inline void info(Target target, std::string_view m) { write(Level::Info, target, m); }
inline void debug(Target target, std::string_view m) { write(Level::Debug, target, m); }

}  // namespace tovra::log

namespace tovra::log {
// Logs `message` at warning level the first time a given (target, message)
// pair is seen in this process; for services that are not available yet.
void warn_once(Target target, std::string_view message);
}  // namespace tovra::log
