#include "drop_import/records.hpp"

namespace tovra::drop_import {

nlohmann::ordered_json to_json(const CopiedFile& r) {
  return nlohmann::ordered_json{{"from", r.from}, {"to", r.to}};
}
nlohmann::ordered_json to_json(const NotCopied& r) {
  return nlohmann::ordered_json{{"from", r.from}, {"reason", r.reason}};
}
nlohmann::ordered_json to_json(const DropCopyReport& r) {
  nlohmann::ordered_json j;
  j["folder"] = r.folder;
  j["created"] = r.created;
  j["copied"] = nlohmann::ordered_json::array();
  for (const auto& c : r.copied) j["copied"].push_back(to_json(c));
  j["skipped"] = nlohmann::ordered_json::array();
  for (const auto& s : r.skipped) j["skipped"].push_back(to_json(s));
  j["failed"] = nlohmann::ordered_json::array();
  for (const auto& f : r.failed) j["failed"].push_back(to_json(f));
  return j;
}
nlohmann::ordered_json to_json(const DropCopyProgress& r) {
  return nlohmann::ordered_json{{"file", r.file},
                                {"index", r.index},
                                {"count", r.count},
                                {"copiedBytes", r.copied_bytes},
                                {"totalBytes", r.total_bytes}};
}

std::string to_compact(const DropCopyProgress& r) {
  json::Writer w;
  w.begin_object();
  w.key("file");
  w.string(r.file);
  w.key("index");
  w.unsigned_integer(r.index);
  w.key("count");
  w.unsigned_integer(r.count);
  w.key("copiedBytes");
  w.unsigned_integer(r.copied_bytes);
  w.key("totalBytes");
  w.unsigned_integer(r.total_bytes);
  w.end_object();
  return w.take();
}

const json::Schema<CopiedFile>& CopiedFile::json_schema() {
  using json::field, json::Need;
  static const json::Schema<CopiedFile> s(
      "CopiedFile", json::UnknownKeys::Skip,
      {field<&CopiedFile::from>("from", Need::Required), field<&CopiedFile::to>("to", Need::Required)});
  return s;
}

const json::Schema<NotCopied>& NotCopied::json_schema() {
  using json::field, json::Need;
  static const json::Schema<NotCopied> s(
      "NotCopied", json::UnknownKeys::Skip,
      {field<&NotCopied::from>("from", Need::Required), field<&NotCopied::reason>("reason", Need::Required)});
  return s;
}

const json::Schema<DropCopyReport>& DropCopyReport::json_schema() {
  using json::field, json::Need;
  static const json::Schema<DropCopyReport> s(
      "DropCopyReport", json::UnknownKeys::Skip,
      {field<&DropCopyReport::folder>("folder", Need::Required),
       field<&DropCopyReport::created>("created", Need::Required),
       field<&DropCopyReport::copied>("copied", Need::Required),
       field<&DropCopyReport::skipped>("skipped", Need::Required),
       field<&DropCopyReport::failed>("failed", Need::Required)});
  return s;
}

Result<CopiedFile> read_copied_file(std::string_view text) { return json::read_text<CopiedFile>(text); }
Result<NotCopied> read_not_copied(std::string_view text) { return json::read_text<NotCopied>(text); }
Result<DropCopyReport> read_report(std::string_view text) { return json::read_text<DropCopyReport>(text); }

}  // namespace tovra::drop_import
