#include "version.hpp"
#include "app_update/rules.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <limits>

#include "app_update/config.hpp"
#include "app_update/semver.hpp"
#include "fixtures.hpp"

namespace tovra::app_update {
namespace {

using testing::ScopedEnv;

TEST(AppUpdateRules, SwitchRule) {
  struct Case {
    const char* value;
    bool on;
  };
  const Case cases[] = {{"1", true},    {" yes ", true},  {"true", true}, {"\ttrue\n", true}, {"YES", false},
                        {"True", false}, {"on", false},   {"0", false},   {"", false},        {nullptr, false},
                        {"\xff", false}};
  for (const auto& c : cases) {
    ScopedEnv env("TOVRA_NO_UPDATE", c.value);
    EXPECT_EQ(env_yes("TOVRA_NO_UPDATE"), c.on) << (c.value ? c.value : "(unset)");
  }
}

TEST(AppUpdateRules, ManifestAddress) {
  {
    ScopedEnv env("TOVRA_UPDATE_URL", nullptr);
    EXPECT_EQ(resolved_endpoint("https://svc.example"), "https://svc.example/api/app-update");
    EXPECT_EQ(resolved_endpoint("https://svc.example/"), "https://svc.example/api/app-update");
    EXPECT_EQ(resolved_endpoint("https://svc.example//"), "https://svc.example/api/app-update");
  }
  {
    ScopedEnv env("TOVRA_UPDATE_URL", "   ");
    EXPECT_EQ(resolved_endpoint("https://svc.example"), "https://svc.example/api/app-update");
  }
  {
    ScopedEnv env("TOVRA_UPDATE_URL", "  https://other.example/m.json \n");
    EXPECT_EQ(resolved_endpoint("https://svc.example"), "https://other.example/m.json");
  }
}

TEST(AppUpdateRules, AnnouncedBytes) {
  using nlohmann::json;
  struct Case {
    json manifest;
    std::optional<uint64_t> bytes;
  };
  const Case cases[] = {
      {json::parse(R"({"platforms":{"linux-x86_64":{"bytes":524288000}}})"), 524288000},
      {json::parse(R"({"platforms":{"linux":{"bytes":7}}})"), 7},
      {json::parse(R"({"platforms":{"linux-x86_64":{"bytes":1},"linux":{"bytes":2}}})"), 1},
      {json::parse(R"({"platforms":{"linux-x86_64":{"bytes":0}}})"), 0},
      {json::parse(R"({"platforms":{"linux-x86_64":{"bytes":"524288000"}}})"), std::nullopt},
      {json::parse(R"({"platforms":{"linux-x86_64":{"bytes":-1}}})"), std::nullopt},
      {json::parse(R"({"platforms":{"linux-x86_64":{"bytes":1.5}}})"), std::nullopt},
      {json::parse(R"({"platforms":{"linux-x86_64":{}}})"), std::nullopt},
      {json::parse(R"({"platforms":{"darwin-x86_64":{"bytes":9}}})"), std::nullopt},
      {json::parse(R"({"version":"1.0.0"})"), std::nullopt},
      {json::parse(R"([1,2])"), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(announced_bytes(c.manifest, "linux"), c.bytes) << c.manifest.dump();
}

TEST(AppUpdateRules, SpaceRuleAndMessage) {
  EXPECT_EQ(required_room(std::nullopt), kGiB);
  EXPECT_EQ(required_room(uint64_t{1000}), kGiB);
  EXPECT_EQ(required_room(uint64_t{524'288'000}), 1'572'864'000u);
  EXPECT_EQ(required_room(std::numeric_limits<uint64_t>::max() / 2), std::numeric_limits<uint64_t>::max());

  EXPECT_EQ(gb_text(kGiB), "1.0 GB");
  EXPECT_EQ(gb_text(1'610'612'736), "1.5 GB");
  EXPECT_EQ(gb_text(1'572'864'000), "1.5 GB");
  EXPECT_EQ(gb_text(0), "0.0 GB");

  EXPECT_EQ(low_disk_message_for(1'572'864'000, uint64_t{kGiB / 2}),
            "พื้นที่ดิสก์ไม่พอสำหรับติดตั้งเวอร์ชันใหม่ ต้องว่างอย่างน้อย 1.5 GB ตอนนี้เหลือ 0.5 GB "
            "ลบไฟล์ที่ไม่ใช้แล้วลองอีกครั้ง");
  EXPECT_EQ(low_disk_message_for(kGiB, kGiB), std::nullopt);       // exactly enough
  EXPECT_EQ(low_disk_message_for(kGiB, std::nullopt), std::nullopt);  // nothing measured

  // Real folders: the temporary folder has room for a byte but not for an exabyte.
  std::vector<std::filesystem::path> folders{std::filesystem::temp_directory_path(), "/no/such/folder"};
  EXPECT_TRUE(smallest_available(folders).has_value());
  EXPECT_EQ(low_disk_message(1, folders), std::nullopt);
  EXPECT_TRUE(low_disk_message(std::numeric_limits<uint64_t>::max(), folders).has_value());
  EXPECT_EQ(low_disk_message(std::numeric_limits<uint64_t>::max(), {"/no/such/folder"}), std::nullopt);
}

TEST(AppUpdateRules, InstallHints) {
  std::vector<std::filesystem::path> measurable{std::filesystem::temp_directory_path()};
  std::vector<std::filesystem::path> none{"/no/such/folder"};
  using K = InstallError::Kind;
  EXPECT_EQ(install_hint({K::PermissionDenied, "x"}, kGiB, measurable), std::string(kHintNotOverwritable));
  EXPECT_EQ(install_hint({K::StagingFailed, "x"}, kGiB, measurable), std::string(kHintDiskNotWritable));
  EXPECT_EQ(install_hint({K::CrossVolume, "x"}, kGiB, measurable), std::string(kHintDiskNotWritable));
  EXPECT_EQ(install_hint({K::Other, "x"}, kGiB, measurable), std::nullopt);
  EXPECT_EQ(install_hint({K::StorageFull, "x"}, kGiB, none), std::string(kHintNoSpaceUnmeasured));
  // A full volume is always described, with the free space measured now.
  auto full = install_hint({K::StorageFull, "x"}, 1, measurable);
  ASSERT_TRUE(full.has_value());
  EXPECT_TRUE(full->starts_with("พื้นที่ดิสก์ไม่พอสำหรับติดตั้งเวอร์ชันใหม่ ต้องว่างอย่างน้อย 0.0 GB ตอนนี้เหลือ ")) << *full;
}

TEST(AppUpdateConfig, FromEnvironment) {
  {
    ScopedEnv key("TOVRA_UPDATE_PUBKEY", "  cHVibGljIGtleQ==  ");
    ScopedEnv ca("TOVRA_UPDATE_CA_FILE", "/etc/test-ca.pem");
    ScopedEnv qa("TOVRA_QA", "yes");
    ScopedEnv svc("TOVRA_SERVICE_URL", "https://svc.example/");
    Config c = config_from_env();
    EXPECT_EQ(c.public_key, "cHVibGljIGtleQ==");
    EXPECT_EQ(c.ca_file, std::filesystem::path("/etc/test-ca.pem"));
    EXPECT_EQ(c.install_path, std::filesystem::read_symlink("/proc/self/exe"));
    EXPECT_EQ(c.current_version, std::string(tovra::kVersion));
    EXPECT_TRUE(c.qa_enabled());
    EXPECT_EQ(c.server_url(), "https://svc.example/");
    EXPECT_EQ(c.check_timeout, std::chrono::seconds(20));
    EXPECT_EQ(c.download_timeout, std::chrono::seconds(3600));
  }
  ScopedEnv ca("TOVRA_UPDATE_CA_FILE", "   ");
  ScopedEnv svc("TOVRA_SERVICE_URL", " ");
  Config c = config_from_env();
  EXPECT_FALSE(c.ca_file.has_value());  // the system's trust store
  EXPECT_EQ(c.server_url(), kDefaultServiceUrl);
}

TEST(AppUpdateSemver, Precedence) {
  const char* ordered[] = {"0.9.9",          "1.0.0-alpha",      "1.0.0-alpha.1", "1.0.0-alpha.beta",
                           "1.0.0-beta",     "1.0.0-beta.2",     "1.0.0-beta.11", "1.0.0-rc.1",
                           "1.0.0",          "1.0.1",            "1.2.0",         "1.10.0",
                           "2.0.0"};
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto a = Version::parse(ordered[i]);
    auto b = Version::parse(ordered[i + 1]);
    ASSERT_TRUE(a && b) << ordered[i] << " " << ordered[i + 1];
    EXPECT_TRUE(newer_than(*b, *a)) << ordered[i + 1] << " > " << ordered[i];
    EXPECT_FALSE(newer_than(*a, *b));
  }
  EXPECT_FALSE(newer_than(*Version::parse("1.0.0+build.7"), *Version::parse("1.0.0")));
  for (const char* bad : {"1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "v1.0.0", "", "1.0.x", "1.0.0+"})
    EXPECT_FALSE(Version::parse(bad).has_value()) << bad;
}

}  // namespace
}  // namespace tovra::app_update
