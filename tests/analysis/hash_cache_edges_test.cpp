// Edge cases of the source hash cache on real files: how often a file is
// opened, links, files changing while read, unusable cache files, times
// before 1970 and past what the cache can hold, and the two written forms.
#include "analysis/hash_cache.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "../support/result.hpp"
#include "../support/temp_dir.hpp"
#include "hash/sha256.hpp"
#include "log.hpp"

namespace tovra::analysis {
namespace {

namespace fs = std::filesystem;
using test::IsErr;
using test::ok;
using test::read_file;
using test::TempDir;
using test::write_file;

// Counts how often a file is opened (stat and canonical paths do not open it).
// Closes are watched too: the kernel merges an event into an identical one
// still queued, so an open, close, open sequence must not read as one open.
class OpenCounter {
 public:
  explicit OpenCounter(const fs::path& file) {
    fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    wd_ = ::inotify_add_watch(fd_, file.c_str(), IN_OPEN | IN_CLOSE_NOWRITE);
  }
  ~OpenCounter() { ::close(fd_); }
  bool ready() const { return fd_ >= 0 && wd_ >= 0; }
  int opens() {
    alignas(struct inotify_event) char buf[4096];
    for (;;) {
      ssize_t n = ::read(fd_, buf, sizeof buf);
      if (n <= 0) break;
      for (char* p = buf; p < buf + n;) {
        auto* ev = reinterpret_cast<struct inotify_event*>(p);
        if (ev->mask & IN_OPEN) ++count_;
        p += sizeof(struct inotify_event) + ev->len;
      }
    }
    return count_;
  }

 private:
  int fd_ = -1;
  int wd_ = -1;
  int count_ = 0;
};

fs::path make_project(const TempDir& dir) {
  fs::create_directories(dir.path() / "Tovra" / "analysis");
  return dir.path();
}

fs::path cache_file(const fs::path& project) { return project / "Tovra" / "analysis" / "hash-cache.json"; }

void set_mtime(const fs::path& p, int64_t sec, long nsec) {
  struct timespec times[2] = {{0, UTIME_OMIT}, {sec, nsec}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0) << std::strerror(errno);
}

TEST(HashCacheEdges, TwoThreadsAskingAtOnceReadTheFileOnce) {
  TempDir dir;
  const fs::path project = make_project(dir);
  const fs::path clip = project / "clip.mov";
  const std::string content(4 * 65536, 'x');
  write_file(clip, content);

  // The hook is polled at the start, at each attempt and before every read of
  // 64 KiB: a caller that hashes these four blocks polls 1 + 1 + 5 times, one
  // that finds the fresh entry 1 + 1 times.
  std::atomic<int> first_polls{0};
  std::atomic<int> second_polls{0};
  std::thread second;
  std::string second_hash;
  auto first_hook = [&] {
    // Inside the first read the slot is held: the second caller starts now
    // and has time to queue behind it.
    if (++first_polls == 3) {
      second = std::thread([&] { second_hash = ok(cached_hash(clip, [&] { return ++second_polls, false; })); });
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  };
  const std::string first_hash = ok(cached_hash(clip, first_hook));
  second.join();
  EXPECT_EQ(first_hash, hash::sha256_hex(content));
  EXPECT_EQ(second_hash, first_hash);
  EXPECT_EQ(first_polls.load(), 7);
  EXPECT_EQ(second_polls.load(), 2);
}

TEST(HashCacheEdges, LinkAndTargetShareOneSlotAndKey) {
  TempDir dir;
  const fs::path project = make_project(dir);
  write_file(project / "media" / "a.mov", "abc");
  fs::create_symlink(project / "media" / "a.mov", project / "link.mov");
  OpenCounter counter(project / "media" / "a.mov");
  ASSERT_TRUE(counter.ready());
  EXPECT_EQ(ok(cached_hash(project / "link.mov", {})), hash::sha256_hex("abc"));
  EXPECT_EQ(ok(cached_hash(project / "media" / "a.mov", {})), hash::sha256_hex("abc"));
  EXPECT_EQ(counter.opens(), 1);
  const auto stored = load_hash_cache(cache_file(project));
  ASSERT_EQ(stored.entries.size(), 1u);
  EXPECT_EQ(stored.entries.begin()->first, "media/a.mov");
  EXPECT_EQ(unchanged_hash(project, project / "link.mov"), hash::sha256_hex("abc"));
}

TEST(HashCacheEdges, FileChangingWhileReadIsHashedAgainAndOnlyTheStableReadIsKept) {
  TempDir dir;
  const fs::path project = make_project(dir);
  const fs::path clip = project / "growing.mov";
  const std::string start(3 * 65536, 'a');
  write_file(clip, start);
  const std::string rewritten = std::string(3 * 65536, 'b') + "tail";
  int polls = 0;
  // The fourth poll comes after the first 64 KiB were read: the file is
  // rewritten in place, so that read mixes old and new bytes.
  auto hook = [&] {
    if (++polls == 4) std::ofstream(clip, std::ios::binary | std::ios::in | std::ios::out) << rewritten;
    return false;
  };
  const std::string h = ok(cached_hash(clip, hook));
  EXPECT_EQ(h, hash::sha256_hex(rewritten));
  const auto stored = load_hash_cache(cache_file(project));
  ASSERT_EQ(stored.entries.count("growing.mov"), 1u);
  EXPECT_EQ(stored.entries.at("growing.mov").hash, h);
  EXPECT_EQ(stored.entries.at("growing.mov").size, start.size() + 4);
}

TEST(HashCacheEdges, VersionTwoOrOtherKeysAreDroppedOnRewrite) {
  TempDir dir;
  const fs::path project = make_project(dir);
  write_file(project / "a.mov", "abc");
  const auto st = ok(size_and_mtime(project / "a.mov"));
  const std::string entry = R"({"size":)" + std::to_string(st.first) + R"(,"mtimeNs":)" + std::to_string(st.second) +
                            R"(,"hash":")" + std::string(64, '0') + R"("})";
  // A version-2 file is ignored whole: its entry is not trusted and its keys do not survive.
  write_file(cache_file(project), R"({"version":2,"entries":{"a.mov":)" + entry + R"(,"old.mov":)" + entry + "}}");
  EXPECT_EQ(ok(cached_hash(project / "a.mov", {})), hash::sha256_hex("abc"));
  auto stored = load_hash_cache(cache_file(project));
  EXPECT_EQ(stored.version, 1u);
  ASSERT_EQ(stored.entries.size(), 1u);
  EXPECT_EQ(stored.entries.at("a.mov").hash, hash::sha256_hex("abc"));

  // Keys a version-1 reader does not know are not written back.
  write_file(project / "b.mov", "b");
  write_file(cache_file(project), R"({"version":1,"later":true,"entries":{"old.mov":)" + entry + "}}");
  ASSERT_THAT(cached_hash(project / "b.mov", {}), test::IsOk());
  const std::string text = read_file(cache_file(project));
  EXPECT_EQ(text.find("later"), std::string::npos) << text;
  EXPECT_EQ(load_hash_cache(cache_file(project)).entries.size(), 2u);
}

TEST(HashCacheEdges, TimeBefore1970IsStoredNegativeAndTrustedWithUpperCaseHashLowered) {
  TempDir dir;
  const fs::path project = make_project(dir);
  const fs::path old_clip = project / "1969.mov";
  write_file(old_clip, "film");
  set_mtime(old_clip, -86400 * 200, 250);
  const auto st = ok(size_and_mtime(old_clip));
  EXPECT_EQ(st.second, -86400LL * 200 * 1'000'000'000 + 250);

  // A stored upper-case hash with matching size and (negative) time is trusted
  // without reading the file, and comes back lower-cased.
  const std::string upper = "ABCDEF" + std::string(58, '1');
  write_file(cache_file(project), R"({"version":1,"entries":{"1969.mov":{"size":4,"mtimeNs":)" +
                                      std::to_string(st.second) + R"(,"hash":")" + upper + R"("}}})");
  EXPECT_EQ(ok(cached_hash(old_clip, {})), "abcdef" + std::string(58, '1'));
  EXPECT_TRUE(ok(verify_hash(old_clip, upper, {})));
  EXPECT_TRUE(size_and_mtime_vouch_for(project, old_clip, "abcdef" + std::string(58, '1')));

  // Hashed by this process, the negative time is written with all its digits.
  const fs::path other = project / "1960.mov";
  write_file(other, "reel");
  set_mtime(other, -315619200, 999'999'999);
  EXPECT_EQ(ok(cached_hash(other, {})), hash::sha256_hex("reel"));
  EXPECT_NE(read_file(cache_file(project)).find(R"("mtimeNs":-315619199000000001)"), std::string::npos);
}

TEST(HashCacheEdges, StoredTimeOutsideSigned64BitMakesTheFileUnusable) {
  TempDir dir;
  const fs::path f = dir.path() / "hash-cache.json";
  const std::string h = std::string(64, 'a');
  for (const char* mtime : {"9223372036854775808", "18446744073709551615", "-9223372036854775809",
                            "1e3", "1500.0", "\"5\""}) {
    write_file(f, std::string(R"({"version":1,"entries":{"ok":{"size":1,"mtimeNs":5,"hash":")") + h +
                      R"("},"x":{"size":1,"mtimeNs":)" + mtime + R"(,"hash":")" + h + R"("}}})");
    EXPECT_TRUE(load_hash_cache(f).entries.empty()) << mtime;
  }
  for (const char* mtime : {"9223372036854775807", "-9223372036854775808"}) {
    write_file(f, std::string(R"({"version":1,"entries":{"x":{"size":1,"mtimeNs":)") + mtime + R"(,"hash":")" + h +
                      R"("}}})");
    EXPECT_EQ(std::to_string(load_hash_cache(f).entries.at("x").mtime_ns), mtime);
  }
}

TEST(HashCacheEdges, FileTimePastWhatTheCacheHoldsIsHashedButNotKept) {
  TempDir dir;
  const fs::path project = make_project(dir);
  const fs::path clip = project / "future.mov";
  write_file(clip, "abc");
  set_mtime(clip, 10'413'792'000, 0);  // the year 2300
  struct stat st {};
  ASSERT_EQ(::stat(clip.c_str(), &st), 0);
  if (st.st_mtim.tv_sec != 10'413'792'000) GTEST_SKIP() << "file system cannot hold the year 2300";
  EXPECT_THAT(size_and_mtime(clip), IsErr("IO_ERROR", "Value too large"));
  EXPECT_EQ(ok(cached_hash(clip, {})), hash::sha256_hex("abc"));
  EXPECT_FALSE(fs::exists(cache_file(project)));
  EXPECT_FALSE(unchanged_hash(project, clip));
}

TEST(HashCacheEdges, StoredTextThatIsNoDigestIsNotTrusted) {
  TempDir dir;
  const fs::path project = make_project(dir);
  write_file(project / "a.mov", "abc");
  const auto st = ok(size_and_mtime(project / "a.mov"));
  write_file(cache_file(project), R"({"version":1,"entries":{"a.mov":{"size":3,"mtimeNs":)" +
                                      std::to_string(st.second) + R"(,"hash":"../../outside"}}})");
  EXPECT_FALSE(unchanged_hash(project, project / "a.mov"));
  EXPECT_EQ(ok(cached_hash(project / "a.mov", {})), hash::sha256_hex("abc"));
}

TEST(HashCacheEdges, HashingWritesCompactAndSeedingWritesIndented) {
  TempDir dir;
  const fs::path project = make_project(dir);
  write_file(project / "a.mov", "abc");
  ASSERT_THAT(cached_hash(project / "a.mov", {}), test::IsOk());
  const auto st = ok(size_and_mtime(project / "a.mov"));
  const std::string compact = R"({"version":1,"entries":{"a.mov":{"size":3,"mtimeNs":)" + std::to_string(st.second) +
                              R"(,"hash":")" + hash::sha256_hex("abc") + R"("}}})";
  EXPECT_EQ(read_file(cache_file(project)), compact);

  write_file(project / "b.mov", "b");
  const auto sb = ok(size_and_mtime(project / "b.mov"));
  ASSERT_THAT(seed_hash_cache(project, project / "b.mov", sb.first, sb.second, hash::sha256_hex("b")), test::IsOk());
  EXPECT_EQ(read_file(cache_file(project)),
            "{\n  \"version\": 1,\n  \"entries\": {\n    \"a.mov\": {\n      \"size\": 3,\n      \"mtimeNs\": " +
                std::to_string(st.second) + ",\n      \"hash\": \"" + hash::sha256_hex("abc") +
                "\"\n    },\n    \"b.mov\": {\n      \"size\": 1,\n      \"mtimeNs\": " + std::to_string(sb.second) +
                ",\n      \"hash\": \"" + hash::sha256_hex("b") + "\"\n    }\n  }\n}");
  EXPECT_EQ(ok(cached_hash(project / "b.mov", {})), hash::sha256_hex("b"));
}

TEST(HashCacheEdges, SeedingWithoutAnalysisFolderKeepsMemoryAndLogsTheCheckpointFailure) {
  TempDir dir;
  // Only the folder marks the project for lookups; seeding names the project itself.
  write_file(dir.path() / "c.mov", "c");
  const auto st = ok(size_and_mtime(dir.path() / "c.mov"));
  std::mutex mu;
  std::vector<std::string> warnings;
  log::set_observer([&](log::Level level, const std::string& line) {
    std::lock_guard lock(mu);
    if (level == log::Level::Warn) warnings.push_back(line);
  });
  auto r = seed_hash_cache(dir.path(), dir.path() / "c.mov", st.first, st.second, std::string(64, 'e'));
  log::set_observer(nullptr);
  EXPECT_THAT(r, test::IsOk());
  EXPECT_FALSE(fs::exists(dir.path() / "Tovra"));
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_NE(warnings[0].find("could not persist source hash cache: io error: save analysis checkpoint " +
                             cache_file(dir.path()).string() + ": No such file or directory"),
            std::string::npos)
      << warnings[0];
  EXPECT_EQ(unchanged_hash(dir.path(), dir.path() / "c.mov"), std::string(64, 'e'));
  EXPECT_THAT(seed_hash_cache(dir.path(), dir.path() / "gone.mov", 1, 1, std::string(64, 'e')),
              IsErr("IO_ERROR", "No such file or directory"));
}

TEST(HashCacheEdges, CancelFromTheStartOpensNothingAndRemembersNothing) {
  TempDir dir;
  const fs::path project = make_project(dir);
  write_file(project / "a.mov", "abc");
  OpenCounter counter(project / "a.mov");
  ASSERT_TRUE(counter.ready());
  EXPECT_THAT(cached_hash(project / "a.mov", [] { return true; }), IsErr("INVALID", "invalid: CANCELED"));
  EXPECT_THAT(verify_hash(project / "a.mov", hash::sha256_hex("abc"), [] { return true; }),
              IsErr("INVALID", "CANCELED"));
  EXPECT_EQ(counter.opens(), 0);
  EXPECT_FALSE(unchanged_hash(project, project / "a.mov"));
  EXPECT_FALSE(fs::exists(cache_file(project)));
}

TEST(HashCacheEdges, NewTimeSameContentIsHashedAgainAndTheEntryTakesTheNewTime) {
  TempDir dir;
  const fs::path project = make_project(dir);
  const fs::path clip = project / "a.mov";
  write_file(clip, "abc");
  set_mtime(clip, 1'600'000'000, 1);
  OpenCounter counter(clip);
  ASSERT_TRUE(counter.ready());
  EXPECT_EQ(ok(cached_hash(clip, {})), hash::sha256_hex("abc"));
  set_mtime(clip, 1'600'000'001, 2);
  EXPECT_EQ(ok(cached_hash(clip, {})), hash::sha256_hex("abc"));
  EXPECT_EQ(counter.opens(), 2);
  EXPECT_EQ(load_hash_cache(cache_file(project)).entries.at("a.mov").mtime_ns, 1'600'000'001'000'000'002);
}

TEST(HashCacheEdges, UnchangedHashOfAFileOutsideTheGivenProjectIsNothing) {
  TempDir dir;
  const fs::path project = make_project(dir);
  TempDir elsewhere;
  write_file(elsewhere.path() / "b.mov", "b");
  EXPECT_EQ(ok(cached_hash(elsewhere.path() / "b.mov", {})), hash::sha256_hex("b"));  // in memory now
  EXPECT_FALSE(unchanged_hash(project, elsewhere.path() / "b.mov"));
  EXPECT_FALSE(size_and_mtime_vouch_for(project, elsewhere.path() / "b.mov", hash::sha256_hex("b")));
  EXPECT_EQ(unchanged_hash(elsewhere.path(), elsewhere.path() / "b.mov"), hash::sha256_hex("b"));
}

}  // namespace
}  // namespace tovra::analysis
