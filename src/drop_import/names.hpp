// Names of the folders made for dropped files, and the search for a free one.
#pragma once

#include <filesystem>
#include <string>

#include "error.hpp"

namespace tovra::drop_import {

// The name of a new folder for one dropped file: its cleaned stem (at most 40
// characters, "คลิป" for an empty or reserved device name) and, when the date
// text has digits or hyphens, "-" and the first ten of them.
std::string folder_name(const std::filesystem::path& dropped, const std::string& date);

// root/<name>, else root/<name>-2, -3, ...: the first at which nothing exists.
// Creates nothing; fails when no free name turns up within the bound.
Result<std::filesystem::path> unique_folder(const std::filesystem::path& root, const std::string& name);

}  // namespace tovra::drop_import
