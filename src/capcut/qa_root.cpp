#include "capcut/qa_root.hpp"

#include "once_value.hpp"

namespace tovra::capcut {
namespace {
OnceValue<std::filesystem::path> QA_ROOT;
}
void set_qa_drafts_root(const std::filesystem::path& root) { QA_ROOT.set(root); }
std::optional<std::filesystem::path> qa_drafts_root() { return QA_ROOT.get(); }
}  // namespace tovra::capcut
