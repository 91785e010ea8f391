// The end of an AI job's log, as the page shows it while the job runs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace tovra::agent {

// The last `max_lines` lines of the file joined with "\n" (a line's trailing
// "\r" dropped, no "\n" at the end). Only the file's end is read, however
// long the log has grown; invalid UTF-8 there is replaced. A file that cannot
// be read gives the empty text.
std::string log_tail(const std::filesystem::path& file, std::uint64_t max_lines);

}  // namespace tovra::agent
