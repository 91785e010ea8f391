// The paths and switches fixed at start-up, as one value handed down from the
// set-up to whatever needs them, instead of process-wide globals: two contexts
// with different folders live side by side (tests do), and nothing read once
// can leak from one into the other.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace tovra::ai_provider {
class Installation;
}

namespace tovra {

struct AppContext {
  std::filesystem::path data_dir;
  std::filesystem::path resource_dir;
  // The renderer's extract cache, when the per-user cache folder is known.
  std::optional<std::filesystem::path> extract_cache_dir;
  // TOVRA_QA: the test tools are on.
  bool qa_tools = false;
  // TOVRA_QA_AUTO_APPROVE, honoured only with the test tools on.
  bool qa_auto_approve = false;
  // TOVRA_CAPCUT_DRAFTS_ROOT in test mode: CapCut drafts go there instead of
  // the editor's own draft folder.
  std::optional<std::filesystem::path> capcut_qa_drafts_root;
  // What start-up installs for paid AI calls (control database, the one
  // credit account client); empty until then, and shared by every copy of
  // this context.
  std::shared_ptr<ai_provider::Installation> ai_installation;

  std::filesystem::path speech_model_dir() const { return data_dir / "speech-models"; }
  // The MCP activity record, the speech and the decision services keep their files here.
  const std::filesystem::path& activity_dir() const { return data_dir; }
  std::filesystem::path agent_skills_dir() const { return resource_dir / "agent-skills"; }
  std::filesystem::path video_runtime_dir() const { return resource_dir / "video-runtime"; }
};

// Reads a variable: its value when set (env::get in the application).
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The context of a start with these folders, its switches read through `lookup`.
AppContext make_app_context(std::filesystem::path data_dir, std::filesystem::path resource_dir,
                            std::optional<std::filesystem::path> cache_dir, const EnvLookup& lookup);

}  // namespace tovra
