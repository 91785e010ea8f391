#include "analysis/install_stamp.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "../support/temp_dir.hpp"
#include "hash/sha256.hpp"
#include "ids.hpp"

namespace tovra::analysis::read_by {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

constexpr size_t kMiB = 1048576;

// Bytes that differ by position, so a wrong offset gives another digest.
std::string patterned(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7919 + i / 4096) & 0xff);
  return s;
}

std::string expected_stamp(const std::string& id, const std::string& fp1, const std::string& fp2) {
  return hash::sha256_hex(id + "|linux|x86_64" + std::string("\0tool\0", 6) + fp1 + std::string("\0tool\0", 6) + fp2);
}

TEST(InstallStamp, ToolFingerprintTakesFirstAndLastMebibyte) {
  TempDir dir;
  struct Case {
    size_t size;
    size_t head;
    size_t tail_from;  // the tail hashed runs from here to the end
  };
  for (const Case c : {Case{100, 100, 100}, Case{kMiB, kMiB, kMiB}, Case{kMiB + kMiB / 2, kMiB, kMiB},
                       Case{3 * kMiB, kMiB, 2 * kMiB}}) {
    const std::string content = patterned(c.size);
    const fs::path tool = dir.path() / ("tool-" + std::to_string(c.size));
    write_file(tool, content);
    const std::string hashed = content.substr(0, c.head) + content.substr(c.tail_from);
    EXPECT_EQ(tool_fingerprint(tool), std::to_string(c.size) + ":" + hash::sha256_hex(hashed)) << c.size;
  }
  EXPECT_EQ(tool_fingerprint(dir.path() / "missing" / "ffmpeg"), (dir.path() / "missing" / "ffmpeg").string());
  EXPECT_EQ(tool_fingerprint("ffprobe"), "ffprobe");
}

TEST(InstallStamp, StampFollowsIdentifierAndToolBuilds) {
  TempDir dir;
  const fs::path ffmpeg = dir.path() / "ffmpeg";
  const fs::path ffprobe = dir.path() / "ffprobe";
  write_file(ffmpeg, patterned(3 * kMiB));
  const std::string stamp = install_stamp_from("id-1", ffmpeg, ffprobe);
  EXPECT_EQ(stamp, expected_stamp("id-1", tool_fingerprint(ffmpeg), ffprobe.string()));
  // A missing tool keeps the stamp as long as its path text stays the same.
  EXPECT_EQ(install_stamp_from("id-1", ffmpeg, ffprobe), stamp);
  EXPECT_NE(install_stamp_from("id-1", ffmpeg, dir.path() / "other" / "ffprobe"), stamp);
  EXPECT_NE(install_stamp_from("id-2", ffmpeg, ffprobe), stamp);
  // Another build of ffmpeg, same length, one byte changed in the middle of its last MiB.
  std::string other = patterned(3 * kMiB);
  other[other.size() - kMiB / 2] ^= 1;
  write_file(ffmpeg, other);
  EXPECT_NE(install_stamp_from("id-1", ffmpeg, ffprobe), stamp);
}

TEST(InstallStamp, IdentifierIsCreatedOnceTrimmedAndRepairedWhenEmpty) {
  TempDir dir;
  const fs::path data = dir.path() / "data" / "app.tovra.desktop";
  const std::string made = install_id_in(data);
  EXPECT_TRUE(ids::is_uuid(made)) << made;
  EXPECT_EQ(read_file(data / "media-install-id"), made);
  EXPECT_EQ(install_id_in(data), made);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(data)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"media-install-id"});

  write_file(data / "media-install-id", " \n\tkept-id \r\n");
  EXPECT_EQ(install_id_in(data), "kept-id");
  EXPECT_EQ(read_file(data / "media-install-id"), " \n\tkept-id \r\n");

  write_file(data / "media-install-id", " \n");
  const std::string repaired = install_id_in(data);
  EXPECT_TRUE(ids::is_uuid(repaired)) << repaired;
  EXPECT_EQ(read_file(data / "media-install-id"), repaired);
}

TEST(InstallStamp, WithoutUsableDataFolderTheHostNameIsTheIdentifier) {
  char buf[256] = {};
  ASSERT_EQ(::gethostname(buf, sizeof buf - 1), 0);
  EXPECT_EQ(host_name(), buf);
  EXPECT_EQ(install_id_in(std::nullopt), buf);
  TempDir dir;
  write_file(dir.path() / "plain-file", "x");
  EXPECT_EQ(install_id_in(dir.path() / "plain-file" / "data"), buf);
}

TEST(InstallStamp, ThreadsCreatingTheIdentifierAtOnceAgree) {
  for (int round = 0; round < 20; ++round) {
    TempDir dir;
    const fs::path data = dir.path() / "data";
    std::vector<std::string> ids(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < ids.size(); ++i) threads.emplace_back([&, i] { ids[i] = install_id_in(data); });
    for (auto& t : threads) t.join();
    const std::string kept = read_file(data / "media-install-id");
    ASSERT_TRUE(ids::is_uuid(kept)) << kept;
    for (const auto& id : ids) EXPECT_EQ(id, kept);
  }
}

}  // namespace
}  // namespace tovra::analysis::read_by
