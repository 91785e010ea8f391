// The two texts of a project's card in the project list: a status word and one
// line for the user, summed up from a bundle. Cached in the control database's
// registry so the list never opens a project database to describe a project.
#pragma once

#include <string>

#include "bundle/project_bundle.hpp"

namespace tovra::bundle {

struct DisplayLine {
  std::string status;  // "setup", "storyboard", "rendering" or "done"
  std::string line;

  bool operator==(const DisplayLine&) const = default;
};

// Reads the bundle only; never fails.
DisplayLine display_line(const ProjectBundle& bundle);

}  // namespace tovra::bundle
