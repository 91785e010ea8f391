// Whether speech goes to the cloud: at all (someone can pay), and for one
// project now (its payer and the user's consent). The first answer is cached
// process-wide until `stt::invalidate`; a key written by another path is seen
// only after the next invalidation.
#pragma once

#include <filesystem>

#include "ai_provider/install.hpp"

namespace tovra::stt {

// Whether cloud speech has a payer at all. Concurrent first callers wait for
// one look-up and all see its answer.
bool enabled(const ai_provider::Installed* inst);
// Whether the speech of the file at `path` goes to the cloud now: no without
// a payer (the project is not consulted), else whether the project's payer and
// consent give an endpoint. Never call it under the control database lock.
bool cloud_for(const ai_provider::Installed* inst, const std::filesystem::path& path);

}  // namespace tovra::stt
