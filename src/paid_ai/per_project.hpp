// Paid calls for one project: the payer the user chose for it in the chat
// (only for outside runs, or while the AI source is unset or an outside
// coding agent), else the selected-source rule; then the user's consent. A
// chosen payer that cannot pay is never replaced by the other payer.
// Every function takes the control database lock itself: callers must not hold it.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "ai_provider/endpoint.hpp"
#include "ai_provider/install.hpp"
#include "decisions/fail.hpp"
#include "paid_ai/off.hpp"

namespace tovra::paid_ai {

// Whether a paid call with `endpoint` may run without asking. The project is
// `project`, else this thread's project scope, else the project that owns
// `path`; nothing installed or an unreadable setting gives NoAnswer.
Decision auto_decide(const ai_provider::Installed* inst, const std::optional<std::string>& project,
                     const std::optional<std::filesystem::path>& path, const ai_provider::Endpoint& endpoint);
// Whether image questions for the project (or path) would get an endpoint now.
bool open_now(const ai_provider::Installed* inst, const std::optional<std::string>& project,
              const std::optional<std::filesystem::path>& path);

}  // namespace tovra::paid_ai

namespace tovra::ai_provider {

// The chosen payer of the project (or the scope's, or the path's owner), when it applies.
std::optional<std::string> chosen_for_project(const Installed* inst, const std::optional<std::string>& project,
                                              const std::optional<std::filesystem::path>& path);
// Image questions: the chosen payer or the selected source, then consent.
std::expected<Endpoint, decisions::DecisionFail> auto_decisions_at(const Installed* inst,
                                                                   const std::optional<std::string>& project,
                                                                   const std::optional<std::filesystem::path>& path);
// Cloud speech-to-text of a file; nothing when nobody can pay or consent refuses.
std::optional<Endpoint> auto_stt(const Installed* inst, const std::filesystem::path& path);

}  // namespace tovra::ai_provider
