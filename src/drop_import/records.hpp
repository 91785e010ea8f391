// The records of a drop: per-file outcomes, the report the front-end receives
// and hands back, and the payload of one progress event.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "error.hpp"
#include "json/codec.hpp"

namespace tovra::drop_import {

struct CopiedFile {
  std::string from;  // the path exactly as the caller gave it
  std::string to;
  bool operator==(const CopiedFile&) const = default;
  static const json::Schema<CopiedFile>& json_schema();
};

struct NotCopied {
  std::string from;
  std::string reason;  // Thai, for the user
  bool operator==(const NotCopied&) const = default;
  static const json::Schema<NotCopied>& json_schema();
};

struct DropCopyReport {
  std::string folder;
  bool created = false;  // made by this run and still there after it
  std::vector<CopiedFile> copied;
  std::vector<NotCopied> skipped;
  std::vector<NotCopied> failed;
  bool operator==(const DropCopyReport&) const = default;
  // Every field is required; keys it does not know are skipped.
  static const json::Schema<DropCopyReport>& json_schema();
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
// The "tovra://drop-copy" payload: the five keys in the record's order.
std::string to_compact(const DropCopyProgress& r);

// Readers of a JSON text (an object, or an array of the field values in order)
// by the strict reader: a repeated key is refused, and errors are Json errors
// carrying the reader's message and place, e.g.
// "missing field `folder` at line 1 column 2". A value already parsed is read
// with json::read_value.
Result<CopiedFile> read_copied_file(std::string_view text);
Result<NotCopied> read_not_copied(std::string_view text);
Result<DropCopyReport> read_report(std::string_view text);

}  // namespace tovra::drop_import
