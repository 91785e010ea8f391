// Whether the phrases stored under an engine identifier were timed by the
// current method ("align4"), so that no re-derivation is needed.
#pragma once

#include <string_view>

namespace tovra::stt {

// Identifiers other than cloud ones ("openrouter/" ... "tovra-vad-windows1")
// are current: their phrases, if any, do not come from the cloud path.
bool phrases_current(std::string_view engine);

}  // namespace tovra::stt

#include <string>

namespace tovra::stt {

// The identifier to store with segments whose phrases were timed again by the
// current method: the cloud identifier with its old align marker replaced.
std::string engine_rederived(std::string_view engine);

}  // namespace tovra::stt
