// The one write of the analysis folder's JSON stores: the record is written
// pretty (two spaces, no final line break) and handed to the durable file
// write, so a reader only ever sees a complete old or a complete new file.
// No folder is created: callers make the analysis or evidence folder first.
#pragma once

#include <filesystem>
#include <string_view>

#include "error.hpp"
#include "json/codec.hpp"

namespace tovra::analysis {

// Bytes already in their written form. A failed write is the I/O error
// "save analysis checkpoint {dest}: {cause}" and leaves no temporary file.
Result<void> atomic_bytes(const std::filesystem::path& dest, std::string_view bytes);

// Any record with a JSON codec, written pretty.
template <class T>
Result<void> atomic(const std::filesystem::path& dest, const T& record) {
  return atomic_bytes(dest, json::to_pretty(record));
}

}  // namespace tovra::analysis
