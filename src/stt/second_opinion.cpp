#include "stt/second_opinion.hpp"

#include <cmath>
#include <thread>

#include "agent_chat/store/sanitize.hpp"
#include "ai_provider/payers.hpp"
#include "ai_provider/scope.hpp"
#include "json/source.hpp"
#include "json/write.hpp"
#include "log.hpp"
#include "proxy_gate/gate.hpp"
#include "stt/chars.hpp"
#include "version.hpp"

namespace tovra::stt {

namespace {

using namespace std::chrono_literals;
constexpr log::Target kLogTarget = "tovra::stt";
constexpr std::string_view kKind = "stt_text";
constexpr std::string_view kInstruction =
    "Transcribe this speech exactly as spoken, word for word, in its own script (keep English words, brand and "
    "product names in their usual spelling; write numbers as spoken). Output only the transcript, nothing else.";
constexpr auto kBudget = 600s;
constexpr auto kWait = 1500ms;

void write_audio(json::Writer& w, const std::string& b64) {
  w.key("input_audio");
  w.begin_object();
  w.key("data");
  w.string(b64);
  w.key("format");
  w.string("mp3");
  w.end_object();
}

std::string own_key_body(const std::string& b64, std::string_view model, const std::optional<std::string>& language) {
  json::Writer w;
  w.begin_object();
  w.key("max_tokens");
  w.integer(1024);
  w.key("messages");
  w.begin_array();
  w.begin_object();
  w.key("content");
  w.begin_array();
  w.begin_object();
  w.key("text");
  w.string(alt_instruction(language));
  w.key("type");
  w.string("text");
  w.end_object();
  w.begin_object();
  write_audio(w, b64);
  w.key("type");
  w.string("input_audio");
  w.end_object();
  w.end_array();
  w.key("role");
  w.string("user");
  w.end_object();
  w.end_array();
  w.key("model");
  w.string(model);
  w.key("temperature");
  w.integer(0);
  w.key("usage");
  w.begin_object();
  w.key("include");
  w.boolean(true);
  w.end_object();
  w.end_object();
  return w.take();
}

std::string credits_body(const std::string& b64, std::string_view model, const std::optional<std::string>& language) {
  json::Writer w;
  w.begin_object();
  write_audio(w, b64);
  if (language) {
    w.key("language");
    w.string(*language);
  }
  w.key("model");
  w.string(model);
  w.end_object();
  return w.take();
}

}  // namespace

std::string alt_instruction(const std::optional<std::string>& language) {
  std::string out(kInstruction);
  if (language) out += " Language: " + *language + ".";
  return out;
}

std::expected<AltText, AltFail> request_alt_text_until(const ai_provider::Endpoint& endpoint, const SttConfig& config,
                                                      std::string_view text_model, std::string_view audio,
                                                      double window_seconds, const std::optional<std::string>& language,
                                                      bool announce_seconds, const StopCheck& stop,
                                                      const Transport& transport, const Sleeper& sleeper_in) {
  const auto started = std::chrono::steady_clock::now();
  const Sleeper sleeper = sleeper_in ? sleeper_in : Sleeper([](std::chrono::nanoseconds d) { std::this_thread::sleep_for(d); });
  const bool credits = endpoint.credits() != nullptr;
  const std::string b64 = base64(audio);
  const std::string url = credits ? endpoint.url("/audio/text") : endpoint.url("/chat/completions", config.endpoint);
  const std::string body = credits ? credits_body(b64, text_model, language) : own_key_body(b64, text_model, language);
  const auto project = ai_provider::project();
  std::vector<std::string> parts{std::string(audio), std::string(text_model), language.value_or("auto")};
  if (project) parts.push_back(*project);
  const std::string key = ai_provider::idempotency_key(kKind, parts);
  const auto run = ai_provider::run_ref();
  std::optional<std::string> seconds_header;
  if (announce_seconds && credits && std::isfinite(window_seconds) && window_seconds >= 0 && window_seconds <= 999999.0)
    seconds_header = fmt::format("{:.3f}", window_seconds);
  const std::string& secret = endpoint.secret();
  auto failed = [](std::string m) { return std::unexpected(AltFail{AltFail::Kind::Failed, std::move(m)}); };

  unsigned n = 0;
  std::chrono::nanoseconds wait = kWait;
  std::string last;
  bool rate_limited = false;
  while (true) {
    if (n >= 1) {
      const auto left = kBudget - (std::chrono::steady_clock::now() - started);
      if (left <= wait) return failed(last + "; gave up after 600 s");
      if (stop && stop()) return failed("cancelled");
      if (!nap(sleeper, wait, stop)) return failed("cancelled");
      wait = kWait;
    }
    if (stop && stop()) return failed("cancelled");
    std::optional<proxy_gate::Pass> pass;
    if (credits) {
      pass = proxy_gate::enter_until(url, kKind, std::nullopt, !proxy_gate::chat(), [&] { return stop && stop(); });
      if (!pass) return failed("cancelled");
    }
    http::Request req;
    req.method = "POST";
    req.url = url;
    req.max_redirects = 0;
    req.timeout = 60s;
    req.ca_file = transport.ca_file;
    req.headers.push_back({"content-type", "application/json"});
    req.headers.push_back({"authorization", endpoint.authorization()});
    req.headers.push_back({"x-title", "Tovra"});
    for (auto& [name, value] : endpoint.tovra_headers(key, run, kVersion)) req.headers.push_back({name, value});
    if (seconds_header) req.headers.push_back({"x-tovra-audio-seconds", *seconds_header});
    req.body = body;
    const auto outcome = http::send(req);
    pass.reset();

    if (!outcome) {
      last = outcome.error().message.empty() ? "connection failed" : outcome.error().message;
    } else if (outcome->status >= 200 && outcome->status < 300) {
      std::optional<ai_provider::Billing> charge;
      if (credits) charge = ai_provider::billing([&](std::string_view h) { return outcome->header(h); });
      const auto parsed = json::parse(outcome->body);
      const json::Value v = parsed ? *parsed : json::Value();
      const json::Value* text = nullptr;
      if (credits) {
        if (v.is_object() && v.contains("text")) text = &v["text"];
      } else if (v.is_object() && v.contains("choices") && v["choices"].is_array() && !v["choices"].empty()) {
        const auto& first = v["choices"][0];
        if (first.is_object() && first.contains("message") && first["message"].is_object() &&
            first["message"].contains("content"))
          text = &first["message"]["content"];
      }
      if (text && text->is_string()) {
        // The reply may echo what it was sent; the key or token never goes further.
        std::string clean = chars::trim_ws_utf8(agent_chat::store::sanitize_text(text->get_ref<const std::string&>(), {secret}));
        if (!clean.empty()) return AltText{std::move(clean), charge};
      }
      ai_provider::record(transport.installed, "stt", project, charge);
      return failed("no text");
    } else {
      const long status = outcome->status;
      const auto detail = response_detail(*outcome, secret);
      const std::string with_detail = fmt::format("HTTP {}", status) + (detail ? ": " + *detail : std::string());
      if (status == 402 && !credits) {
        log::warn(kLogTarget, "stt: OpenRouter refused a second-opinion window: HTTP 402: " + detail.value_or("(no message)"));
        return failed(with_detail);
      }
      if ((status >= 400 && status <= 405) || status == 415)
        return std::unexpected(AltFail{AltFail::Kind::Refused, with_detail});
      if (status == 429 && credits) {
        const auto retry = ai_provider::retry_after(outcome->header("retry-after"));
        const auto body_v = json::parse(outcome->body);
        std::string code;
        if (body_v && body_v->is_object() && body_v->contains("error") && (*body_v)["error"].is_object()) {
          const auto& err = (*body_v)["error"];
          if (err.contains("code") && err["code"].is_string()) code = err["code"].get<std::string>();
        }
        proxy_gate::rate_limited(url, kKind, code, retry);
        rate_limited = code == "RATE_LIMITED" || code == "TOO_MANY_FAILURES" || code == "TOO_MANY_IN_FLIGHT";
        if (retry) wait = *retry;
        last = code.empty() ? "HTTP 429" : "HTTP 429 " + code;
      } else {
        last = with_detail;
      }
    }
    ++n;
    if (n >= (rate_limited ? 8u : 2u)) return failed(last);
  }
}

void second_opinion_step(AltRun& run, AltSlot& slot, std::size_t window_index, std::string_view audio,
                         double window_seconds, const std::optional<std::string>& language, const StopCheck& stop) {
  if (!run.text_model || run.off.load()) return;
  {
    std::lock_guard lock(slot.mu);
    if (slot.text) return;
  }
  const std::string key = cache_key(audio, *run.text_model, language);
  if (run.cache) {
    if (auto hit = run.cache->get(key)) {
      std::lock_guard lock(slot.mu);
      slot.text = hit->text;
      return;
    }
  }
  if (!run.endpoint || run.saved_only || (run.permit && !run.permit())) return;
  auto got = request_alt_text_until(*run.endpoint, run.config, *run.text_model, audio, window_seconds, language, true, stop,
                                    run.transport, run.sleeper);
  if (!got) {
    if (got.error().kind == AltFail::Kind::Refused) {
      run.off.store(true);
      log::warn(kLogTarget, "stt: second-opinion text off for this source: " + got.error().message);
    } else {
      log::warn(kLogTarget, fmt::format("stt: second-opinion text skipped for window {}: {}", window_index,
                                        got.error().message));
    }
    return;
  }
  ai_provider::record(run.transport.installed, "stt", ai_provider::project(), got->billing);
  if (run.cache) run.cache->put(key, Reply{got->text, std::nullopt, {}});
  std::lock_guard lock(slot.mu);
  slot.text = std::move(got->text);
}

}  // namespace tovra::stt
