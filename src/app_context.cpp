#include "app_context.hpp"

#include "env.hpp"

namespace tovra {
namespace {

bool switch_on(const EnvLookup& lookup, const char* name) {
  auto value = lookup(name);
  return value && env::yes(*value);
}

// Only an absolute path with a parent folder (never the root itself) is taken.
std::optional<std::filesystem::path> drafts_root(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  std::filesystem::path root(*value);
  if (!root.is_absolute() || !root.has_relative_path()) return std::nullopt;
  return root;
}

}  // namespace

AppContext make_app_context(std::filesystem::path data_dir, std::filesystem::path resource_dir,
                            std::optional<std::filesystem::path> cache_dir, const EnvLookup& lookup) {
  AppContext c;
  c.data_dir = std::move(data_dir);
  c.resource_dir = std::move(resource_dir);
  if (cache_dir) c.extract_cache_dir = *cache_dir / "hyperframes-extract";
  c.qa_tools = switch_on(lookup, "TOVRA_QA");
  c.qa_auto_approve = c.qa_tools && switch_on(lookup, "TOVRA_QA_AUTO_APPROVE");
  if (c.qa_tools) c.capcut_qa_drafts_root = drafts_root(lookup("TOVRA_CAPCUT_DRAFTS_ROOT"));
  return c;
}

}  // namespace tovra
