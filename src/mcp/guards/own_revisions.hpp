// Project revisions a run raised itself, so that its own later stale
// `expected_revision` is not taken as a conflict. Not recorded yet: the hooks
// are in place for the workflow worker.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tovra::mcp::own_revisions {

struct Note {
  std::optional<std::string> run_id;
  std::optional<std::string> project_id;
  std::optional<int64_t> revision;
};

// Notes the run's project and its revision before a tool body runs.
inline Note before(const std::optional<std::string>& run_id) { return Note{run_id, std::nullopt, std::nullopt}; }
// Records the revisions raised since the note as the run's own.
inline void after(const Note&) {}

}  // namespace tovra::mcp::own_revisions
