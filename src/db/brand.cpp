#include "db/brand.hpp"

#include "db/projects.hpp"
#include "text/utf8.hpp"
#include "time.hpp"

namespace tovra::db::project {

namespace {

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

const json::Schema<BrandVoice>& BrandVoice::json_schema() {
  using json::field;
  static const json::Schema<BrandVoice> s(
      "BrandVoice", json::UnknownKeys::Skip,
      {field<&BrandVoice::spelling_rule>("spelling_rule"), field<&BrandVoice::tone>("tone"),
       field<&BrandVoice::banned>("banned"), field<&BrandVoice::logo_path>("logo_path")});
  return s;
}

Result<BrandVoice> parse_brand_voice(std::string_view json_text) { return json::read_text<BrandVoice>(json_text); }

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

Result<models::BrandLook> get_brand_look(Connection& conn, const std::string& project_id) {
  auto row = TRY(conn.query_optional(
      "SELECT brand_accent, brand_bg, brand_text, brand_font, brand_font_file FROM projects WHERE id = ?1",
      [](Statement& s) {
        return models::BrandLook{s.text(0), s.text(1), s.text(2), s.text(3), s.text(4)};
      },
      project_id));
  if (!row) return fail(project_not_found(project_id));
  return std::move(*row);
}

Result<void> set_brand_look(Connection& conn, const std::string& project_id, const models::BrandLook& look) {
  int64_t changed = TRY(conn.execute(
      "UPDATE projects SET brand_accent = ?1, brand_bg = ?2, brand_text = ?3, brand_font = ?4, brand_font_file = ?5, "
      "revision = revision + 1, updated_at_ms = ?6 WHERE id = ?7",
      trimmed(look.accent), trimmed(look.bg), trimmed(look.text), trimmed(look.font), trimmed(look.font_file),
      now_ms(), project_id));
  if (changed == 0) return fail(project_not_found(project_id));
  return {};
}

}  // namespace tovra::db::project
