#include "binaries/describe_exit.hpp"

#include <sys/wait.h>

namespace tovra::dev_binaries {

std::string describe_exit(int status) {
  if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    const char* name = "signal";
    switch (sig) {
      case 2: name = "SIGINT"; break;
      case 6: name = "SIGABRT"; break;
      case 9: name = "SIGKILL"; break;
      case 11: name = "SIGSEGV"; break;
      case 15: name = "SIGTERM"; break;
      default: break;
    }
    return std::string("killed by ") + name + " (signal " + std::to_string(sig) + ")";
  }
  return "ended without an exit code";
}

}  // namespace tovra::dev_binaries
