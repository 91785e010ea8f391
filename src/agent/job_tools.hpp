// The tools each kind of native AI job may call. No kind has a list of its own
// yet, so every job gets the default list of the dispatcher.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tovra::agent {

std::optional<std::vector<std::string>> job_tools(std::string_view job_kind);

}  // namespace tovra::agent
