// How this module replaces a store of the analysis folder: pretty-printed JSON
// through the durable file write, so a reader only ever sees a whole file.
#pragma once

#include <filesystem>

#include "durable_file.hpp"
#include "error.hpp"
#include "json/codec.hpp"

namespace tovra::analysis {

template <class T>
Result<void> write_store(const std::filesystem::path& dest, const T& record) {
  auto written = durable_file::write(dest, json::to_pretty(record));
  if (!written) {
    return fail(AppError::io_text("save analysis checkpoint " + dest.string() + ": " + written.error().text()));
  }
  return {};
}

}  // namespace tovra::analysis
