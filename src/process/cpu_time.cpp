#include "process/cpu_time.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

namespace tovra::process {

std::optional<liveness::Duration> child_cpu_time(pid_t pid) {
  if (pid <= 0) return std::nullopt;
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  // The command name may hold spaces and parentheses; fields follow the last ')'.
  auto close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream rest(line.substr(close + 1));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // After ')': state(3) ppid pgrp session tty tpgid flags minflt cminflt majflt cmajflt utime(14) stime(15)
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    try {
      if (i == 14) utime = std::stoull(field);
      if (i == 15) stime = std::stoull(field);
    } catch (...) {
      return std::nullopt;
    }
  }
  const long ticks = ::sysconf(_SC_CLK_TCK);
  if (ticks <= 0) return std::nullopt;
  const auto total = static_cast<long double>(utime + stime) / static_cast<long double>(ticks);
  return std::chrono::duration_cast<liveness::Duration>(std::chrono::duration<long double>(total));
}

}  // namespace tovra::process
