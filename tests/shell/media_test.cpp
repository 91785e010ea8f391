#include "shell/media.hpp"

#include <gtest/gtest.h>

#include "../support/temp_dir.hpp"
#include "loopback_client.hpp"
#include "shell/server.hpp"

namespace tovra::shell {
namespace {

TEST(MediaRange, DecidesOneRangeAgainstTheFileSize) {
  struct Case {
    std::optional<std::string_view> header;
    RangeDecision::Kind kind;
    uint64_t first, last;
  } cases[] = {
      {std::nullopt, RangeDecision::Whole, 0, 0},
      {"bytes=10-19", RangeDecision::Partial, 10, 19},
      {"bytes=990-", RangeDecision::Partial, 990, 999},
      {"bytes=-5", RangeDecision::Partial, 995, 999},
      {"bytes=-5000", RangeDecision::Partial, 0, 99},  // the whole file, capped
      {"bytes=900-5000", RangeDecision::Partial, 900, 999},
      {"bytes=0-", RangeDecision::Partial, 0, 99},  // capped at 100 bytes
      {"bytes=1000-", RangeDecision::Unsatisfiable, 0, 0},
      {"bytes=-0", RangeDecision::Unsatisfiable, 0, 0},
      {"bytes=5-1", RangeDecision::Whole, 0, 0},
      {"bytes=0-1,5-6", RangeDecision::Whole, 0, 0},
      {"items=0-1", RangeDecision::Whole, 0, 0},
      {"bytes=x-1", RangeDecision::Whole, 0, 0},
      {"bytes=18446744073709551615-", RangeDecision::Unsatisfiable, 0, 0},
  };
  for (const auto& c : cases) {
    auto d = decide_range(c.header, 1000, 100);
    EXPECT_EQ(d.kind, c.kind) << c.header.value_or("none");
    if (c.kind == RangeDecision::Partial) {
      EXPECT_EQ(d.first, c.first) << *c.header;
      EXPECT_EQ(d.last, c.last) << *c.header;
    }
  }
}

class MediaServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    project_ = dir_.path() / "Sale 50% off";
    for (int i = 0; i < 1000; ++i) content_.push_back(static_cast<char>('a' + i % 26));
    test::write_file(project_ / "Tovra" / "proxies" / "clip.mp4", content_);
    test::write_file(project_ / "notes.txt", "text");
    test::write_file(dir_.path() / "elsewhere" / "secret.mp4", "secret");
    std::filesystem::create_symlink(dir_.path() / "elsewhere" / "secret.mp4", project_ / "link.mp4");
    ServerConfig config;
    config.ui_dir = dir_.path() / "ui";
    config.max_range_bytes = 100;
    config.media_roots = [this] { return std::vector<std::filesystem::path>{project_}; };
    auto server = ShellServer::start(config, {}, nullptr);
    ASSERT_TRUE(server);
    server_ = std::move(*server);
    host_ = "127.0.0.1:" + std::to_string(server_->port());
    auto signed_in = test::http_get(server_->port(), "/?token=" + server_->access().token(), {{"Host", host_}});
    cookie_ = signed_in.headers["set-cookie"].substr(0, signed_in.headers["set-cookie"].find(';'));
  }

  test::HttpReply get(const std::filesystem::path& path, std::optional<std::string> range = std::nullopt,
                      std::string method = "GET") {
    std::string encoded;
    for (unsigned char c : path.string()) {
      if (std::isalnum(c) || c == '/' || c == '.' || c == '-' || c == '_') {
        encoded.push_back(static_cast<char>(c));
      } else {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%%%02X", c);
        encoded += buf;
      }
    }
    test::HttpCall call;
    call.method = method;
    call.target = "/media?path=" + encoded;
    call.headers = {{"Host", host_}, {"Cookie", cookie_}};
    if (range) call.headers["Range"] = *range;
    return test::http_call(server_->port(), call);
  }

  test::TempDir dir_;
  std::filesystem::path project_;
  std::string content_;
  std::unique_ptr<ShellServer> server_;
  std::string host_, cookie_;
};

TEST_F(MediaServeTest, ServesProjectMediaWithRanges) {
  auto clip = project_ / "Tovra" / "proxies" / "clip.mp4";
  auto whole = get(clip);
  EXPECT_EQ(whole.status, 200);
  EXPECT_EQ(whole.body, content_);
  EXPECT_EQ(whole.headers["content-type"], "video/mp4");
  EXPECT_EQ(whole.headers["accept-ranges"], "bytes");

  auto part = get(clip, "bytes=10-19");
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, content_.substr(10, 10));
  EXPECT_EQ(part.headers["content-range"], "bytes 10-19/1000");

  auto open = get(clip, "bytes=0-");
  EXPECT_EQ(open.status, 206);
  EXPECT_EQ(open.headers["content-range"], "bytes 0-99/1000");
  EXPECT_EQ(open.body.size(), 100u);

  auto past = get(clip, "bytes=1000-");
  EXPECT_EQ(past.status, 416);
  EXPECT_EQ(past.headers["content-range"], "bytes */1000");

  auto head = get(clip, std::nullopt, "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_EQ(head.headers["content-length"], "1000");
}

TEST_F(MediaServeTest, RefusesAnythingOutsideTheFoldersOrNotMedia) {
  for (const auto& path : {dir_.path() / "elsewhere" / "secret.mp4", project_ / "link.mp4", project_ / "notes.txt",
                           project_ / ".." / "elsewhere" / "secret.mp4", std::filesystem::path("Tovra/proxies/clip.mp4"),
                           project_ / "missing.mp4"})
    EXPECT_EQ(get(path).status, 404) << path;
  cookie_ = "tovra_session_1=x";
  EXPECT_EQ(get(project_ / "Tovra" / "proxies" / "clip.mp4").status, 401);
}

}  // namespace
}  // namespace tovra::shell
