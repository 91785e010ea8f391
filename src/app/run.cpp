#include "app/run.hpp"

#include <cstdio>

namespace tovra::app {

int run(int, char**) {
  std::fputs("tovra: the desktop application is not built yet\n", stderr);
  return 1;
}

}  // namespace tovra::app
