// The process entry: command-line modes first, otherwise the desktop application.
#pragma once

namespace tovra::app {

int run(int argc, char** argv);

}  // namespace tovra::app
