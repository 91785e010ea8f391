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

const char* level_name(Level level);
// Builds one line (without newline) for the given Unix time in seconds.
std::string format_line(int64_t unix_secs, std::string_view target, Level level, std::string_view message);

// Starts writing to `file` (its folder is created 0700). Safe to call again.
bool set_file(const std::filesystem::path& file, uint64_t max_bytes = 5'000'000, int keep = 3);
void set_stdout(bool on);
// Test hook: every written line is also handed here.
void set_observer(std::function<void(Level, const std::string&)> observer);

void write(Level level, std::string_view target, std::string_view message);

inline void error(std::string_view target, std::string_view m) { write(Level::Error, target, m); }
inline void warn(std::string_view target, std::string_view m) { write(Level::Warn, target, m); }
inline void info(std::string_view target, std::string_view m) { write(Level::Info, target, m); }
inline void debug(std::string_view target, std::string_view m) { write(Level::Debug, target, m); }

}  // namespace tovra::log

namespace tovra::log {
// Logs `message` at warning level the first time a given (target, message)
// pair is seen in this process; for services that are not available yet.
void warn_once(std::string_view target, std::string_view message);
}  // namespace tovra::log
