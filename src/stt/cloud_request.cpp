#include "stt/cloud_request.hpp"

#include <sodium.h>

#include <cmath>

#include "agent_chat/store/sanitize.hpp"
#include "ai_provider/in_flight_clock.hpp"
#include "ai_provider/payers.hpp"
#include "ai_provider/scope.hpp"
#include "json/source.hpp"
#include "json/write.hpp"
#include "log.hpp"
#include "mcp/bug_report/redact.hpp"
#include "proxy_gate/gate.hpp"
#include "stt/chars.hpp"
#include "text/utf8.hpp"
#include "version.hpp"

namespace tovra::stt {

namespace {

using namespace std::chrono_literals;
constexpr log::Target kLogTarget = "tovra::stt";
constexpr std::string_view kKind = "stt";
constexpr std::string_view kNoText = "คำตอบไม่มีข้อความ";

SttFail unreachable(std::string detail) { return SttFail::unreachable(std::move(detail)); }
SttFail cancelled() { return unreachable("cancelled"); }

std::string body_json(std::string_view audio, const SttConfig& config, const std::optional<std::string>& language) {
  json::Writer w;
  w.begin_object();
  w.key("input_audio");
  w.begin_object();
  w.key("data");
  w.string(base64(audio));
  w.key("format");
  w.string("mp3");
  w.end_object();
  if (language) {
    w.key("language");
    w.string(*language);
  }
  w.key("model");
  w.string(config.model);
  w.key("response_format");
  w.string("verbose_json");
  w.key("temperature");
  w.integer(0);
  w.key("timestamp_granularities");
  w.begin_array();
  w.string("word");
  w.string("segment");
  w.end_array();
  w.end_object();
  return w.take();
}

std::optional<std::string> string_member(const json::Value& o, std::string_view key) {
  if (!o.is_object()) return std::nullopt;
  const auto it = o.find(key);
  if (it == o.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

}  // namespace

std::string base64(std::string_view bytes) {
  const size_t len = sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  std::string out(len, '\0');
  sodium_bin2base64(out.data(), len, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  out.resize(len - 1);  // the terminating NUL
  return out;
}

std::string audio_seconds_text(std::int64_t ms) {
  std::string out = std::to_string(ms / 1000);
  const std::int64_t frac = ms % 1000;
  if (frac != 0) {
    std::string digits = fmt::format("{:03}", frac);
    while (digits.ends_with('0')) digits.pop_back();
    out += "." + digits;
  }
  return out;
}

std::optional<std::string> audio_seconds_text(double seconds) {
  if (!std::isfinite(seconds) || seconds < 0 || seconds > 999999) return std::nullopt;
  // Whole microseconds first: seconds that stand for exact milliseconds (a
  // window's length over 1000) must not be raised by the double's own error.
  const auto micros = static_cast<std::int64_t>(std::llround(seconds * 1e6));
  return audio_seconds_text((micros + 999) / 1000);
}

bool nap(const Sleeper& sleeper, std::chrono::nanoseconds d, const StopCheck& stop) {
  if (!stop) {
    if (d > 0ns) sleeper(d);
    return true;
  }
  if (stop()) return false;
  // The time left is counted from what was asked of the sleeper, so a test's
  // sleeper that returns at once sees the same slices as a real sleep.
  auto left = std::max(d, std::chrono::nanoseconds(0));
  while (left > 0ns) {
    const auto slice = std::min<std::chrono::nanoseconds>(left, 250ms);
    sleeper(slice);
    left -= slice;
    if (stop()) return false;
  }
  return true;
}

std::optional<std::string> refusal_detail(std::string_view body, const std::vector<std::string>& secrets) {
  const auto parsed = json::parse(body);
  const json::Value v = parsed ? *parsed : json::Value();
  std::optional<std::string> message;
  if (v.is_object()) {
    const auto err = v.find("error");
    if (err != v.end()) {
      message = string_member(*err, "message");
      if (!message && err->is_string()) message = err->get<std::string>();
    }
    if (!message) message = string_member(v, "message");
  }
  std::string line;
  if (message) {
    line = *message;
    if (v.contains("error") && v["error"].is_object() && v["error"].contains("metadata")) {
      const auto raw = string_member(v["error"]["metadata"], "raw");
      if (raw) {
        const std::string trimmed = chars::trim_ws_utf8(*raw);
        if (!trimmed.empty() && line.find(trimmed) == std::string::npos) line += " · " + trimmed;
      }
    }
  } else {
    line = std::string(body);
  }
  // One blank between the pieces of the line.
  std::string joined;
  {
    const auto cs = chars::decode(line);
    size_t i = 0;
    while (i < cs.size()) {
      while (i < cs.size() && chars::is_white_space(cs[i].c)) ++i;
      if (i == cs.size()) break;
      size_t j = i;
      while (j < cs.size() && !chars::is_white_space(cs[j].c)) ++j;
      if (!joined.empty()) joined += ' ';
      joined += line.substr(cs[i].begin, cs[j - 1].end - cs[i].begin);
      i = j;
    }
  }
  const std::string clean = mcp::bug_report::redact(joined, secrets);
  const auto cps = text::code_points(clean);
  std::string out = cps.size() > 500 ? text::from_code_points(std::u32string_view(cps).substr(0, 500)) + "…" : clean;
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::string> response_detail(const http::Response& response, const std::string& secret) {
  const std::string body = text::is_valid_utf8(response.body) ? response.body : std::string();
  return refusal_detail(body, {secret});
}

std::expected<Transcribed, SttFail> request_text_until(const ai_provider::Endpoint& endpoint, const SttConfig& config,
                                                       std::string_view audio, const std::optional<std::string>& language,
                                                       bool announce_seconds, const Sleeper& sleeper,
                                                       const StopCheck& stop, std::int64_t window_ms,
                                                       const Transport& transport) {
  const bool credits = endpoint.credits() != nullptr;
  const std::string url = endpoint.url("/audio/transcriptions", config.endpoint);
  const auto project = ai_provider::project();
  std::vector<std::string> parts{std::string(audio), config.model, language.value_or("auto")};
  if (project) parts.push_back(*project);
  const std::string first_key = ai_provider::idempotency_key(kKind, parts);
  std::string key = first_key;
  const std::string body = body_json(audio, config, language);
  std::optional<std::string> seconds_header;
  if (credits && announce_seconds && window_ms >= 0 && window_ms <= 999'999'000)
    seconds_header = audio_seconds_text(window_ms);
  const auto run = ai_provider::run_ref();
  const std::string& secret = endpoint.secret();

  unsigned attempts = 0;
  SttFail last = unreachable("no attempt");
  std::optional<std::chrono::nanoseconds> retry_delay;
  bool wide = false, waiver = false, extra = false;
  std::optional<ai_provider::InFlightClock> clock;
  if (credits) clock.emplace();

  auto record = [&](const std::optional<ai_provider::Billing>& b) {
    ai_provider::record(transport.installed, kKind, project, b);
  };

  while (true) {
    if (!extra) {
      const unsigned limit = wide ? 8 : 3;
      if (attempts >= limit && !waiver) return std::unexpected(last);
    }
    if (clock && clock->remaining() <= 0ns) return std::unexpected(last);
    if (stop && stop()) return std::unexpected(cancelled());
    if (attempts > 0) {
      std::chrono::nanoseconds wait;
      if (retry_delay) {
        wait = *retry_delay;
      } else {
        const std::int64_t n = std::min<std::int64_t>(attempts, 8);
        wait = std::chrono::milliseconds(800 * n * n);
      }
      if (clock) {
        bool stopped = false;
        clock->wait(wait, [&](std::chrono::nanoseconds d) {
          if (!nap(sleeper, d, stop)) stopped = true;
        });
        if (stopped) return std::unexpected(cancelled());
        if (clock->remaining() <= 0ns) return std::unexpected(last);
      } else if (!nap(sleeper, wait, stop)) {
        return std::unexpected(cancelled());
      }
    }
    ++attempts;
    retry_delay.reset();
    const bool final_attempt = extra;

    std::optional<proxy_gate::Pass> pass;
    if (credits) {
      pass = proxy_gate::enter_until(url, kKind, std::nullopt, !proxy_gate::chat(), [&] { return stop && stop(); });
      if (!pass) return std::unexpected(cancelled());
    }

    http::Request req;
    req.method = "POST";
    req.url = url;
    req.max_redirects = 0;
    req.ca_file = transport.ca_file;
    std::chrono::milliseconds limit = 90s;
    if (clock) limit = std::min(limit, std::chrono::duration_cast<std::chrono::milliseconds>(clock->remaining()));
    req.timeout = limit;
    req.headers.push_back({"content-type", "application/json"});
    req.headers.push_back({"authorization", endpoint.authorization()});
    req.headers.push_back({"x-title", "Tovra"});
    for (auto& [name, value] : endpoint.tovra_headers(key, run, kVersion)) req.headers.push_back({name, value});
    if (seconds_header) req.headers.push_back({"x-tovra-audio-seconds", *seconds_header});
    req.body = body;
    const auto outcome = http::send(req);

    auto next = [&]() -> bool { return !final_attempt; };

    if (!outcome) {
      last = unreachable("connection failed");
      if (credits) waiver = true;
      if (!next()) return std::unexpected(last);
      continue;
    }
    const http::Response& resp = *outcome;
    auto header = [&](std::string_view name) { return resp.header(name); };
    if (resp.status < 400) {
      const auto parsed = json::parse(resp.body);
      std::optional<ai_provider::Billing> charge;
      if (credits) charge = ai_provider::billing(header);
      if (!parsed) {
        record(charge);
        last = unreachable("response incomplete");
        if (credits) waiver = true;
        if (!next()) return std::unexpected(last);
        continue;
      }
      const json::Value clean = agent_chat::store::sanitize(*parsed, {secret});
      auto reply = reply_from_answer(clean);
      if (!reply) {
        record(charge);
        return std::unexpected(SttFail::of(SttFail::Kind::Failed, std::string(kNoText)));
      }
      return Transcribed{std::move(*reply), charge};
    }

    const long status = resp.status;
    if (!credits) {
      const auto detail = response_detail(resp, secret);
      log::warn(kLogTarget,
                fmt::format("stt: OpenRouter refused a window: HTTP {}: {}", status, detail.value_or("(no message)")));
      if (status == 401 || status == 403) return std::unexpected(SttFail::of(SttFail::Kind::KeyRejected, detail));
      if (status == 402) return std::unexpected(SttFail::of(SttFail::Kind::OpenRouterCredits, detail));
      last = unreachable(detail ? fmt::format("HTTP {}: {}", status, *detail) : fmt::format("HTTP {}", status));
      if (!next()) return std::unexpected(last);
      continue;
    }

    retry_delay = ai_provider::retry_after(header("retry-after"));
    const auto parsed = json::parse(resp.body);
    const json::Value body_v = parsed ? *parsed : json::Value();
    const json::Value err = body_v.is_object() && body_v.contains("error") ? body_v["error"] : json::Value();
    const std::string code = string_member(err, "code").value_or("");

    auto refused = [&]() -> std::unexpected<SttFail> {
      std::optional<std::string> detail;
      if (parsed) detail = refusal_detail(json::compact(*parsed), {secret});
      log::warn(kLogTarget,
                fmt::format("stt: Tovra credits refused a window: HTTP {} {} {}", status, code, detail.value_or("")));
      return std::unexpected(SttFail::failed(fmt::format("HTTP {}", status)));
    };

    if (status == 401) return refused();
    if (status == 402) return std::unexpected(SttFail::credits_exhausted_from(err));
    if (code == "CREDITS_DISABLED" || code == "AI_UNAVAILABLE" || code == "PRICE_UNKNOWN")
      return std::unexpected(SttFail::of(SttFail::Kind::CreditsUnavailable, std::nullopt));
    const bool in_flight = status == 409 && code == "IDEMPOTENCY_IN_FLIGHT";
    if (status == 408 || in_flight) {
      if (in_flight) clock->note_in_flight();
      if (!retry_delay) retry_delay = 5s;
      last = unreachable(fmt::format("HTTP {}", status));
      waiver = true;
      if (!next()) return std::unexpected(last);
      continue;
    }
    if (status == 409 && code == "IDEMPOTENCY_SETTLED") {
      ai_provider::Billing b;
      b.charged_micro = string_member(err, "chargedMicro").value_or("0");
      b.ledger_id = string_member(err, "ledgerId");
      record(b);
      last = unreachable("HTTP 409 IDEMPOTENCY_SETTLED");
      if (extra) return std::unexpected(last);
      if (attempts >= 3) extra = true;
      key = first_key + ":r" + std::to_string(attempts);
      waiver = false;
      continue;
    }
    if (status == 409) return refused();
    if (status == 429 && code == "DAILY_CAP_REACHED") return std::unexpected(SttFail::of(SttFail::Kind::DailyCap, std::nullopt));
    if (status == 429) {
      proxy_gate::rate_limited(url, kKind, code, retry_delay);
      wide = code == "RATE_LIMITED" || code == "TOO_MANY_FAILURES" || code == "TOO_MANY_IN_FLIGHT";
      last = unreachable(code.empty() ? "HTTP 429" : "HTTP 429 " + code);
      if (!next()) return std::unexpected(last);
      continue;
    }
    if (status >= 500 && status <= 599) {
      last = unreachable(fmt::format("HTTP {}", status));
      waiver = false;
      if (!next()) return std::unexpected(last);
      continue;
    }
    return refused();
  }
}

}  // namespace tovra::stt
