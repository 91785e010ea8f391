#include "drop_import/notes.hpp"

#include "text/utf8.hpp"

namespace tovra::drop_import {
namespace {

// First `n` Unicode scalar values of valid UTF-8 text; `total` gets the count.
std::string first_chars(const std::string& s, size_t n, size_t& total) {
  size_t cut = s.size();
  total = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
    if (total == n) cut = i;
    ++total;
  }
  return s.substr(0, cut);
}

}  // namespace

std::string last_piece(const std::string& path_text) {
  std::string last;
  size_t start = 0;
  for (size_t i = 0; i <= path_text.size(); ++i) {
    if (i == path_text.size() || path_text[i] == '/' || path_text[i] == '\\') {
      if (i > start) last = path_text.substr(start, i - start);
      start = i + 1;
    }
  }
  return last.empty() ? path_text : last;
}

std::string refusal_line(const NotCopied& refused) {
  return last_piece(refused.from) + " (" + refused.reason + ")";
}

std::optional<std::string> ai_note(const DropCopyReport& report) {
  const size_t n = report.copied.size();
  if (n == 0) return std::nullopt;
  std::string names;
  for (size_t i = 0; i < n && i < 5; ++i) {
    std::string name = text::to_valid_utf8(last_piece(report.copied[i].to));
    size_t total = 0;
    std::string head = first_chars(name, 39, total);
    if (total > 40) name = head + "…";
    if (!names.empty()) names += ", ";
    names += name;
  }
  if (n > 5) names += ", +" + std::to_string(n - 5) + " more";
  const std::string count = n == 1 ? "1 file" : std::to_string(n) + " files";
  const std::string place = report.created ? "a new project folder Tovra made for them" : "the project folder";
  return "[Tovra] The user dropped " + count + " into " + place + ": " + names + " (copied into " + report.folder +
         ").";
}

std::optional<std::string> ai_reference_note(const std::vector<CopiedFile>& moved) {
  if (moved.empty()) return std::nullopt;
  const std::string label = moved.size() == 1 ? "1 file" : "these files";
  std::string paths;
  for (const auto& m : moved) {
    if (!paths.empty()) paths += ", ";
    paths += m.to;
  }
  return "[Tovra] The user marked " + label +
         " as a REFERENCE clip, not footage (Tovra moved its copy out of the footage; never analyse it or cut it "
         "into the user's video; the user's original is untouched): " +
         paths +
         ". To make the user's own look pack from it: look_pack action:measure path:<that file>, then look_pack "
         "action:preview and look_pack action:save. Borrow its grammar, never its content.";
}

}  // namespace tovra::drop_import
