#include "app_context.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace tovra {
namespace {

namespace fs = std::filesystem;

EnvLookup env_of(std::map<std::string, std::string> vars) {
  return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

TEST(AppContext, TwoContextsWithDifferentFoldersLiveSideBySide) {
  const AppContext a = make_app_context("/data/a", "/res/a", fs::path("/cache/a"),
                                        env_of({{"TOVRA_QA", "1"}, {"TOVRA_CAPCUT_DRAFTS_ROOT", "/tmp/drafts-a"}}));
  const AppContext b = make_app_context("/data/b", "/res/b", std::nullopt, env_of({}));

  EXPECT_EQ(a.speech_model_dir(), fs::path("/data/a/speech-models"));
  EXPECT_EQ(b.speech_model_dir(), fs::path("/data/b/speech-models"));
  EXPECT_EQ(a.activity_dir(), fs::path("/data/a"));
  EXPECT_EQ(b.activity_dir(), fs::path("/data/b"));
  EXPECT_EQ(a.agent_skills_dir(), fs::path("/res/a/agent-skills"));
  EXPECT_EQ(b.video_runtime_dir(), fs::path("/res/b/video-runtime"));
  EXPECT_EQ(a.extract_cache_dir, fs::path("/cache/a/hyperframes-extract"));
  EXPECT_EQ(b.extract_cache_dir, std::nullopt);
  EXPECT_TRUE(a.qa_tools);
  EXPECT_FALSE(b.qa_tools);
  EXPECT_EQ(a.capcut_qa_drafts_root, fs::path("/tmp/drafts-a"));
  EXPECT_EQ(b.capcut_qa_drafts_root, std::nullopt);
}

TEST(AppContext, SwitchesFollowTheirRules) {
  struct Case {
    std::map<std::string, std::string> env;
    bool qa, auto_approve;
    std::optional<fs::path> drafts;
  };
  const Case cases[] = {
      {{}, false, false, std::nullopt},
      {{{"TOVRA_QA", " yes "}}, true, false, std::nullopt},
      {{{"TOVRA_QA", "Yes"}}, false, false, std::nullopt},
      // Auto-approve and the drafts root only count in test mode.
      {{{"TOVRA_QA_AUTO_APPROVE", "1"}, {"TOVRA_CAPCUT_DRAFTS_ROOT", "/x/y"}}, false, false, std::nullopt},
      {{{"TOVRA_QA", "true"}, {"TOVRA_QA_AUTO_APPROVE", "1"}}, true, true, std::nullopt},
      // A relative path or the root itself is never a drafts root.
      {{{"TOVRA_QA", "1"}, {"TOVRA_CAPCUT_DRAFTS_ROOT", "drafts"}}, true, false, std::nullopt},
      {{{"TOVRA_QA", "1"}, {"TOVRA_CAPCUT_DRAFTS_ROOT", "/"}}, true, false, std::nullopt},
      {{{"TOVRA_QA", "1"}, {"TOVRA_CAPCUT_DRAFTS_ROOT", "/srv/drafts"}}, true, false, fs::path("/srv/drafts")},
  };
  for (const auto& c : cases) {
    auto ctx = make_app_context("/d", "/r", std::nullopt, env_of(c.env));
    SCOPED_TRACE(testing::PrintToString(c.env));
    EXPECT_EQ(ctx.qa_tools, c.qa);
    EXPECT_EQ(ctx.qa_auto_approve, c.auto_approve);
    EXPECT_EQ(ctx.capcut_qa_drafts_root, c.drafts);
  }
}

}  // namespace
}  // namespace tovra
