#include "analysis/summary.hpp"

#include <algorithm>

#include "analysis/index.hpp"
#include "analysis/selection.hpp"
#include "durable_file.hpp"
#include "hash/sha256.hpp"
#include "json/write.hpp"
#include "text/utf8.hpp"

namespace tovra::analysis {

namespace {

bool complete(const Evidence& e) {
  return e.visual_complete && (e.speech_state == "failed" || speech_cache_reusable(e)) && !e.error;
}

}  // namespace

std::string signature(const fs::path& project, std::string_view context) {
  auto index = load(project);
  auto ready = ready_files(project, index);
  if (!ready || ready->empty()) return {};
  json::Writer w(json::Layout::Compact);
  w.begin_object();
  w.key("assets");
  w.begin_array();
  for (const auto& file : *ready) {
    auto it = std::find_if(index.assets.begin(), index.assets.end(),
                           [&](const Evidence& e) { return e.source_path == file.path && complete(e); });
    if (it == index.assets.end()) return {};
    w.begin_object();
    w.key("evidenceHash");
    w.string(hash::sha256_hex(json::to_compact(*it)));
    w.key("sourceHash");
    w.string(it->source_hash);
    w.key("sourcePath");
    w.string(it->source_path);
    w.end_object();
  }
  w.end_array();
  w.key("contextHash");
  w.string(hash::sha256_hex(context));
  w.key("contractVersion");
  w.string("scan-summary-v2");
  w.end_object();
  return w.take();
}

Result<void> mark_summarized(const fs::path& project, std::string_view context) {
  auto sig = signature(project, context);
  if (sig.empty()) return fail(AppError::invalid("Cannot cache incomplete source evidence"));
  return durable_file::write(root(project) / "summarized.json", sig);
}

bool summaries_cached(const fs::path& project, std::string_view context) {
  auto sig = signature(project, context);
  if (sig.empty()) return false;
  auto text = read_bytes(root(project) / "summarized.json");
  return text && text::is_valid_utf8(*text) && *text == sig;
}

}  // namespace tovra::analysis
