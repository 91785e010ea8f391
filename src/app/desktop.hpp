// The desktop application: the shell with the set-up sequence and the exit
// and second-launch callbacks.
#pragma once

#include <string>
#include <vector>

namespace tovra::app {

int run_desktop(const std::vector<std::string>& args);

}  // namespace tovra::app
