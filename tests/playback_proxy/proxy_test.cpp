#include <gtest/gtest.h>

#include <sys/time.h>

#include <thread>

#include "../process/lavfi.hpp"
#include "../support/recording_sink.hpp"
#include "../support/temp_dir.hpp"
#include "analysis/content_hash.hpp"
#include "playback_proxy/encode.hpp"
#include "playback_proxy/proxy_files.hpp"
#include "playback_proxy/worker.hpp"

namespace tovra::playback_proxy {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

void set_age(const fs::path& p, int seconds_ago) {
  struct timeval tv[2];
  gettimeofday(&tv[0], nullptr);
  tv[0].tv_sec -= seconds_ago;
  tv[1] = tv[0];
  utimes(p.c_str(), tv);
}

TEST(ProxyKeys, HashFormAndPathForm) {
  TempDir dir;
  write_file(dir.path() / "a.mov", "abc");
  EXPECT_EQ(key_for(std::string("  0123456789ABCDEF "), dir.path() / "a.mov"), "0123456789abcdef");
  for (std::optional<std::string> h : {std::optional<std::string>("0123456789ABCDE"),
                                       std::optional<std::string>("0123456789-ABCDEF"), std::optional<std::string>()}) {
    auto k = key_for(h, dir.path() / "a.mov");
    EXPECT_EQ(k.size(), 32u);
    EXPECT_EQ(k[0], 'p');
  }
  auto before = key_for(std::nullopt, dir.path() / "a.mov");
  set_age(dir.path() / "a.mov", 100);
  EXPECT_NE(key_for(std::nullopt, dir.path() / "a.mov"), before);  // touching changes the key
  EXPECT_EQ(path_for("/f", "k"), fs::path("/f/Tovra/proxies/k-720.mp4"));
}

TEST(ProxyKeys, ProxyNamesOnly) {
  EXPECT_EQ(tovra_key("p0123456789abcdef0123456789abcde-720.mp4"), "p0123456789abcdef0123456789abcde");
  EXPECT_EQ(tovra_key(std::string(64, 'a') + "-720.mp4"), std::string(64, 'a'));
  for (const char* name : {"P0123456789ABCDEF-720.mp4", "abc-720.mp4", ".format-2",
                           ".p0123456789abcdef-0123456789abcdef0123456789abcdef.tmp.mp4"}) {
    EXPECT_FALSE(tovra_key(name)) << name;
  }
}

TEST(ProxyFolder, FormatCheckRemovesOldProxiesOnce) {
  TempDir dir;
  auto proxies = proxy_folder(dir.path());
  const std::string old = std::string(20, 'a') + "-720.mp4";
  write_file(proxies / old, "x");
  write_file(proxies / ".format-1", "");
  write_file(proxies / "notes.txt", "keep");
  write_file(proxies / ".abc-1.tmp.mp4", "keep");
  check_format(dir.path());
  EXPECT_FALSE(fs::exists(proxies / old));
  EXPECT_FALSE(fs::exists(proxies / ".format-1"));
  EXPECT_TRUE(fs::exists(proxies / ".format-2"));
  EXPECT_TRUE(fs::exists(proxies / "notes.txt"));
  EXPECT_TRUE(fs::exists(proxies / ".abc-1.tmp.mp4"));
  // Current format: a new proxy stays.
  write_file(proxies / old, "x");
  check_format(dir.path());
  EXPECT_TRUE(fs::exists(proxies / old));
}

TEST(ProxyFolder, ReadyNeedsNonEmptyFileAndWritesNoMarkerWithoutFolder) {
  TempDir dir;
  const std::string key(20, 'b');
  EXPECT_FALSE(ready(dir.path(), key));
  EXPECT_FALSE(fs::exists(proxy_folder(dir.path())));
  write_file(path_for(dir.path(), key), "");
  EXPECT_FALSE(ready(dir.path(), key));
  write_file(path_for(dir.path(), key), "data");
  EXPECT_EQ(ready(dir.path(), key), path_for(dir.path(), key));
}

TEST(ProxyFolder, SweepKeepsCitedAndRecentProxies) {
  TempDir dir;
  auto proxies = proxy_folder(dir.path());
  const std::string cited(20, 'c'), recent(20, 'd'), edge(20, 'e'), old(20, 'f');
  for (const auto& k : {cited, recent, edge, old}) write_file(proxies / (k + "-720.mp4"), "x");
  set_age(proxies / (cited + "-720.mp4"), 5000);
  set_age(proxies / (edge + "-720.mp4"), 595);
  set_age(proxies / (old + "-720.mp4"), 700);
  write_file(proxies / ".format-2", "");
  set_age(proxies / ".format-2", 5000);
  auto removed = sweep_unreferenced(dir.path(), {cited});
  EXPECT_EQ(removed, std::vector<std::string>{old + "-720.mp4"});
  EXPECT_TRUE(fs::exists(proxies / ".format-2"));
}

TEST(ProxyEncode, FullHdClipBecomes720pH264WithAacAndMarker) {
  TempDir dir;
  ProxyWorker proxies;
  auto source = dir.path() / "day1" / "clip.mp4";
  fs::create_directories(source.parent_path());
  ASSERT_TRUE(test::make_clip(source, "1920x1080", 1.0, 30));
  auto sink = std::make_shared<test::RecordingSink>();
  const std::string hash = *analysis::hash_file(source, {});
  const std::string key = key_for(hash, source);

  auto first = proxies.ensure(dir.path(), key, source, hash, sink);
  EXPECT_EQ(first.kind, ProxyState::Kind::Pending);
  EXPECT_EQ(proxies.ensure(dir.path(), key, source, hash, sink).kind, ProxyState::Kind::Pending);  // queued once
  for (int i = 0; i < 600 && sink->named("playback-proxy://ready").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  auto events = sink->named("playback-proxy://ready");
  ASSERT_EQ(events.size(), 1u);
  const fs::path proxy = path_for(dir.path(), key);
  EXPECT_EQ(events[0].dump(), nlohmann::json({{"folder", dir.path().string()}, {"key", key}, {"path", proxy.string()}}).dump());
  EXPECT_TRUE(fs::exists(proxy_folder(dir.path()) / ".format-2"));
  auto again = proxies.ensure(dir.path(), key, source, hash, sink);
  EXPECT_EQ(again.kind, ProxyState::Kind::Ready);
  EXPECT_EQ(again.path, proxy);

  auto probe = test::run("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name,profile,width,height,channels",
                                     "-of", "csv=p=0", proxy.string()});
  EXPECT_NE(probe.out.find("h264,High,1280,720"), std::string::npos) << probe.out;
  EXPECT_NE(probe.out.find("aac,LC,2"), std::string::npos) << probe.out;
  // No temporary output is left behind.
  for (const auto& e : fs::directory_iterator(proxy_folder(dir.path()))) {
    EXPECT_FALSE(e.path().filename().string().ends_with(".tmp.mp4"));
  }
}

TEST(ProxyEncode, MissingSourceAndRememberedFailure) {
  TempDir dir;
  ProxyWorker proxies;
  auto sink = std::make_shared<test::RecordingSink>();
  auto missing = proxies.ensure(dir.path(), std::string(20, '1'), dir.path() / "gone.mp4", std::nullopt, sink);
  EXPECT_EQ(missing.kind, ProxyState::Kind::Failed);
  EXPECT_EQ(missing.failure, "source file not found");

  write_file(dir.path() / "broken.mp4", "not a video");
  const std::string key(20, '2');
  proxies.ensure(dir.path(), key, dir.path() / "broken.mp4", std::nullopt, sink);
  ProxyState state;
  for (int i = 0; i < 200; ++i) {
    state = proxies.ensure(dir.path(), key, dir.path() / "broken.mp4", std::nullopt, sink);
    if (state.kind == ProxyState::Kind::Failed) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_EQ(state.kind, ProxyState::Kind::Failed);
  EXPECT_TRUE(state.failure.starts_with("invalid: อ่านไฟล์ไม่สำเร็จ: [exit code 1]\n")) << state.failure;
  EXPECT_TRUE(sink->named("playback-proxy://ready").empty());
}

TEST(ProxyEncode, ChangedSourceIsRefused) {
  TempDir dir;
  auto source = dir.path() / "a.mp4";
  ASSERT_TRUE(test::make_clip(source, "160x120", 0.5));
  Job job{dir.path(), std::string(64, 'a'), source, std::string(64, 'a'), nullptr};
  auto r = run_job(job);
  EXPECT_EQ(r.kind, JobResult::Kind::Failed);
  ASSERT_TRUE(r.error);
  EXPECT_EQ(r.error->display(), "the source changed since it was analysed");
}

TEST(ProxyEncode, CancelStopsTheRun) {
  TempDir dir;
  auto source = dir.path() / "a.mp4";
  ASSERT_TRUE(test::make_clip(source, "160x120", 0.5));
  auto r = encode(source, dir.path() / "out.mp4", [] { return true; });
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), "invalid: CANCELED");
}

}  // namespace
}  // namespace tovra::playback_proxy
