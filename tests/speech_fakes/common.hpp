// Shared bits of the stand-in speech programs: which build is running, the
// scripted failures every fake offers, and a log of each run's arguments.
#pragma once

#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

namespace fake {

inline std::string env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

inline bool is_baseline(const char* argv0) { return std::string_view(argv0).ends_with("-baseline"); }

inline std::string arg_after(const std::vector<std::string>& args, std::string_view flag) {
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == flag) return args[i + 1];
  return {};
}

inline bool has_pair(const std::vector<std::string>& args, std::string_view a, std::string_view b) {
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == a && args[i + 1] == b) return true;
  return false;
}

// Appends "<program name> <args...>" to the file named by `<PREFIX>_LOG`.
inline void log_run(const std::string& prefix, const char* argv0, const std::vector<std::string>& args) {
  const std::string path = env((prefix + "_LOG").c_str());
  if (path.empty()) return;
  std::ofstream out(path, std::ios::app);
  std::string name(argv0);
  if (auto slash = name.rfind('/'); slash != std::string::npos) name.erase(0, slash + 1);
  out << name;
  for (const auto& a : args) out << ' ' << a;
  out << '\n';
}

// `<PREFIX>_SIGILL`: "main" kills the main build with an illegal
// instruction, "all" every build. `<PREFIX>_STALL`: "always" hangs without
// output; "first" hangs unless the safe-retry pair "-mc" "0" is given.
// `<PREFIX>_FAIL`: the text is printed to standard error and the program exits 1.
inline void scripted_failures(const std::string& prefix, const char* argv0, const std::vector<std::string>& args) {
  const std::string sigill = env((prefix + "_SIGILL").c_str());
  if (sigill == "all" || (sigill == "main" && !is_baseline(argv0))) {
    ::signal(SIGILL, SIG_DFL);
    ::raise(SIGILL);
  }
  const std::string stall = env((prefix + "_STALL").c_str());
  if (stall == "always" || (stall == "first" && !has_pair(args, "-mc", "0"))) {
    std::fputs("stalling\n", stderr);
    std::fflush(stderr);
    for (;;) ::pause();
  }
  const std::string failure = env((prefix + "_FAIL").c_str());
  if (!failure.empty()) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    std::exit(1);
  }
}

}  // namespace fake
