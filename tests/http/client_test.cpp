#include "http/client.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/temp_dir.hpp"
#include "support/tls_server.hpp"

namespace tovra {
namespace {

using namespace std::chrono_literals;
using test::FakeReply;
using test::FakeRequest;
using test::FakeService;

// Every case runs against the plain and the TLS fake alike.
class HttpClient : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    server_ = test::start_fake_service(GetParam(), dir_.path(), ca_);
    ASSERT_TRUE(server_) << "openssl could not make test certificates";
  }
  http::Request request(std::string method, std::string target) {
    http::Request r;
    r.method = std::move(method);
    r.url = server_->url(target);
    r.ca_file = ca_;
    r.timeout = 5s;
    return r;
  }

  test::TempDir dir_;
  std::optional<std::filesystem::path> ca_;
  std::unique_ptr<FakeService> server_;
};

TEST_P(HttpClient, SendsMethodHeadersAndBodyAndReadsHeadersWithoutCase) {
  server_->reply("/api/thing", FakeReply::json(R"({"ok":true})").with_header("X-Tovra-Ledger-Id", "L1"));
  auto r = request("PUT", "/api/thing?x=1");
  r.headers = {{"Authorization", "Bearer abc"}, {"Content-Type", "application/json"}};
  r.body = R"({"a":1})";
  auto out = http::send(r);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(out->status, 200);
  EXPECT_EQ(out->body, R"({"ok":true})");
  EXPECT_EQ(out->header("x-tovra-ledger-id"), "L1");
  EXPECT_EQ(out->header("X-TOVRA-LEDGER-ID"), "L1");
  EXPECT_EQ(out->header("x-missing"), std::nullopt);

  auto seen = server_->requests_to("/api/thing");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "PUT");
  EXPECT_EQ(seen[0].target, "/api/thing?x=1");
  EXPECT_EQ(seen[0].body, R"({"a":1})");
  EXPECT_EQ(seen[0].header("authorization"), "Bearer abc");
  // libcurl's own defaults are not added behind the caller's back.
  EXPECT_EQ(seen[0].header("Accept"), std::nullopt);
  EXPECT_EQ(seen[0].header("Expect"), std::nullopt);
}

TEST_P(HttpClient, RedirectIsAReplyUnlessFollowingIsAllowed) {
  server_->reply("/from", FakeReply::redirect(server_->url("/to")));
  server_->reply("/to", FakeReply::json("landed"));
  auto not_followed = http::send(request("GET", "/from"));
  ASSERT_TRUE(not_followed);
  EXPECT_EQ(not_followed->status, 302);
  EXPECT_TRUE(server_->requests_to("/to").empty());

  auto r = request("GET", "/from");
  r.max_redirects = 3;
  auto followed = http::send(r);
  ASSERT_TRUE(followed) << followed.error().message;
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "landed");

  server_->reply("/loop", FakeReply::redirect(server_->url("/loop")));
  r = request("GET", "/loop");
  r.max_redirects = 2;
  auto looped = http::send(r);
  ASSERT_FALSE(looped);
  EXPECT_EQ(looped.error().kind, http::Failure::Kind::TooManyRedirects);
}

TEST_P(HttpClient, TimeLimitCoversAnUnansweredRequestAndASlowBody) {
  FakeReply silent;
  silent.no_answer = true;
  server_->reply("/silent", silent);
  auto r = request("GET", "/silent");
  r.timeout = 300ms;
  auto out = http::send(r);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, http::Failure::Kind::Timeout);

  FakeReply slow = FakeReply::json("");
  slow.chunks = {"a", "b", "c"};
  slow.chunk_delay = 400ms;
  server_->reply("/slow", slow);
  r = request("GET", "/slow");
  r.timeout = 500ms;
  out = http::send(r);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, http::Failure::Kind::Timeout);
}

TEST_P(HttpClient, StreamsChunksAndFailsABodyCutShort) {
  FakeReply chunked;
  chunked.chunks = {"one,", "two,", "three"};
  chunked.chunk_delay = 20ms;
  server_->reply("/stream", chunked);
  auto r = request("GET", "/stream");
  std::string got;
  int calls = 0;
  r.on_chunk = [&](std::string_view c) {
    got += c;
    ++calls;
    return true;
  };
  auto out = http::send(r);
  ASSERT_TRUE(out) << out.error().message;
  EXPECT_EQ(got, "one,two,three");
  EXPECT_GE(calls, 2);
  EXPECT_TRUE(out->body.empty());

  FakeReply cut = chunked;
  cut.content_length = 100;
  server_->reply("/cut", cut);
  auto short_out = http::send(request("GET", "/cut"));
  ASSERT_FALSE(short_out);
  EXPECT_EQ(short_out.error().kind, http::Failure::Kind::Transport);
}

TEST_P(HttpClient, RangeHelperAndHeldReply) {
  const std::string body = "0123456789";
  server_->route("/file", [&](const FakeRequest& req) { return FakeReply::range(req, body); });
  auto r = request("GET", "/file");
  r.headers = {{"Range", "bytes=4-"}};
  auto out = http::send(r);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->status, 206);
  EXPECT_EQ(out->body, "456789");
  EXPECT_EQ(out->header("content-range"), "bytes 4-9/10");
  r.headers = {{"Range", "bytes=20-"}};
  out = http::send(r);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->status, 416);

  auto hold = std::make_shared<test::Hold>();
  FakeReply held = FakeReply::json("late");
  held.hold = hold;
  server_->reply("/held", held);
  std::atomic<bool> done{false};
  std::thread client([&] {
    auto o = http::send(request("GET", "/held"));
    EXPECT_TRUE(o && o->body == "late");
    done = true;
  });
  ASSERT_TRUE(hold->wait_reached(5s));
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(done);
  hold->release();
  client.join();
  EXPECT_TRUE(done);
}

TEST_P(HttpClient, CancelStopsAHeldRequest) {
  auto hold = std::make_shared<test::Hold>();
  FakeReply held = FakeReply::json("x");
  held.hold = hold;
  server_->reply("/held", held);
  std::atomic<bool> cancel{false};
  auto r = request("GET", "/held");
  r.cancel = &cancel;
  std::thread stopper([&] {
    hold->wait_reached(5s);
    cancel = true;
  });
  auto out = http::send(r);
  stopper.join();
  hold->release();
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind, http::Failure::Kind::Canceled);

  // With a cancel flag that never turns, the transfer runs to its end.
  std::atomic<bool> never{false};
  server_->reply("/fine", FakeReply::json("done"));
  auto fine = request("GET", "/fine");
  fine.cancel = &never;
  auto done = http::send(fine);
  ASSERT_TRUE(done) << done.error().message;
  EXPECT_EQ(done->body, "done");
  FakeReply silent;
  silent.no_answer = true;
  server_->reply("/silent", silent);
  auto timed = request("GET", "/silent");
  timed.cancel = &never;
  timed.timeout = std::chrono::milliseconds(300);
  auto late = http::send(timed);
  ASSERT_FALSE(late);
  EXPECT_EQ(late.error().kind, http::Failure::Kind::Timeout);
}

INSTANTIATE_TEST_SUITE_P(PlainAndTls, HttpClient, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "https" : "http"; });

TEST(HttpClientTls, UntrustedCertificateIsRefusedAndRedirectNeverLeavesTls) {
  test::TempDir dir;
  auto certs = test::make_test_certificates(dir.path() / "certs");
  ASSERT_TRUE(certs);
  FakeService tls(*certs);
  FakeService plain;
  tls.reply("/down", FakeReply::redirect(plain.url("/x")));
  plain.reply("/x", FakeReply::json("plain"));

  http::Request r;
  r.url = tls.url("/down");
  r.timeout = 5s;
  auto untrusted = http::send(r);  // the system's trust store does not know the test authority
  ASSERT_FALSE(untrusted);
  EXPECT_EQ(untrusted.error().kind, http::Failure::Kind::Tls);

  r.ca_file = certs->ca_cert;
  r.max_redirects = 3;
  auto downgraded = http::send(r);
  EXPECT_FALSE(downgraded);
  EXPECT_TRUE(plain.requests().empty());
}

TEST(HttpUrl, PartsAndLoopbackHosts) {
  auto p = http::parse_url("https://user:pw@Example.com:8443/a?b");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->scheme, "https");
  EXPECT_EQ(p->host, "Example.com");
  EXPECT_EQ(p->effective_port(), 8443);
  EXPECT_TRUE(p->has_user);
  EXPECT_TRUE(p->has_password);
  EXPECT_EQ(http::parse_url("http://[::1]/")->host, "::1");
  EXPECT_EQ(http::parse_url("http://h/")->effective_port(), 80);
  EXPECT_FALSE(http::parse_url("not a url"));

  for (auto host : {"localhost", "LOCALHOST", "127.0.0.1", "127.1.2.3", "::1"}) EXPECT_TRUE(http::is_loopback_host(host)) << host;
  for (auto host : {"127.0.0.1.example.com", "128.0.0.1", "localhost.evil", "10.0.0.1", "", "127.0.0.256"})
    EXPECT_FALSE(http::is_loopback_host(host)) << host;
}

}  // namespace
}  // namespace tovra
