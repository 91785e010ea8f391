// One entry of the project list: a registry row with the project's cover information.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tovra::models {

// Cover information of a project, written into the summary's own object.
struct CoverInfo {
  std::vector<std::string> cover_frames;
  std::vector<std::string> done_thumbs;  // newest first
  int64_t footage_count = 0;
};

struct ProjectSummary {
  std::string project_id;
  std::string name;
  std::string footage_folder;
  std::string project_db_path;
  std::optional<int64_t> last_opened_at_ms;
  std::optional<std::string> unavailable_reason;
  std::string status;
  std::string meta;
  int64_t updated_at_ms = 0;
  int64_t created_at_ms = 0;
  CoverInfo cover;
};

// Every field as a key, in declaration order; an absent value is null.
nlohmann::ordered_json to_json(const ProjectSummary& r);

}  // namespace tovra::models
