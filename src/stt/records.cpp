#include "stt/records.hpp"

#include <cmath>

#include "json/source.hpp"
#include "stt/chars.hpp"

namespace tovra::stt {

using json::field;
using json::Need;
using json::Emit;
using json::UnknownKeys;

const json::Schema<Word>& Word::json_schema() {
  static const json::Schema<Word> s("Word", UnknownKeys::Skip,
                                    {field<&Word::word>("word", Need::Required),
                                     field<&Word::start>("start", Need::Required),
                                     field<&Word::end>("end", Need::Required)});
  return s;
}

const json::Schema<Reply>& Reply::json_schema() {
  static const json::Schema<Reply> s("Reply", UnknownKeys::Skip,
                                     {field<&Reply::text>("text", Need::Required),
                                      field<&Reply::language>("language"),
                                      field<&Reply::words>("words", Need::Defaulted, Emit::UnlessEmpty)});
  return s;
}

std::vector<Word> words(const json::Value& answer) {
  std::vector<Word> out;
  if (!answer.is_object()) return out;
  const auto it = answer.find("words");
  if (it == answer.end() || !it->is_array()) return out;
  for (const auto& el : *it) {
    if (!el.is_object()) continue;
    const auto w = el.find("word"), s = el.find("start"), e = el.find("end");
    if (w == el.end() || s == el.end() || e == el.end()) continue;
    if (!w->is_string() || w->get_ref<const std::string&>().empty()) continue;
    if (!s->is_number() || !e->is_number()) continue;
    const double start = s->get<double>(), end = e->get<double>();
    if (!std::isfinite(start) || start < 0 || !std::isfinite(end) || end < start) continue;
    out.push_back(Word{w->get<std::string>(), start == 0 ? 0.0 : start, end});
  }
  return out;
}

std::optional<Reply> reply_from_answer(const json::Value& answer) {
  if (!answer.is_object()) return std::nullopt;
  const auto t = answer.find("text");
  if (t == answer.end() || !t->is_string()) return std::nullopt;
  Reply r;
  r.text = chars::trim_ws_utf8(t->get_ref<const std::string&>());
  const auto l = answer.find("language");
  if (l != answer.end() && l->is_string()) {
    auto lang = chars::trim_ws_utf8(l->get_ref<const std::string&>());
    if (!lang.empty()) r.language = std::move(lang);
  }
  r.words = words(answer);
  return r;
}

std::string stored_text(const Reply& r) { return json::to_compact(r); }

Result<Reply> read_stored(std::string_view text) { return json::read_text<Reply>(text); }
Result<Reply> read_stored_value(const json::Value& v) { return json::read_value<Reply>(v); }

}  // namespace tovra::stt
