#include "analysis/read_by.hpp"

#include <fstream>
#include <iterator>

#include "analysis/atomic.hpp"

namespace tovra::analysis::read_by {
namespace fs = std::filesystem;
namespace {

// The project's analysis folder.
fs::path analysis_folder(const fs::path& project) { return project / "Tovra" / "analysis"; }

fs::path store_file(const fs::path& project) { return analysis_folder(project) / "read-by.json"; }

}  // namespace

const json::Schema<ReadBy>& ReadBy::json_schema() {
  static const json::Schema<ReadBy> s("ReadBy", json::UnknownKeys::Skip, {json::field<&ReadBy::stamps>("stamps")});
  return s;
}

ReadBy ReadBy::load(const fs::path& project) {
  std::ifstream in(store_file(project), std::ios::binary);
  if (!in) return {};
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return {};
  auto read = json::read_text<ReadBy>(text);
  if (!read) return {};
  return std::move(*read);
}

bool ReadBy::by(const std::string& folder, const std::string& stamp) const {
  auto it = stamps.find(folder);
  return it != stamps.end() && it->second == stamp;
}

Result<void> ReadBy::record(const fs::path& project, const std::string& folder, const std::string& stamp) {
  if (by(folder, stamp)) return {};
  stamps.insert_or_assign(folder, stamp);
  return atomic(store_file(project), *this);
}

}  // namespace tovra::analysis::read_by
