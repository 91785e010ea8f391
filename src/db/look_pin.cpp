#include "db/look_pin.hpp"

#include <algorithm>

#include "db/clips.hpp"
#include "json/source.hpp"
#include "json/write.hpp"
#include "models/json_fields.hpp"
#include "text/utf8.hpp"

namespace tovra::db::project {

namespace {

bool is_name_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

// An id is the prefix, then 1 to 80 name characters.
bool is_recipe_id(std::string_view id, std::string_view prefix) {
  if (id.size() < prefix.size() + 1 || id.size() > prefix.size() + 80 || !id.starts_with(prefix)) return false;
  return std::all_of(id.begin() + static_cast<std::ptrdiff_t>(prefix.size()), id.end(), is_name_char);
}


AppError clip_not_found(const std::string& clip_id) { return AppError::not_found("clip " + clip_id); }

struct PinColumns {
  std::optional<std::string> clip_pack;
  std::optional<std::string> project_pack;
  std::optional<std::string> clip_transitions;
  std::optional<std::string> project_transitions;
};

}  // namespace

nlohmann::ordered_json to_json(const LookPin& pin) {
  nlohmann::ordered_json j;
  j["pack"] = models::optional_value(pin.pack);
  j["transitions"] = models::optional_value(pin.transitions);
  j["own_pack"] = models::optional_value(pin.own_pack);
  j["own_transitions"] = models::optional_value(pin.own_transitions);
  j["project_pack"] = models::optional_value(pin.project_pack);
  j["project_transitions"] = models::optional_value(pin.project_transitions);
  return j;
}

Result<std::optional<std::string>> normalize_look_pack(const std::optional<std::string>& input) {
  if (!input) return std::nullopt;
  std::string_view t = text::trim(*input);
  if (t.empty()) return std::nullopt;
  if (t.size() == 4 && text::ascii_iequals(t, "none")) return std::string("none");
  std::string id = t.size() > 4 && t.starts_with("pack-") ? "recipe:" + std::string(t) : std::string(t);
  if (is_recipe_id(id, "recipe:pack-")) return id;
  return fail(AppError::invalid("look_pack is a look pack id like recipe:pack-talking-head (or none); got " +
                                tovra::quoted(t)));
}

Result<Transitions> normalize_transitions(const Transitions& input) {
  Transitions out;
  for (const auto& entry : input) {
    std::string_view t = text::trim(entry);
    std::string id = t.size() >= 11 && t.starts_with("transition-") ? "recipe:" + std::string(t) : std::string(t);
    if (t.empty() || !is_recipe_id(id, "recipe:transition-"))
      return fail(AppError::invalid("transitions_allowed holds transition ids like recipe:transition-whip; got " +
                                    tovra::quoted(entry)));
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(std::move(id));
  }
  if (out.size() > 40) return fail(AppError::invalid("transitions_allowed holds at most 40 ids"));
  return out;
}

std::optional<std::string> pin_text(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view t = text::trim(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<Transitions> decode_transitions(const std::optional<std::string>& stored) {
  if (!stored) return std::nullopt;
  auto read = json::parse(*stored);
  if (!read || !read->is_array()) return std::nullopt;
  const nlohmann::json& value = *read;
  Transitions out;
  for (const auto& item : value) {
    if (!item.is_string()) return std::nullopt;
    out.push_back(item.get<std::string>());
  }
  return out;
}

std::string encode_transitions(const Transitions& list) {
  json::Writer w;
  w.begin_array();
  for (const auto& name : list) w.string(name);
  w.end_array();
  return w.take();
}

Result<LookPin> project_look_pin(Connection& conn, const std::string& project_id) {
  auto row = TRY(conn.query_optional(
      "SELECT look_pack, transitions_allowed_json FROM projects WHERE id = ?1",
      [](Statement& s) { return std::pair(s.opt_text(0), s.opt_text(1)); }, project_id));
  if (!row) return fail(AppError::not_found("project " + project_id));
  LookPin pin;
  pin.pack = pin.project_pack = pin_text(row->first);
  pin.transitions = pin.project_transitions = decode_transitions(row->second);
  return pin;
}

Result<LookPin> effective_look_pin(Connection& conn, const std::string& clip_id) {
  auto row = TRY(conn.query_optional(
      "SELECT c.look_pack_override, p.look_pack, c.transitions_allowed_override_json, p.transitions_allowed_json "
      "FROM clips c JOIN projects p ON p.id = c.project_id WHERE c.id = ?1",
      [](Statement& s) { return PinColumns{s.opt_text(0), s.opt_text(1), s.opt_text(2), s.opt_text(3)}; }, clip_id));
  if (!row) return fail(clip_not_found(clip_id));
  LookPin pin;
  pin.pack = row->clip_pack ? pin_text(row->clip_pack) : pin_text(row->project_pack);
  // A clip value that does not decode means no pick; it never falls back to the project.
  pin.transitions = row->clip_transitions ? decode_transitions(row->clip_transitions)
                                          : decode_transitions(row->project_transitions);
  pin.own_pack = row->clip_pack;
  pin.own_transitions = decode_transitions(row->clip_transitions);
  pin.project_pack = pin_text(row->project_pack);
  pin.project_transitions = decode_transitions(row->project_transitions);
  return pin;
}

Result<std::vector<std::string>> write_look_pin(Connection& conn, const std::string& project_id,
                                                const std::optional<std::string>& clip_id,
                                                const PinWrite<std::string>& pack,
                                                const PinWrite<Transitions>& transitions) {
  std::vector<std::string> affected;
  if (clip_id) {
    if (!TRY(clip_belongs_to(conn, project_id, *clip_id)))
      return fail(AppError::not_found("clip " + *clip_id + " in project " + project_id));
    affected.push_back(*clip_id);
  } else {
    affected = TRY(conn.query_all("SELECT id FROM clips WHERE project_id = ?1 ORDER BY ordinal",
                                  [](Statement& s) { return s.text(0); }, project_id));
  }
  std::vector<LookPin> before;
  for (const auto& id : affected) before.push_back(TRY(effective_look_pin(conn, id)));

  auto encode_opt = [](const std::optional<Transitions>& list) -> std::optional<std::string> {
    if (!list) return std::nullopt;
    return encode_transitions(*list);
  };

  if (!clip_id) {
    for (size_t i = 0; i < affected.size(); ++i) {
      bool started = TRY(conn.query_row("SELECT EXISTS (SELECT 1 FROM storyboard_scenes WHERE clip_id = ?1)",
                                        [](Statement& s) { return s.int64(0) != 0; }, affected[i]));
      if (!started) continue;
      if (pack.set) {
        TRY(conn.execute("UPDATE clips SET look_pack_override = ?1 WHERE id = ?2 AND look_pack_override IS NULL",
                         before[i].pack.value_or(""), affected[i]));
      }
      if (transitions.set) {
        std::string frozen = before[i].transitions ? encode_transitions(*before[i].transitions) : "null";
        TRY(conn.execute(
            "UPDATE clips SET transitions_allowed_override_json = ?1 "
            "WHERE id = ?2 AND transitions_allowed_override_json IS NULL",
            frozen, affected[i]));
      }
    }
    if (pack.set) TRY(conn.execute("UPDATE projects SET look_pack = ?1 WHERE id = ?2", pack.value, project_id));
    if (transitions.set) {
      TRY(conn.execute("UPDATE projects SET transitions_allowed_json = ?1 WHERE id = ?2",
                       encode_opt(transitions.value), project_id));
    }
  } else {
    if (pack.set) TRY(conn.execute("UPDATE clips SET look_pack_override = ?1 WHERE id = ?2", pack.value, *clip_id));
    if (transitions.set) {
      TRY(conn.execute("UPDATE clips SET transitions_allowed_override_json = ?1 WHERE id = ?2",
                       encode_opt(transitions.value), *clip_id));
    }
  }

  std::vector<std::string> changed;
  for (size_t i = 0; i < affected.size(); ++i) {
    auto after = TRY(effective_look_pin(conn, affected[i]));
    if (after.pack != before[i].pack || after.transitions != before[i].transitions) changed.push_back(affected[i]);
  }
  return changed;
}

Result<void> copy_look_pin(Connection& conn, const std::string& source_clip_id, const std::string& target_clip_id) {
  auto source = TRY(effective_look_pin(conn, source_clip_id));
  TRY(conn.execute(
      "UPDATE clips SET look_pack_override = ?1, transitions_allowed_override_json = ?2 WHERE id = ?3",
      source.pack.value_or(""), source.transitions ? encode_transitions(*source.transitions) : std::string("null"),
      target_clip_id));
  return {};
}

Result<ClipSetup> effective_clip_setup(Connection& conn, const std::string& clip_id) {
  auto row = TRY(conn.query_optional(
      "SELECT COALESCE(c.aspect_ratio_override, p.aspect_ratio), COALESCE(c.audio_source_override, p.audio_source), "
      "c.aspect_ratio_override, c.audio_source_override FROM clips c JOIN projects p ON p.id = c.project_id "
      "WHERE c.id = ?1",
      [](Statement& s) { return ClipSetup{s.text(0), s.text(1), s.opt_text(2), s.opt_text(3), {}, {}}; }, clip_id));
  if (!row) return fail(clip_not_found(clip_id));
  auto pin = TRY(effective_look_pin(conn, clip_id));
  row->look_pack = pin.pack;
  row->transitions = pin.transitions;
  return std::move(*row);
}

}  // namespace tovra::db::project
