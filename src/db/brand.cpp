#include "db/brand.hpp"

#include <optional>
#include <set>

#include "db/projects.hpp"
#include "text/utf8.hpp"
#include "time.hpp"

namespace tovra::db::project {

namespace {

using nlohmann::json;

// What an unexpected JSON value is called in a type error.
std::string describe(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
    case json::value_t::number_float: {
      std::string t = v.dump();
      if (t.find_first_of(".eE") == std::string::npos) t += ".0";
      return "floating point `" + t + "`";
    }
    case json::value_t::string: return "string " + tovra::quoted(v.get<std::string>());
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "value";
  }
}

Result<std::string> string_field(const json& v) {
  if (!v.is_string()) return fail(AppError::json("invalid type: " + describe(v) + ", expected a string"));
  return v.get<std::string>();
}

std::string trimmed(const std::string& s) { return std::string(text::trim(s)); }

}  // namespace

nlohmann::ordered_json to_json(const BrandVoice& voice) {
  nlohmann::ordered_json j;
  j["spelling_rule"] = voice.spelling_rule;
  j["tone"] = voice.tone;
  j["banned"] = voice.banned;
  j["logo_path"] = voice.logo_path;
  return j;
}

Result<BrandVoice> parse_brand_voice(std::string_view json_text) {
  std::set<std::string> seen;
  std::optional<std::string> repeated;
  json value;
  try {
    value = json::parse(
        json_text,
        [&](int depth, json::parse_event_t event, json& parsed) {
          if (event == json::parse_event_t::key && depth == 1 && !repeated) {
            auto key = parsed.get<std::string>();
            if (!seen.insert(key).second) repeated = key;
          }
          return true;
        },
        true);
  } catch (const json::exception& e) {
    return fail(AppError::json(e.what()));
  }
  if (repeated) return fail(AppError::json("duplicate field `" + *repeated + "`"));

  BrandVoice out;
  std::string* fields[] = {&out.spelling_rule, &out.tone, &out.banned, &out.logo_path};
  static constexpr const char* kKeys[] = {"spelling_rule", "tone", "banned", "logo_path"};
  if (value.is_object()) {
    for (size_t i = 0; i < 4; ++i) {
      auto it = value.find(kKeys[i]);
      if (it != value.end()) *fields[i] = TRY(string_field(*it));
    }
    return out;
  }
  if (value.is_array()) {
    if (value.size() > 4)
      return fail(AppError::json("invalid length " + std::to_string(value.size()) +
                                 ", expected fewer elements in array"));
    for (size_t i = 0; i < value.size(); ++i) *fields[i] = TRY(string_field(value[i]));
    return out;
  }
  return fail(AppError::json("invalid type: " + describe(value) + ", expected struct BrandVoice"));
}

Result<BrandVoice> get_brand_voice(Connection& conn, const std::string& project_id) {
  auto row = TRY(conn.query_optional(
      "SELECT brand_spelling_rule, brand_tone, brand_banned, brand_logo_path FROM projects WHERE id = ?1",
      [](Statement& s) { return BrandVoice{s.text(0), s.text(1), s.text(2), s.text(3)}; }, project_id));
  if (!row) return fail(project_not_found(project_id));
  return std::move(*row);
}

Result<void> set_brand_voice(Connection& conn, const std::string& project_id, const BrandVoice& voice) {
  int64_t changed = TRY(conn.execute(
      "UPDATE projects SET brand_spelling_rule = ?1, brand_tone = ?2, brand_banned = ?3, brand_logo_path = ?4, "
      "revision = revision + 1, updated_at_ms = ?5 WHERE id = ?6",
      trimmed(voice.spelling_rule), trimmed(voice.tone), trimmed(voice.banned), trimmed(voice.logo_path), now_ms(),
      project_id));
  if (changed == 0) return fail(project_not_found(project_id));
  return {};
}

Result<render::motion::BrandLook> get_brand_look(Connection& conn, const std::string& project_id) {
  auto row = TRY(conn.query_optional(
      "SELECT brand_accent, brand_bg, brand_text, brand_font, brand_font_file FROM projects WHERE id = ?1",
      [](Statement& s) {
        return render::motion::BrandLook{s.text(0), s.text(1), s.text(2), s.text(3), s.text(4)};
      },
      project_id));
  if (!row) return fail(project_not_found(project_id));
  return std::move(*row);
}

Result<void> set_brand_look(Connection& conn, const std::string& project_id, const render::motion::BrandLook& look) {
  int64_t changed = TRY(conn.execute(
      "UPDATE projects SET brand_accent = ?1, brand_bg = ?2, brand_text = ?3, brand_font = ?4, brand_font_file = ?5, "
      "revision = revision + 1, updated_at_ms = ?6 WHERE id = ?7",
      trimmed(look.accent), trimmed(look.bg), trimmed(look.text), trimmed(look.font), trimmed(look.font_file),
      now_ms(), project_id));
  if (changed == 0) return fail(project_not_found(project_id));
  return {};
}

}  // namespace tovra::db::project
