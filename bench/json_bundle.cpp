// Writing and reading a large project bundle: compact text straight into one
// buffer, the text reader, and the value form with the value reader.
#include <benchmark/benchmark.h>

#include <string>

#include "bundle/forms.hpp"
#include "bundle/project_bundle.hpp"

namespace {

using namespace tovra;

bundle::ProjectBundle big_bundle() {
  bundle::ProjectBundle b;
  b.id = "project";
  b.name = "โปรเจกต์ทดสอบ";
  for (int c = 0; c < 40; ++c) {
    std::string id = "clip-" + std::to_string(c);
    bundle::ClipRecB rec;
    rec.id = id;
    rec.status = "draft";
    b.clips.push_back(rec);
    bundle::ClipStateB s = bundle::ClipStateB::fresh();
    for (int i = 0; i < 12; ++i) {
      bundle::SceneB scene;
      scene.id = id + "-s" + std::to_string(i);
      scene.no = i + 1;
      scene.sketch = "ภาพสินค้าวางบนโต๊ะ แสงธรรมชาติ มุมกล้องต่ำ";
      scene.vo = "สวัสดีครับ วันนี้จะมาแนะนำสินค้าตัวใหม่";
      scene.src = "footage";
      scene.footage_file = "footage/take-" + std::to_string(i) + ".mp4";
      scene.footage_start_ms = 1000 * i;
      scene.footage_duration_ms = 2500;
      scene.frame_ids = {"f1", "f2", "f3"};
      s.scene_approved[scene.id] = i % 2 == 0;
      s.scene_note[scene.id] = "";
      s.scene_fix[scene.id] = bundle::SceneFixB{"idle", std::nullopt};
      s.scenes.push_back(std::move(scene));
    }
    for (int i = 0; i < 30; ++i) {
      bundle::CueB cue;
      cue.id = id + "-c" + std::to_string(i);
      cue.ordinal = i + 1;
      cue.start_ms = 1000 * i;
      cue.end_ms = 1000 * i + 900;
      cue.text = "คำบรรยายที่ " + std::to_string(i);
      s.sub_text[cue.id] = cue.text;
      s.cues.push_back(std::move(cue));
    }
    b.clip_states[id] = std::move(s);
  }
  return b;
}

void BM_CompactWrite(benchmark::State& state) {
  auto b = big_bundle();
  for (auto _ : state) {
    std::string text = bundle::compact_text(b);
    benchmark::DoNotOptimize(text);
    state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(text.size()));
  }
}
BENCHMARK(BM_CompactWrite);

void BM_TextRead(benchmark::State& state) {
  std::string text = bundle::compact_text(big_bundle());
  for (auto _ : state) {
    auto b = json::from_text<bundle::ProjectBundle>(text);
    benchmark::DoNotOptimize(b);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_TextRead);

void BM_ParseThenValueRead(benchmark::State& state) {
  std::string text = bundle::compact_text(big_bundle());
  for (auto _ : state) {
    auto v = json::parse(text);
    auto b = bundle::decode(*v);
    benchmark::DoNotOptimize(b);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseThenValueRead);

}  // namespace

BENCHMARK_MAIN();
