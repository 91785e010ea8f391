#include "stt/driver.hpp"

#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include "ai_provider/payers.hpp"
#include "ai_provider/project_for_path.hpp"
#include "ai_provider/scope.hpp"
#include "analysis/run_process.hpp"
#include "binaries/binaries.hpp"
#include "log.hpp"
#include "paid_ai/per_project.hpp"
#include "proxy_gate/gate.hpp"
#include "stt/cache.hpp"
#include "stt/chars.hpp"
#include "stt/disagree.hpp"
#include "stt/second_opinion.hpp"
#include "stt/segments.hpp"
#include "stt/timing.hpp"
#include "text/utf8.hpp"

namespace tovra::stt {

namespace {

using namespace std::chrono_literals;
constexpr log::Target kLogTarget = "tovra::stt";
constexpr std::string_view kIncomplete = "ถอดเสียงไม่ครบทุกช่วง";

thread_local bool t_no_second_opinion = false;

struct Slot {
  std::mutex mu;
  std::optional<Reply> reply;
  std::optional<AppError> error;
};

struct Clip {
  std::string bytes;
};

std::string_view trim_view(std::string_view s) { return text::trim(s); }

bool is_auto(std::string_view s) {
  const auto t = trim_view(s);
  return t.empty() || text::ascii_iequals(t, "auto");
}

std::size_t visible_chars(std::string_view s) {
  std::size_t n = 0;
  for (char32_t c : text::code_points(s))
    if (!chars::is_white_space(c)) ++n;
  return n;
}

std::string secs1(std::int64_t ms) { return fmt::format("{:.1f}", static_cast<double>(ms) / 1000.0); }

}  // namespace

bool no_second_opinion() { return t_no_second_opinion; }
NoSecondOpinion::NoSecondOpinion(bool on) : previous_(std::exchange(t_no_second_opinion, on)) {}
NoSecondOpinion::~NoSecondOpinion() { t_no_second_opinion = previous_; }

Result<std::string> cut_window(const std::filesystem::path& audio, const std::filesystem::path& work_dir,
                               std::size_t position, std::int64_t clip_start, std::int64_t clip_end,
                               const StopQuestion& stop) {
  const auto file = work_dir / ("stt-window-" + std::to_string(position) + ".mp3");
  const auto ffmpeg = TRY(binaries::require(binaries::Tool::Ffmpeg));
  const std::int64_t s = std::max<std::int64_t>(clip_start, 0);
  // Integer milliseconds written as seconds: no double rounding on the way.
  auto secs3 = [](std::int64_t ms) { return fmt::format("{}.{:03}", ms / 1000, ms % 1000); };
  process::Command cmd(ffmpeg, {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-ss", secs3(s), "-t",
                                secs3(std::max<std::int64_t>(clip_end - s, 0)), "-i", audio.string(), "-ar", "16000",
                                "-ac", "1", "-b:a", "48k", "-f", "mp3", file.string()});
  TRY(analysis::run(std::move(cmd), work_dir, stop));
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(AppError::io_text("cannot read " + file.string()));
  std::ostringstream buf;
  buf << in.rdbuf();
  if (in.bad()) return fail(AppError::io_text("cannot read " + file.string()));
  std::error_code ec;
  std::filesystem::remove(file, ec);
  return buf.str();
}

Result<std::vector<SpeechWindow>> speech_windows_with(const std::filesystem::path& model, const std::filesystem::path& wav,
                                                      const std::filesystem::path& work_dir, std::int64_t length_ms,
                                                      const StopQuestion& stop, const analysis::SidecarSetup& sidecar) {
  const std::int64_t limit = window_limit_ms();
  const auto output = TRY(analysis::run_sidecar(
      [&](process::Command& c) {
        c.arg("-vm").arg(model.string()).arg("-f").arg(wav.string()).arg("-vmsd").arg(std::to_string(limit / 1000)).arg("-np");
      },
      work_dir, stop, sidecar));
  auto windows = TRY(parse_windows(output, length_ms));
  return cut_windows(wav, std::move(windows), stop);
}

Result<std::vector<WindowText>> transcribe_each_by(const EachBy& call, const DriverSetup& setup) {
  const auto& cfg = call.config;
  auto stopped = [&] { return call.stop && call.stop(); };
  auto report = [&](const SttFail& f) {
    if (call.on_fail) call.on_fail(f);
  };
  if (!call.route && !call.saved_only) {
    const SttFail f = SttFail::no_key();
    report(f);
    return fail(to_app_error(f));
  }
  // The calling thread's marks, set again in every worker.
  const std::optional<std::string> project = ai_provider::project() ? ai_provider::project()
                                                                    : ai_provider::project_for_path(setup.installed, call.cache_dir);
  const bool chat = proxy_gate::chat();
  const auto cache = Cache::open(call.cache_dir);
  const std::size_t n = call.windows.size();
  const auto clips = padded(call.windows, cfg.pad_ms);
  std::optional<std::string> text_model;
  if (cfg.text_model && !text::is_blank(*cfg.text_model) && !no_second_opinion()) text_model = *cfg.text_model;

  std::vector<Slot> slots(n);
  std::vector<AltSlot> alt_slots(n);
  AltRun alt;
  alt.config = cfg;
  alt.text_model = text_model;
  alt.cache = cache;
  alt.endpoint = call.route;
  alt.saved_only = call.saved_only;
  alt.transport = setup.transport;
  alt.transport.installed = setup.installed;
  alt.sleeper = setup.sleeper;
  const std::size_t workers_max = std::clamp<std::uint64_t>(cfg.concurrency, 1, 8);
  const bool paced = call.route && call.route->own_key();
  const Sleeper sleeper = setup.sleeper ? setup.sleeper : Sleeper([](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); });
  auto permitted = [&]() -> bool {
    if (!call.route) return false;
    if (setup.permit) return setup.permit(*call.route);
    return paid_ai::auto_decide(setup.installed, project, call.cache_dir, *call.route).has_value();
  };
  alt.permit = permitted;

  std::atomic<bool> stop_flag{false}, one_at_a_time{false}, pause_pending{false};
  std::atomic<unsigned> refusals{0};
  std::atomic<std::size_t> done{0};
  std::mutex reason_mu;
  std::optional<std::string> stop_reason;

  auto with_marks = [&](auto&& f) {
    return ai_provider::with_project(project, [&] {
      if (chat) return proxy_gate::as_chat(f);
      return f();
    });
  };

  auto worker = [&](std::size_t index, const std::vector<std::size_t>& jobs, std::atomic<std::size_t>& counter,
                    const std::optional<std::string>& language) {
    while (true) {
      if (stop_flag.load() || stopped() || (index != 0 && one_at_a_time.load())) return;
      const std::size_t j = counter.fetch_add(1);
      if (j >= jobs.size()) return;
      const std::size_t w = jobs[j];
      {
        std::lock_guard lock(slots[w].mu);
        if (slots[w].reply) continue;
      }
      std::optional<Reply> reply;
      std::optional<AppError> error;
      auto clip = cut_window(call.audio, call.work_dir, w, clips[w].first, clips[w].second, call.stop);
      const double clip_seconds = static_cast<double>(clips[w].second - clips[w].first) / 1000.0;
      auto second = [&] {
        with_marks([&] { second_opinion_step(alt, alt_slots[w], w, *clip, clip_seconds, language, call.stop); });
      };
      if (!clip) {
        error = clip.error();
      } else {
        const std::string key = cache_key(*clip, cfg.model, language);
        if (auto hit = cache->get(key)) {
          second();
          reply = std::move(*hit);
        } else if (!call.route || call.saved_only) {
          stop_flag.store(true);
          error = AppError::invalid("STT_CACHE_MISS");
        } else if (!permitted()) {
          stop_flag.store(true);
          const SttFail f = SttFail::no_key();
          report(f);
          error = to_app_error(f);
        } else {
          const bool single = paced && (one_at_a_time.load() || workers_max == 1 || jobs.size() == 1);
          bool cancelled = false;
          if (single && pause_pending.load()) {
            const unsigned r = refusals.load();
            const auto pause = r == 0 ? 2s : (r == 1 ? 5s : 10s);
            if (!nap(sleeper, pause, call.stop)) cancelled = true;
          }
          if (cancelled) {
            error = AppError::invalid("CANCELED");
          } else {
            auto got = with_marks([&] {
              return request_text_until(*call.route, cfg, *clip, language, true, sleeper, call.stop,
                                        clips[w].second - clips[w].first, setup.transport);
            });
            if (got) {
              pause_pending.store(false);
              if (single) refusals.store(0);
              ai_provider::record(setup.installed, "stt", project, got->billing);
              cache->put(key, got->reply);
              second();
              reply = std::move(got->reply);
            } else {
              const SttFail f = got.error();
              const bool retryable = f.kind == SttFail::Kind::Unreachable || f.kind == SttFail::Kind::Failed;
              if (stopped()) {
                error = AppError::invalid("CANCELED");
              } else if (!paced || !f.slow_down()) {
                report(f);
                if (!retryable) stop_flag.store(true);
                error = to_app_error(f);
              } else {
                pause_pending.store(true);
                if (!one_at_a_time.exchange(true))
                  log::warn(kLogTarget, fmt::format("stt: OpenRouter refused window {}/{} ({}); going on one request at a time",
                                                    w + 1, n, f.display()));
                if (!single) {
                  error = to_app_error(f);
                } else {
                  const unsigned count = refusals.fetch_add(1) + 1;
                  if (count < 3) {
                    error = to_app_error(f);
                  } else {
                    const auto [ws, we] = call.windows[w];
                    log::warn(kLogTarget,
                              fmt::format("stt: window {}/{} ({}-{} ms) still refused after {} tries one at a time; "
                                          "stopping cloud for this source: {}",
                                          w + 1, n, ws, we, count, f.display()));
                    report(f);
                    if (!retryable) stop_flag.store(true);
                    std::string why = f.display() + " · ช่วงที่ " + std::to_string(w + 1) + "/" + std::to_string(n) + " (" +
                                      secs1(ws) + "-" + secs1(we) + " วินาที)";
                    {
                      std::lock_guard lock(reason_mu);
                      if (!stop_reason) stop_reason = why;
                    }
                    error = AppError::invalid(why);
                  }
                }
              }
            }
          }
        }
      }
      std::lock_guard lock(slots[w].mu);
      if (reply) {
        slots[w].reply = std::move(reply);
        slots[w].error.reset();
        const std::size_t now_done = done.fetch_add(1) + 1;
        if (call.progress) call.progress(now_done, n);
      } else {
        slots[w].error = std::move(error);
      }
    }
  };

  auto pass = [&](const std::vector<std::size_t>& jobs, const std::optional<std::string>& language) {
    if (jobs.empty()) return;
    std::atomic<std::size_t> counter{0};
    const std::size_t count = one_at_a_time.load() ? 1 : std::min(workers_max, jobs.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < count; ++i)
      threads.emplace_back([&, i] {
        // A worker starts without the caller's thread marks; the no-second-opinion
        // choice was taken on the calling thread already.
        worker(i, jobs, counter, language);
      });
    for (auto& t : threads) t.join();
  };
  auto missing = [&](const std::vector<std::size_t>& among) {
    std::vector<std::size_t> out;
    for (std::size_t w : among) {
      std::lock_guard lock(slots[w].mu);
      if (!slots[w].reply) out.push_back(w);
    }
    return out;
  };

  std::optional<std::string> language;
  const std::string configured(trim_view(cfg.language));
  if (!is_auto(configured)) {
    language = configured;
  } else if (call.language && !is_auto(*call.language)) {
    language = std::string(trim_view(*call.language));
  } else {
    std::vector<std::size_t> probes;
    if (n <= 4) {
      for (std::size_t i = 0; i < n; ++i) probes.push_back(i);
    } else {
      probes = probe_windows(call.windows, 4);
    }
    pass(probes, std::nullopt);
    if (one_at_a_time.load() && !stop_flag.load()) pass(missing(probes), std::nullopt);
    std::vector<ProbeResult> votes;
    std::string listed;
    for (std::size_t w : probes) {
      std::lock_guard lock(slots[w].mu);
      if (!slots[w].reply || no_speech(slots[w].reply->text)) continue;
      votes.push_back(ProbeResult{call.windows[w].second - call.windows[w].first, slots[w].reply->language});
      listed += fmt::format("{}({}, {:?})", listed.empty() ? "[" : ", ", votes.back().length_ms,
                            votes.back().language.value_or("None"));
    }
    language = majority_language(votes);
    log::info(kLogTarget, fmt::format("stt: detected language {} from {}]", language ? "Some(\"" + *language + "\")" : "None",
                                      listed.empty() ? "[" : listed));
  }

  std::vector<std::size_t> all(n);
  for (std::size_t i = 0; i < n; ++i) all[i] = i;
  pass(all, language);
  if (!call.saved_only) {
    for (const auto delay : {5s, 15s, 30s}) {
      const auto failed = missing(all);
      if (failed.empty() || stop_flag.load() || stopped()) break;
      log::warn(kLogTarget, fmt::format("stt: {} window(s) failed; trying them again in {}s", failed.size(), delay.count()));
      // The wait is sliced so a stop is noticed within 200 ms.
      auto left = std::chrono::nanoseconds(delay);
      bool broke = false;
      while (left > 0ns) {
        const auto slice = std::min<std::chrono::nanoseconds>(left, 200ms);
        sleeper(slice);
        left -= slice;
        if (stopped()) {
          broke = true;
          break;
        }
      }
      if (broke) break;
      pass(failed, language);
    }
  }
  if (stopped()) return fail(AppError::invalid("CANCELED"));

  std::optional<AppError> first_error;
  std::vector<WindowText> out;
  const std::string label = disagree::engine_label(cfg.model);
  for (std::size_t w = 0; w < n; ++w) {
    auto& slot = slots[w];
    if (slot.error && !slot.reply) {
      if (!first_error) first_error = *slot.error;
      continue;
    }
    if (!slot.reply) {
      if (!first_error) first_error = to_app_error(SttFail::of(SttFail::Kind::Failed, std::string(kIncomplete)));
      continue;
    }
    const Reply& r = *slot.reply;
    const auto [ws, we] = call.windows[w];
    const std::int64_t length = we - ws;
    const std::string first = clean_text(r.text, length);
    std::optional<std::string> second;
    if (alt_slots[w].text) second = clean_text(*alt_slots[w].text, length);
    bool take = false;
    if (second && !no_speech(first) && !no_speech(*second)) {
      const double c1 = static_cast<double>(visible_chars(first)), c2 = static_cast<double>(visible_chars(*second));
      take = c2 >= 0.4 * c1 && c2 <= 2.5 * c1 + 10;
    }
    WindowText wt;
    wt.clip_start_ms = clips[w].first;
    if (take) {
      wt.text = *second;
      if (disagree::same_speech(*second, first)) {
        wt.phrases = phrase_times_heard(*second, r.words, clips[w].first, ws, we, std::nullopt);
      } else {
        wt.phrases = phrase_times_heard(*second, r.words, clips[w].first, ws, we, std::string_view(first));
        wt.heard_also = analysis::HeardAlso{first, label};
      }
    } else {
      wt.text = first;
      wt.phrases = phrase_times_heard(first, r.words, clips[w].first, ws, we, std::nullopt);
    }
    if (!r.words.empty()) wt.words = r.words;
    if (!wt.phrases && !r.words.empty() && !no_speech(wt.text))
      log::warn(kLogTarget, fmt::format("stt: word times of window {} do not align with its text; keeping window timing", w));
    out.push_back(std::move(wt));
  }
  {
    std::lock_guard lock(reason_mu);
    if (stop_reason) return fail(AppError::invalid(*stop_reason));
  }
  if (first_error) return fail(*first_error);
  return out;
}

}  // namespace tovra::stt
