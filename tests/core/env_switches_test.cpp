#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "env.hpp"
#include "mcp/qa/switch.hpp"
#include "support/scoped_env.hpp"

namespace tovra {
namespace {

using test::ScopedEnv;

// "Yes" leaves the keychain on and " yes " turns it off.
TEST(EnvSwitches, NoKeychainAndTestModeFollowTheSwitchRule) {
  struct Case {
    const char* value;
    bool on;
  };
  const Case cases[] = {
      {nullptr, false}, {"1", true},  {" yes ", true}, {"true", true}, {"Yes", false},
      {"TRUE", false},  {"0", false}, {"", false},     {"on", false},
  };
  for (const auto& c : cases) {
    ScopedEnv keychain("TOVRA_NO_KEYCHAIN", c.value);
    ScopedEnv qa("TOVRA_QA", c.value);
    EXPECT_EQ(env::switch_on("TOVRA_NO_KEYCHAIN"), c.on) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(mcp::qa::enabled_from_env(), c.on) << (c.value ? c.value : "(unset)");
  }
}

TEST(EnvSwitches, WebsiteIsASetting) {
  {
    ScopedEnv site("TOVRA_WEBSITE_URL", nullptr);
    EXPECT_EQ(env::website(), env::kDefaultWebsite);
  }
  {
    ScopedEnv site("TOVRA_WEBSITE_URL", "  ");
    EXPECT_EQ(env::website(), env::kDefaultWebsite);
  }
  ScopedEnv site("TOVRA_WEBSITE_URL", "https://shop.example");
  EXPECT_EQ(env::website(), "https://shop.example");
}

}  // namespace
}  // namespace tovra
