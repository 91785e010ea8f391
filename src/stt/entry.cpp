#include "stt/entry.hpp"

#include "ids.hpp"
#include "paid_ai/per_project.hpp"
#include "stt/segments.hpp"
#include "stt/timing.hpp"
#include "text/utf8.hpp"
#include "tts/probe.hpp"

namespace tovra::stt {

namespace {

DriverSetup driver_setup(const Entry& entry) {
  DriverSetup s = entry.driver;
  if (!s.installed) s.installed = entry.installed;
  return s;
}

std::optional<ai_provider::Endpoint> route_of(const Entry& entry, const std::filesystem::path& folder) {
  return entry.route_for ? entry.route_for(folder) : ai_provider::auto_stt(entry.installed, folder);
}

SttConfig config_of(const Entry& entry) { return entry.config ? entry.config() : config(); }

EachBy each_by(const std::filesystem::path& audio, const std::filesystem::path& folder,
               std::vector<SpeechWindow> windows, const StopQuestion& stop, const Entry& entry) {
  EachBy call;
  call.route = route_of(entry, folder);
  call.config = config_of(entry);
  call.audio = audio;
  call.work_dir = folder;
  call.cache_dir = folder;
  call.windows = std::move(windows);
  call.stop = stop;
  return call;
}

}  // namespace

Result<std::vector<SpeechWindow>> request_windows(const std::filesystem::path& audio, const std::filesystem::path& folder,
                                                  std::int64_t length_ms, const StopQuestion& stop, const Entry& entry) {
  const std::int64_t limit = window_limit_ms();
  if (!entry.windowing.vad_model) return fail(AppError::invalid("speech model store not available"));
  const auto model = TRY(entry.windowing.vad_model());
  auto windows = TRY(speech_windows_with(model, audio, folder, length_ms, stop, entry.windowing.sidecar));
  return merge_short(windows, limit);
}

Result<std::vector<WindowText>> transcribe_each(const std::filesystem::path& audio, const std::filesystem::path& folder,
                                                const std::vector<SpeechWindow>& windows, const StopQuestion& stop,
                                                const Entry& entry) {
  if (windows.empty()) return std::vector<WindowText>{};
  return transcribe_each_by(each_by(audio, folder, windows, stop, entry), driver_setup(entry));
}

Result<std::vector<analysis::Segment>> transcribe_segments_reporting(const std::filesystem::path& audio,
                                                                     const std::filesystem::path& folder,
                                                                     std::int64_t length_ms, const StopQuestion& stop,
                                                                     const OnFail& on_fail, const Progress& progress,
                                                                     const Entry& entry) {
  auto windows = TRY(request_windows(audio, folder, length_ms, stop, entry));
  if (windows.empty()) return std::vector<analysis::Segment>{};
  // The route is asked only now: silent audio never touches the payer.
  EachBy call = each_by(audio, folder, windows, stop, entry);
  call.on_fail = on_fail;
  call.progress = progress;
  const auto texts = TRY(transcribe_each_by(call, driver_setup(entry)));
  return to_segments(windows, texts);
}

Result<std::vector<analysis::Segment>> rederive_segments(const std::filesystem::path& audio,
                                                         const std::filesystem::path& folder, std::int64_t length_ms,
                                                         const StopQuestion& stop, const Entry& entry) {
  auto windows = TRY(request_windows(audio, folder, length_ms, stop, entry));
  if (windows.empty()) return std::vector<analysis::Segment>{};
  EachBy call = each_by(audio, folder, windows, stop, entry);
  call.saved_only = true;
  const auto texts = TRY(transcribe_each_by(call, driver_setup(entry)));
  return to_segments(windows, texts);
}

std::optional<std::vector<std::optional<std::int64_t>>> script_letter_ms(const std::filesystem::path& audio,
                                                                         std::string_view script,
                                                                         const std::optional<std::string>& language,
                                                                         const Entry& entry) {
  const auto duration = tts::probe_duration_ms(audio);
  if (!duration || *duration <= 0) return std::nullopt;
  const NoSecondOpinion no_second(true);
  const auto started = std::chrono::steady_clock::now();
  std::string id = ids::uuid_v4();
  std::erase(id, '-');
  const auto work = std::filesystem::temp_directory_path() / ("tovra-letters-" + id);
  std::error_code ec;
  std::filesystem::create_directories(work, ec);
  if (ec) return std::nullopt;
  const auto folder = audio.parent_path();
  EachBy call;
  call.route = route_of(entry, folder);
  call.config = config_of(entry);
  call.audio = audio;
  call.work_dir = work;
  call.cache_dir = folder;
  call.windows = {{0, *duration}};
  call.language = language;
  call.stop = [started] { return std::chrono::steady_clock::now() - started > std::chrono::seconds(25); };
  auto texts = transcribe_each_by(call, driver_setup(entry));
  std::filesystem::remove_all(work, ec);
  if (!texts || texts->empty() || !(*texts)[0].words || (*texts)[0].words->empty()) return std::nullopt;
  const auto& t = (*texts)[0];
  const std::u32string chars = text::code_points(script);
  const auto al = align_any(chars, *t.words);
  if (!al) return std::nullopt;
  std::vector<std::optional<std::int64_t>> out(chars.size());
  for (std::size_t i = 0; i < chars.size(); ++i)
    if (const auto& a = al->per_char[i]; a && a->same) out[i] = t.clip_start_ms + al->tokens[a->index].start_ms;
  return out;
}

namespace {

Result<void> make_cache_dir(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(AppError::io(ec, dir.string()));
  return {};
}

EachBy short_call(const std::filesystem::path& audio, const std::filesystem::path& work_dir,
                  const std::filesystem::path& cache_dir, std::vector<SpeechWindow> windows,
                  const std::optional<std::string>& language, const StopQuestion& stop, const OnFail& on_fail,
                  const Entry& entry) {
  EachBy call;
  call.route = route_of(entry, cache_dir);
  call.config = config_of(entry);
  call.audio = audio;
  call.work_dir = work_dir;
  call.cache_dir = cache_dir;
  call.windows = std::move(windows);
  call.language = language;
  call.stop = stop;
  call.on_fail = on_fail;
  return call;
}

}  // namespace

Result<WindowText> transcribe_short_heard(const std::filesystem::path& audio, const std::filesystem::path& work_dir,
                                          const std::filesystem::path& cache_dir, std::int64_t clip_ms,
                                          const std::optional<std::string>& language, const StopQuestion& stop,
                                          const OnFail& on_fail, const Entry& entry) {
  TRY(make_cache_dir(cache_dir));
  const std::int64_t length = clip_ms < 1 ? 1 : clip_ms;
  auto texts = TRY(transcribe_each_by(
      short_call(audio, work_dir, cache_dir, {{0, length}}, language, stop, on_fail, entry), driver_setup(entry)));
  if (texts.empty()) return WindowText{};
  return std::move(texts.front());
}

Result<std::string> transcribe_short_cached(const std::filesystem::path& audio, const std::filesystem::path& work_dir,
                                            const std::filesystem::path& cache_dir, std::int64_t clip_ms,
                                            const std::optional<std::string>& language, const StopQuestion& stop,
                                            const OnFail& on_fail, const Entry& entry) {
  auto heard = TRY(transcribe_short_heard(audio, work_dir, cache_dir, clip_ms, language, stop, on_fail, entry));
  return std::move(heard.text);
}

Result<std::vector<analysis::Segment>> transcribe_windows_cached(
    const std::filesystem::path& audio, const std::filesystem::path& work_dir, const std::filesystem::path& cache_dir,
    const std::vector<SpeechWindow>& windows, const std::optional<std::string>& language, const StopQuestion& stop,
    const OnFail& on_fail, const Entry& entry) {
  TRY(make_cache_dir(cache_dir));
  if (windows.empty()) return std::vector<analysis::Segment>{};
  auto texts = TRY(transcribe_each_by(short_call(audio, work_dir, cache_dir, windows, language, stop, on_fail, entry),
                                      driver_setup(entry)));
  return to_segments(windows, texts);
}

}  // namespace tovra::stt
