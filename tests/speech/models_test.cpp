// The folder's status, verification with markers, the look-up of installed
// models, and the separator's background download.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <thread>

#include "log.hpp"
#include "speech/models_fixture.hpp"

namespace tovra::speech_setup {
namespace {

namespace fs = std::filesystem;
using test::ModelWorld;
using test::TlsReply;
using test::TlsRequest;

// Sets a file's modification time `age` seconds into the past.
void age(const fs::path& p, int seconds) {
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ::utimensat(AT_FDCWD, p.c_str(), times, 0);
}

TEST(SpeechModels, TheBuiltInManifestsAndAnEmptyFolder) {
  const Manifest m = Manifest::builtin();
  ASSERT_EQ(m.models.size(), 3u);
  EXPECT_EQ(m.total(), 4133900022u);
  EXPECT_EQ(m.installed(m.models[0]).name, "thonburian-large-v3-f16.bin");
  EXPECT_EQ(m.installed(m.models[1]).name, "ggml-silero-v5.1.2.bin");
  EXPECT_EQ(m.installed(m.models[2]).name, "zel-q8_0.gguf");
  for (const auto& model : m.models) EXPECT_TRUE(model.url.starts_with("https://")) << model.name;
  test::TempDir dir;
  const Status s = status_in(dir.path() / "missing", m);
  EXPECT_EQ(json::to_compact(s),
            R"({"ready":false,"localReady":false,"vadReady":false,"dubReady":false,"cloud":false,)"
            R"("downloading":false,"preparing":false,"downloaded":0,"total":4133900022,"error":null})");
}

TEST(SpeechModels, MarkersTrustAnUnchangedFileAndForgetABadOne) {
  test::TempDir dir;
  const std::string body = test::pattern(2000, 'a');
  const Model m{"ggml-silero-v5.1.2.bin", body.size(), hash::sha256_hex(body), ""};
  const fs::path file = dir.path() / m.name;
  const fs::path mark = marker(file, m.sha256);
  EXPECT_EQ(mark.filename(), "ggml-silero-v5.1.2.bin." + m.sha256.substr(0, 16) + ".verified");
  EXPECT_EQ(marker(dir.path() / "\xff", m.sha256).filename(), "model." + m.sha256.substr(0, 16) + ".verified");

  test::write_file(file, body);
  age(file, 10);
  EXPECT_TRUE(valid_with_cache(file, m, false));
  EXPECT_FALSE(fs::exists(mark));  // no marker without keeping them
  ASSERT_TRUE(valid_with_cache(file, m, true));
  const std::string st = stamp(file).value_or("");
  EXPECT_EQ(test::read_file(mark), st);
  ASSERT_EQ(st.size() - st.find('.') - 1, 9u);  // nanoseconds always nine digits

  // Same size and time, other bytes: the marker alone vouches for it.
  struct stat before {};
  ::stat(file.c_str(), &before);
  test::write_file(file, std::string(body.size(), 'z'));
  struct timespec times[2] = {before.st_mtim, before.st_mtim};
  ::utimensat(AT_FDCWD, file.c_str(), times, 0);
  EXPECT_TRUE(valid_with_cache(file, m, true));
  // Changed less than 2 s ago: read again, and the bad digest loses its marker
  // only when markers are kept.
  age(file, 0);
  test::write_file(mark, stamp(file).value_or(""));
  EXPECT_FALSE(valid_with_cache(file, m, false));
  EXPECT_TRUE(fs::exists(mark));
  EXPECT_FALSE(valid_with_cache(file, m, true));
  EXPECT_FALSE(fs::exists(mark));
  // One byte off: refused without reading and without touching the marker.
  test::write_file(file, body + "x");
  test::write_file(mark, "anything");
  EXPECT_FALSE(valid_with_cache(file, m, true));
  EXPECT_EQ(test::read_file(mark), "anything");
}

TEST(SpeechModels, StatusAccountingOfDownloadedPartialAndInstalledFiles) {
  ModelWorld w;
  ASSERT_TRUE(w.server);
  const Manifest m = w.manifest();
  // The whisper source downloaded but not converted: not ready, its bytes count.
  test::write_file(w.folder / "thonburian.safetensors", w.whisper);
  // A partial voice-activity download counts its size; an oversized separator part is capped.
  test::write_file(w.folder / "ggml-silero-v5.1.2.bin.part", w.vad.substr(0, 700));
  test::write_file(w.folder / "MelBandRoformer.ckpt.part", w.dub + "extra");
  Status s = status_in(w.folder, m);
  EXPECT_FALSE(s.local_ready || s.vad_ready || s.dub_ready || s.ready);
  EXPECT_EQ(s.downloaded, w.whisper.size() + 700 + w.dub.size());
  // Installed forms make their models ready.
  test::write_file(w.folder / "thonburian-large-v3-f16.bin", ModelWorld::converted(w.whisper));
  test::write_file(w.folder / "ggml-silero-v5.1.2.bin", w.vad);
  s = status_in(w.folder, m);
  EXPECT_TRUE(s.local_ready && s.vad_ready && s.ready);
  EXPECT_FALSE(s.dub_ready);
}

TEST(SpeechModels, TheStatusIsComputedOnceAndNeverRescans) {
  ModelWorld w;
  ASSERT_TRUE(w.server);
  Store store(w.options());
  EXPECT_THAT(store.model_status(nullptr), test::IsErr("INVALID", "model storage not initialized"));
  store.init(w.data);
  store.init(w.dir.path() / "other");  // the first folder stays
  EXPECT_EQ(store.dir(), w.folder);
  auto first = store.model_status(nullptr);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->vad_ready);
  test::write_file(w.folder / "ggml-silero-v5.1.2.bin", w.vad);
  auto second = store.model_status(nullptr);
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);  // a file added by hand is not noticed
  auto fresh = store.snapshot(nullptr);
  ASSERT_TRUE(fresh);
  EXPECT_TRUE(fresh->vad_ready);
}

TEST(SpeechModels, ThePathOfAnInstalledModel) {
  ModelWorld w;
  ASSERT_TRUE(w.server);
  Store store(w.options());
  EXPECT_THAT(store.path("ggml-silero-v5.1.2.bin"), test::IsErr("INVALID", "model storage not initialized"));
  EXPECT_THAT(store.readiness_read_only(), test::IsErr("INVALID", "model storage not initialized"));
  store.init(w.data);
  EXPECT_THAT(store.path("thonburian.safetensors"), test::IsErr("INVALID", "unknown speech model"));
  EXPECT_THAT(store.path("ggml-silero-v5.1.2.bin"), test::IsErr("INVALID", "กรุณาดาวน์โหลดข้อมูลถอดเสียงให้เสร็จก่อน"));
  test::write_file(w.folder / "ggml-silero-v5.1.2.bin", w.vad);
  EXPECT_EQ(test::ok(store.path("ggml-silero-v5.1.2.bin")), w.folder / "ggml-silero-v5.1.2.bin");
  // The read-only check writes no marker.
  test::write_file(w.folder / "thonburian-large-v3-f16.bin", ModelWorld::converted(w.whisper));
  const auto ready = test::ok(store.readiness_read_only());
  EXPECT_TRUE(ready.first && ready.second);
  EXPECT_FALSE(fs::exists(marker(w.folder / "thonburian-large-v3-f16.bin", w.manifest().installed_model.sha256)));
}

TEST(SpeechSeparator, OneWorkerDownloadsAndItsFailureIsReportedUntilTheNextStart) {
  ModelWorld w;
  ASSERT_TRUE(w.server);
  auto hold = std::make_shared<test::Hold>();
  const std::string body = w.dub;
  w.server->route("/d", [hold, body](const TlsRequest& r) {
    TlsReply reply = TlsReply::range(r, body);
    reply.hold = hold;
    return reply;
  });
  test::LogLines logs;
  Store store(w.options(/*real_dub_conversion=*/true));
  store.init(w.data);
  EXPECT_THAT(store.dub_model(), test::IsErr("INVALID", "SEPARATOR_MODEL_MISSING: ยังไม่มีไฟล์แยกเสียงพูด เปิดโทฟราแล้วรอดาวน์โหลดไฟล์ให้ครบก่อน"));
  ASSERT_TRUE(hold->wait_reached(std::chrono::seconds(10)));
  EXPECT_TRUE(store.dub_running());
  // Asked again while it runs: progress, and no second worker.
  auto again = store.ensure_dub_download();
  ASSERT_TRUE(std::holds_alternative<DubDownload::Downloading>(again.v));
  EXPECT_EQ(std::get<DubDownload::Downloading>(again.v).total, w.dub.size());
  // The user's download waits its turn.
  EXPECT_THAT(store.download_all(nullptr), test::IsErr("INVALID", "กำลังดาวน์โหลดอยู่"));
  hold->release();
  ASSERT_TRUE(store.wait_dub_idle(std::chrono::seconds(20)));
  EXPECT_EQ(w.server->requests_to("/d").size(), 1u);
  const std::string failure =
      "แปลงไฟล์แยกเสียงพูดไม่สำเร็จ โทฟราจะลองใหม่ให้เองตอนเปิดครั้งหน้า (MODEL_CONVERSION_FAILED: separation is not available yet)";
  EXPECT_EQ(store.dub_download_error(), failure);
  auto shared = store.published();
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->error, failure);
  EXPECT_FALSE(shared->dub_ready || shared->downloading || shared->preparing);
  // The downloaded checkpoint stays; the next start converts at once and names the last failure.
  EXPECT_TRUE(fs::exists(w.folder / "MelBandRoformer.ckpt"));
  w.server->clear_requests();
  (void)store.ensure_dub_download();
  ASSERT_TRUE(store.wait_dub_idle(std::chrono::seconds(20)));
  EXPECT_TRUE(w.server->requests().empty());
  EXPECT_TRUE(logs.contains("speech: separator missing; background download started (last attempt: " + failure + ")"));
}

TEST(SpeechSeparator, AnInstalledSeparatorIsReadyWithoutAWorker) {
  ModelWorld w;
  ASSERT_TRUE(w.server);
  Store store(w.options());
  store.init(w.data);
  test::write_file(w.folder / "zel-q8_0.gguf", ModelWorld::converted(w.dub));
  EXPECT_TRUE(std::holds_alternative<DubDownload::Ready>(store.ensure_dub_download().v));
  EXPECT_FALSE(fs::exists(marker(w.folder / "zel-q8_0.gguf", w.manifest().installed_dub_model.sha256)));
  EXPECT_EQ(test::ok(store.dub_model()), w.folder / "zel-q8_0.gguf");
  EXPECT_FALSE(store.dub_running());
  // Converted by the worker with the fake separator converter: ready, no error.
  ModelWorld v;
  ASSERT_TRUE(v.server);
  v.serve_all();
  Store fresh(v.options());
  fresh.init(v.data);
  (void)fresh.ensure_dub_download();
  ASSERT_TRUE(fresh.wait_dub_idle(std::chrono::seconds(20)));
  EXPECT_EQ(fresh.dub_download_error(), std::nullopt);
  EXPECT_TRUE(fresh.published().value_or(Status{}).dub_ready);
  EXPECT_FALSE(fs::exists(v.folder / "MelBandRoformer.ckpt"));
}

}  // namespace
}  // namespace tovra::speech_setup
