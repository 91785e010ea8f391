// The records of a drop: per-file outcomes, the report the front-end receives
// and hands back, and the payload of one progress event.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "error.hpp"

namespace tovra::drop_import {

struct CopiedFile {
  std::string from;  // the path exactly as the caller gave it
  std::string to;
  bool operator==(const CopiedFile&) const = default;
};

struct NotCopied {
  std::string from;
  std::string reason;  // Thai, for the user
  bool operator==(const NotCopied&) const = default;
};

struct DropCopyReport {
  std::string folder;
  bool created = false;  // made by this run and still there after it
  std::vector<CopiedFile> copied;
  std::vector<NotCopied> skipped;
  std::vector<NotCopied> failed;
  bool operator==(const DropCopyReport&) const = default;
};

struct DropCopyProgress {
  std::string file;
  uint64_t index = 0;
  uint64_t count = 0;
  uint64_t copied_bytes = 0;
  uint64_t total_bytes = 0;
  bool operator==(const DropCopyProgress&) const = default;
};

nlohmann::ordered_json to_json(const CopiedFile& r);
nlohmann::ordered_json to_json(const NotCopied& r);
nlohmann::ordered_json to_json(const DropCopyReport& r);
nlohmann::ordered_json to_json(const DropCopyProgress& r);

// Readers of a JSON value (an object or an array of the field values in
// order). Errors are Json errors carrying the reader's message, e.g.
// "missing field `folder`" or "invalid type: integer `3`, expected a string".
Result<CopiedFile> read_copied_file(const nlohmann::json& v);
Result<NotCopied> read_not_copied(const nlohmann::json& v);
Result<DropCopyReport> read_report(const nlohmann::json& v);

}  // namespace tovra::drop_import
