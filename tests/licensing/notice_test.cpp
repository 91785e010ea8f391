#include "licensing/notice.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../support/temp_dir.hpp"

namespace tovra::licensing {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

TEST(OpenSourceNotice, LicenceIsWhatTheFoundFfmpegReports) {
  auto n = gather(std::nullopt, fs::path("/usr/bin/ffmpeg"));
  EXPECT_EQ(n.ffmpeg_license, "GPL-2.0-or-later");  // Debian 12's build
  EXPECT_EQ(n.ffmpeg_path, "/usr/bin/ffmpeg");
  auto none = gather(std::nullopt, std::nullopt);
  EXPECT_EQ(none.ffmpeg_license, "unknown");
  EXPECT_EQ(none.to_json().dump(),
            R"({"licenses_dir":null,"ffmpeg_license":"unknown","ffmpeg_version":null,"ffmpeg_path":null,"build_info_file":null})");
}

TEST(OpenSourceNotice, LicenceTextsOfEachBuildKind) {
  const std::string gpl3 =
      "ffmpeg is free software; you can redistribute it and/or modify\nit under the terms of the GNU General Public "
      "License as published by\nthe Free Software Foundation; either version 3 of the License, or\n(at your option) "
      "any later version.";
  const std::string lgpl =
      "ffmpeg is free software; you can redistribute it and/or\nmodify it under the terms of the GNU Lesser General "
      "Public\nLicense as published by the Free Software Foundation; either\nversion 2.1 of the License, or (at your "
      "option) any later version.";
  EXPECT_EQ(license_from_ffmpeg_text(gpl3), "GPL-3.0-or-later");
  EXPECT_EQ(license_from_ffmpeg_text(lgpl), "LGPL-2.1-or-later");
  EXPECT_EQ(license_from_ffmpeg_text("This version of ffmpeg has nonfree parts compiled in.\nTherefore it is not "
                                     "legally redistributable."),
            "nonfree");
  EXPECT_EQ(license_from_ffmpeg_text("something else"), std::nullopt);
}

TEST(OpenSourceNotice, LicencesFolderNeedsGplText) {
  TempDir res, fallback;
  write_file(res.path() / "LICENSES" / kBuildInfo, "ffmpeg version 7.1\n");
  EXPECT_FALSE(resolve_licenses_dir(res.path(), fallback.path()));
  write_file(fallback.path() / "LICENSES" / kGplText, "GPL");
  EXPECT_EQ(resolve_licenses_dir(res.path(), fallback.path()), fallback.path() / "LICENSES");
  write_file(res.path() / "LICENSES" / kGplText, "GPL");
  EXPECT_EQ(resolve_licenses_dir(res.path(), fallback.path()), res.path() / "LICENSES");

  auto n = gather(res.path(), std::nullopt);
  EXPECT_EQ(n.licenses_dir, (res.path() / "LICENSES").string());
  EXPECT_EQ(n.ffmpeg_version, "ffmpeg version 7.1");
  EXPECT_EQ(n.build_info_file, (res.path() / "LICENSES" / kBuildInfo).string());
}

TEST(OpenSourceNotice, VersionFromBuildInformation) {
  EXPECT_EQ(ffmpeg_version_from_build_info("x\nffmpeg version 7.1 built\nffmpeg_version: 7.0\n"), "ffmpeg version 7.1 built");
  EXPECT_EQ(ffmpeg_version_from_build_info("  ffmpeg_version: 7.1  \r\n"), "FFmpeg 7.1");
  EXPECT_EQ(ffmpeg_version_from_build_info("ffmpeg_version: unknown\nffmpeg_version: 7.1\n"), std::nullopt);
  EXPECT_EQ(ffmpeg_version_from_build_info("ffmpeg_version:    \n"), std::nullopt);
  EXPECT_EQ(ffmpeg_version_from_build_info("ffmpeg version\n"), std::nullopt);
}

}  // namespace
}  // namespace tovra::licensing
