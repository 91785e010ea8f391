// The body of the front-end's `copy_dropped_files` command: choose the folder,
// copy on a worker thread with progress events, answer the report as JSON.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "error.hpp"
#include "events.hpp"
#include "json/codec.hpp"

namespace tovra::drop_import {

struct CopyDroppedArgs {
  std::vector<std::string> paths;
  std::optional<std::string> project_id;
  std::string date;
  static const json::Schema<CopyDroppedArgs>& json_schema();  // paths, projectId, date
};

// Looks a project's registered footage folder up in the control database
// (under its lock, released before the copy): nothing for an unknown project.
using FootageFolderLookup = std::function<Result<std::optional<std::string>>(const std::string& project_id)>;

Result<nlohmann::ordered_json> copy_dropped_files(const CopyDroppedArgs& args, const FootageFolderLookup& lookup,
                                                  events::Sink& events);

}  // namespace tovra::drop_import
