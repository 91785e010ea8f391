// The timing revision of a clip: a number that moves whenever anything that
// decides the clip's timing moves.
//
// A stand-in until renders compute their own timing: it hashes the clip's
// storyboard scene rows, which covers every stored timing input today.
#pragma once

#include <cstdint>
#include <string>

#include "db/sqlite.hpp"
#include "error.hpp"

namespace tovra::render::spec {

// `extended` also counts the inputs of the extended timing (a separate number).
Result<int64_t> timing_revision_of(db::Connection& project, const std::string& clip_id, bool extended);

}  // namespace tovra::render::spec
