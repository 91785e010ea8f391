// Downloads from the loopback HTTPS fake into a real folder: resumption,
// refusals of wrong replies, verification, installation and the status.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "speech/models_fixture.hpp"

namespace tovra::speech_setup {
namespace {

namespace fs = std::filesystem;
using test::ModelWorld;
using test::TlsReply;
using test::TlsRequest;

// Only the voice-activity model: no conversion, one file.
Options vad_only(const ModelWorld& w) {
  Options o = w.options();
  o.manifest.models = {o.manifest.models[1]};
  return o;
}

std::string error_of(const Result<Status>& r) {
  if (!r) return "call failed: " + r.error().display();
  return r->error.value_or("");
}

TEST(SpeechDownload, ResumesAPartialFileFromByte1000) {
  ModelWorld w;
  ASSERT_TRUE(w.server);
  w.serve_all();
  test::write_file(w.folder / "ggml-silero-v5.1.2.bin.part", w.vad.substr(0, 1000));
  Store store(vad_only(w));
  store.init(w.data);
  auto r = store.download_all(nullptr);
  ASSERT_EQ(error_of(r), "");
  EXPECT_TRUE(r->vad_ready);
  EXPECT_EQ(r->downloaded, w.vad.size());
  auto seen = w.server->requests_to("/v");
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].header("Range"), "bytes=1000-");
  EXPECT_EQ(seen[0].header("Accept-Encoding"), "identity");
  EXPECT_EQ(test::read_file(w.folder / "ggml-silero-v5.1.2.bin"), w.vad);
  EXPECT_FALSE(fs::exists(w.folder / "ggml-silero-v5.1.2.bin.part"));
  // The digest check of the complete partial file left its marker, holding
  // the stamp the renamed file still has.
  const auto& m = store.manifest().models[0];
  EXPECT_EQ(test::read_file(marker(w.folder / (m.name + ".part"), m.sha256)), stamp(w.folder / m.name).value_or("?"));
}

TEST(SpeechDownload, WrongRepliesFailWithTheirTextsAndKeepOrDropThePartialFile) {
  struct Case {
    const char* name;
    std::string part;  // partial file before the run
    std::function<TlsReply(const TlsRequest&, const std::string& body)> reply;
    std::string error;
    std::optional<size_t> part_after;  // nothing: removed
  };
  const std::vector<Case> cases = {
      {"206 at another offset", std::string(1000, 'x'),
       [](const TlsRequest&, const std::string& body) {
         TlsReply r;
         r.status = 206;
         r.reason = "Partial Content";
         r.chunks = {body.substr(500)};
         return r.with_header("Content-Range", "bytes 500-" + std::to_string(body.size() - 1) + "/" +
                                                   std::to_string(body.size()));
       },
       "invalid: ช่วงข้อมูลดาวน์โหลดไม่ตรง กรุณาลองอีกครั้ง", 1000},
      {"a body longer than the model", "",
       [](const TlsRequest&, const std::string& body) {
         TlsReply r;
         r.chunks = {body, "more"};
         return r;
       },
       "invalid: ขนาดข้อมูลไม่ถูกต้อง", std::nullopt},
      {"a body that ends early", "",
       [](const TlsRequest&, const std::string& body) {
         TlsReply r;
         r.chunks = {body.substr(0, 1200)};
         r.content_length = body.size();
         return r;
       },
       "ดาวน์โหลดยังไม่ครบ กดดาวน์โหลดต่อได้", 1200},
      {"a digest that does not match", "",
       [](const TlsRequest&, const std::string& body) {
         TlsReply r;
         r.chunks = {std::string(body.size(), 'z')};
         return r;
       },
       "invalid: ตรวจสอบไฟล์ไม่ผ่าน กรุณาดาวน์โหลดใหม่", std::nullopt},
      {"a refusal", std::string(10, 'x'),
       [](const TlsRequest&, const std::string&) { return TlsReply::json(R"({"error":"gone"})", 404); },
       "ดาวน์โหลดไม่สำเร็จ: HTTP 404", 10},
      {"a status that is no download", "",
       [](const TlsRequest&, const std::string&) { return TlsReply::json("{}", 204); },
       "unexpected download status", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModelWorld w;
    ASSERT_TRUE(w.server);
    const std::string body = w.vad;
    auto reply = c.reply;
    w.server->route("/v", [reply, body](const TlsRequest& r) { return reply(r, body); });
    const fs::path part = w.folder / "ggml-silero-v5.1.2.bin.part";
    if (!c.part.empty()) test::write_file(part, c.part);
    Store store(vad_only(w));
    store.init(w.data);
    auto r = store.download_all(nullptr);
    EXPECT_EQ(error_of(r), c.error);
    EXPECT_FALSE(r->vad_ready);
    EXPECT_FALSE(r->downloading);
    EXPECT_EQ(store.published(), *r);  // the failure stays as the shared status
    if (c.part_after) {
      EXPECT_EQ(fs::file_size(part), *c.part_after);
    } else {
      EXPECT_FALSE(fs::exists(part));
    }
    EXPECT_FALSE(fs::exists(w.folder / "ggml-silero-v5.1.2.bin"));
  }
}

TEST(SpeechDownload, AShortBodyIsResumedByTheNextRunAndA200StartsOver) {
  ModelWorld w;
  ASSERT_TRUE(w.server);
  int calls = 0;
  const std::string body = w.vad;
  w.server->route("/v", [&calls, body](const TlsRequest& r) {
    if (++calls == 1) {
      TlsReply cut;
      cut.chunks = {body.substr(0, 1000)};
      cut.content_length = body.size();
      return cut;
    }
    return TlsReply::range(r, body);
  });
  Store store(vad_only(w));
  store.init(w.data);
  EXPECT_EQ(error_of(store.download_all(nullptr)), "ดาวน์โหลดยังไม่ครบ กดดาวน์โหลดต่อได้");
  EXPECT_EQ(error_of(store.download_all(nullptr)), "");
  auto seen = w.server->requests_to("/v");
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].header("Range"), "bytes=1000-");
  EXPECT_EQ(test::read_file(w.folder / "ggml-silero-v5.1.2.bin"), w.vad);

  // A server that ignores the range sends the whole file: the partial file starts over.
  ModelWorld v;
  ASSERT_TRUE(v.server);
  const std::string whole = v.vad;
  v.server->route("/v", [whole](const TlsRequest&) {
    TlsReply r;
    r.chunks = {whole};
    return r;
  });
  test::write_file(v.folder / "ggml-silero-v5.1.2.bin.part", std::string(1000, 'x'));
  Store again(vad_only(v));
  again.init(v.data);
  EXPECT_EQ(error_of(again.download_all(nullptr)), "");
  EXPECT_EQ(v.server->requests_to("/v").at(0).header("Range"), "bytes=1000-");
  EXPECT_EQ(test::read_file(v.folder / "ggml-silero-v5.1.2.bin"), v.vad);
}

TEST(SpeechDownload, AStalledTransferEndsAfterTheReadLimitAndKeepsWhatArrived) {
  ModelWorld w;
  ASSERT_TRUE(w.server);
  auto stall = std::make_shared<test::Hold>();
  const std::string body = w.vad;
  w.server->route("/v", [stall, body](const TlsRequest&) {
    TlsReply r;
    r.chunks = {body.substr(0, 1000), body.substr(1000)};
    r.before_chunk = [stall](size_t i) {
      std::atomic<bool> never{false};
      if (i == 1) stall->wait_released(never);
    };
    return r;
  });
  Options o = vad_only(w);
  o.read_timeout = std::chrono::seconds(1);  // the application uses 45 s
  Store store(o);
  store.init(w.data);
  // libcurl measures the speed over its last few seconds: the call ends a few
  // seconds after the limit, and what arrived stays for the next attempt.
  EXPECT_EQ(error_of(store.download_all(nullptr)), "ดาวน์โหลดยังไม่ครบ กดดาวน์โหลดต่อได้");
  stall->release();
  EXPECT_EQ(fs::file_size(w.folder / "ggml-silero-v5.1.2.bin.part"), 1000u);
}

TEST(SpeechDownload, RedirectsAreFollowedFourTimesAndOnlyToHttps) {
  for (int hops : {4, 5}) {
    SCOPED_TRACE(hops);
    ModelWorld w;
    ASSERT_TRUE(w.server);
    const std::string body = w.vad;
    w.server->route("/file", [body](const TlsRequest& r) { return TlsReply::range(r, body); });
    std::string next = "/file";
    for (int i = hops; i >= 1; --i) {
      const std::string here = "/r" + std::to_string(i);
      w.server->reply(here, TlsReply::redirect(w.server->url(next)));
      next = here;
    }
    Options o = vad_only(w);
    o.manifest.models[0].url = w.server->url("/r1");
    Store store(o);
    store.init(w.data);
    const std::string error = error_of(store.download_all(nullptr));
    if (hops == 4) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_TRUE(error.starts_with("ดาวน์โหลดไม่สำเร็จ: ")) << error;
      EXPECT_TRUE(w.server->requests_to("/file").empty());
    }
  }
  ModelWorld w;
  ASSERT_TRUE(w.server);
  Options o = vad_only(w);
  o.manifest.models[0].url = "http://127.0.0.1:1/v";
  Store store(o);
  store.init(w.data);
  EXPECT_EQ(error_of(store.download_all(nullptr)), "invalid: ยังไม่ได้ตั้งค่าที่ดาวน์โหลดโมเดล กรุณาติดต่อทีม Tovra");
  // A redirect from https to plain http is refused by the transport.
  w.server->reply("/down", TlsReply::redirect("http://127.0.0.1:1/v"));
  Options down = vad_only(w);
  down.manifest.models[0].url = w.server->url("/down");
  Store store2(down);
  store2.init(w.data);
  EXPECT_TRUE(error_of(store2.download_all(nullptr)).starts_with("ดาวน์โหลดไม่สำเร็จ: "));
}

TEST(SpeechDownload, AWholeRunConvertsPlacesAndAccountsEveryModel) {
  ModelWorld w;
  ASSERT_TRUE(w.server);
  w.serve_all();
  // The voice-activity model is already there: skipped, its bytes counted when passed.
  test::write_file(w.folder / "ggml-silero-v5.1.2.bin", w.vad);
  Store store(w.options());
  store.init(w.data);
  auto before = store.model_status(nullptr);
  ASSERT_TRUE(before);
  EXPECT_TRUE(before->vad_ready);
  EXPECT_EQ(before->downloaded, w.vad.size());
  EXPECT_EQ(before->total, w.whisper.size() + w.vad.size() + w.dub.size());

  auto r = store.download_all(nullptr);
  ASSERT_EQ(error_of(r), "");
  EXPECT_TRUE(r->ready && r->local_ready && r->vad_ready && r->dub_ready);
  EXPECT_FALSE(r->downloading || r->preparing);
  EXPECT_EQ(r->downloaded, r->total);
  EXPECT_TRUE(w.server->requests_to("/v").empty());
  EXPECT_EQ(test::read_file(w.folder / "thonburian-large-v3-f16.bin"), ModelWorld::converted(w.whisper));
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(w.folder)) names.insert(e.path().filename().string());
  const auto& m = store.manifest();
  EXPECT_EQ(names, (std::set<std::string>{
                       "thonburian-large-v3-f16.bin", marker("thonburian-large-v3-f16.bin", m.installed_model.sha256).string(),
                       "ggml-silero-v5.1.2.bin", marker("ggml-silero-v5.1.2.bin", m.models[1].sha256).string(),
                       "zel-q8_0.gguf", marker("zel-q8_0.gguf", m.installed_dub_model.sha256).string()}));
  // Everything installed: a second run downloads nothing.
  w.server->clear_requests();
  auto again = store.download_all(nullptr);
  EXPECT_EQ(error_of(again), "");
  EXPECT_TRUE(w.server->requests().empty());
}

TEST(SpeechDownload, ACompletePartialFileIsMovedWithoutARequest) {
  ModelWorld w;
  ASSERT_TRUE(w.server);
  w.serve_all();
  test::write_file(w.folder / "ggml-silero-v5.1.2.bin.part", w.vad);
  Store store(vad_only(w));
  store.init(w.data);
  EXPECT_EQ(error_of(store.download_all(nullptr)), "");
  EXPECT_TRUE(w.server->requests().empty());
  // One of the right size that does not verify is removed and fetched from the start.
  ModelWorld v;
  ASSERT_TRUE(v.server);
  v.serve_all();
  test::write_file(v.folder / "ggml-silero-v5.1.2.bin.part", std::string(v.vad.size(), 'q'));
  Store other(vad_only(v));
  other.init(v.data);
  EXPECT_EQ(error_of(other.download_all(nullptr)), "");
  ASSERT_EQ(v.server->requests_to("/v").size(), 1u);
  EXPECT_EQ(v.server->requests_to("/v")[0].header("Range"), std::nullopt);
}

TEST(SpeechDownload, ASecondDownloadIsRefusedWhileOneRunsAndTheStatusAnswersMeanwhile) {
  ModelWorld w;
  ASSERT_TRUE(w.server);
  auto hold = std::make_shared<test::Hold>();
  const std::string body = w.vad;
  w.server->route("/v", [hold, body](const TlsRequest& r) {
    TlsReply reply = TlsReply::range(r, body);
    reply.hold = hold;
    return reply;
  });
  Store store(vad_only(w));
  store.init(w.data);
  Result<Status> first = fail(AppError::other("not run"));
  std::thread runner([&] { first = store.download_all(nullptr); });
  ASSERT_TRUE(hold->wait_reached(std::chrono::seconds(10)));
  auto second = store.download_all(nullptr);
  EXPECT_THAT(second, test::IsErr("INVALID", "กำลังดาวน์โหลดอยู่"));
  auto meanwhile = store.model_status(nullptr);
  ASSERT_TRUE(meanwhile);
  EXPECT_TRUE(meanwhile->downloading);
  hold->release();
  runner.join();
  EXPECT_EQ(error_of(first), "");
  EXPECT_EQ(w.server->requests_to("/v").size(), 1u);
}

TEST(SpeechDownload, AFailedSeparatorConversionKeepsTheOtherModels) {
  ModelWorld w;
  ASSERT_TRUE(w.server);
  w.serve_all();
  Store store(w.options(/*real_dub_conversion=*/true));
  store.init(w.data);
  auto r = store.download_all(nullptr);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->error, "แปลงไฟล์แยกเสียงพูดไม่สำเร็จ โทฟราจะลองใหม่ให้เองตอนเปิดครั้งหน้า ("
                      "MODEL_CONVERSION_FAILED: separation is not available yet)");
  EXPECT_TRUE(r->local_ready && r->vad_ready && r->ready);
  EXPECT_FALSE(r->dub_ready || r->downloading || r->preparing);
  EXPECT_FALSE(fs::exists(w.folder / "zel-q8_0.gguf.preparing"));
}

}  // namespace
}  // namespace tovra::speech_setup
