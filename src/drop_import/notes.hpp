// The English notes that tell the agent what happened to the user's dropped files.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "drop_import/records.hpp"

namespace tovra::drop_import {

// "[Tovra] The user dropped <count> into <place>: <names> (copied into <folder>)."
// Nothing when the report copied no file.
std::optional<std::string> ai_note(const DropCopyReport& report);

// The note for files moved out of the footage into the references folder.
std::optional<std::string> ai_reference_note(const std::vector<CopiedFile>& moved);

// The last non-empty piece of a path text split at "/" and "\" (the whole text
// when there is none); the chat lists refusals by this name.
std::string last_piece(const std::string& path_text);

// "<name> (<reason>)": one refused file in the chat's list of refusals.
std::string refusal_line(const NotCopied& refused);

}  // namespace tovra::drop_import
