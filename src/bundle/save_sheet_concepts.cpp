// The contact sheet and the concept pool, each written as an ordered list of
// the project (list replacement by ordinal).
#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "bundle/load_json.hpp"
#include "bundle/save.hpp"

namespace tovra::bundle {

namespace {

template <class T>
std::vector<std::string> sorted_keys_not_in(const json::Map<T>& map, const std::unordered_set<std::string>& skip) {
  std::vector<std::string> out;
  for (const auto& [k, v] : map) {
    if (!skip.contains(k)) out.push_back(k);
  }
  std::sort(out.begin(), out.end());
  return out;
}

template <class T>
T value_or(const json::Map<T>& map, const std::string& key, T fallback) {
  auto it = map.find(key);
  return it == map.end() ? fallback : it->second;
}

// The last record with each id: a repeated id is written once, from its last entry.
template <class R>
std::unordered_map<std::string, const R*> last_by_id(const std::vector<R>& list) {
  std::unordered_map<std::string, const R*> out;
  for (const auto& r : list) out.insert_or_assign(r.id, &r);
  return out;
}

}  // namespace

Result<void> save_sheet(db::Connection& conn, const std::string& project_id, const ProjectBundle& bundle) {
  const ProjectStateB& p = bundle.proj;
  std::vector<std::string> ids;
  std::unordered_set<std::string> item_ids;
  for (const auto& item : bundle.sheet_items) {
    ids.push_back(item.id);
    item_ids.insert(item.id);
  }
  for (auto& k : sorted_keys_not_in(p.captions, item_ids)) ids.push_back(std::move(k));
  const std::unordered_set<std::string> keep(ids.begin(), ids.end());

  for (const auto& id :
       TRY(existing_ids(conn, "SELECT id FROM contact_sheet_items WHERE project_id = ?1", project_id))) {
    if (!keep.contains(id)) TRY(conn.execute("DELETE FROM contact_sheet_items WHERE id = ?1", id));
  }
  TRY(conn.execute("UPDATE contact_sheet_items SET ordinal = -ordinal WHERE project_id = ?1 AND ordinal > 0",
                   project_id));

  auto items = last_by_id(bundle.sheet_items);
  const SheetItemB empty;
  auto st = TRY(conn.prepare(
      "INSERT INTO contact_sheet_items (id, project_id, ordinal, source_kind, media_kind, meta_line, relative_path, "
      "source_url, caption, user_edited, excluded) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11) "
      "ON CONFLICT(id) DO UPDATE SET ordinal = excluded.ordinal, source_kind = excluded.source_kind, "
      "media_kind = excluded.media_kind, meta_line = excluded.meta_line, relative_path = excluded.relative_path, "
      "source_url = excluded.source_url, caption = excluded.caption, user_edited = excluded.user_edited, "
      "excluded = excluded.excluded"));
  std::int64_t n = 0;
  for (const auto& id : ids) {
    auto found = items.find(id);
    const SheetItemB& item = found == items.end() ? empty : *found->second;
    st.reset();
    TRY(st.bind_all(id, project_id, ++n, item.source_kind.empty() ? std::string("footage") : item.source_kind,
                    item.kind.empty() ? std::string("video") : item.kind, item.meta, item.relative_path,
                    item.source_url, value_or<std::string>(p.captions, id, ""),
                    value_or(p.caption_edited, id, false) ? 1 : 0, value_or(p.excluded, id, false) ? 1 : 0));
    TRY(st.run());
  }
  return {};
}

Result<void> save_concepts(db::Connection& conn, const std::string& project_id, const ProjectBundle& bundle,
                           std::int64_t now) {
  const ProjectStateB& p = bundle.proj;
  std::vector<std::string> ids;
  std::unordered_set<std::string> listed;
  auto add = [&](const std::string& id) {
    if (listed.insert(id).second) ids.push_back(id);
  };
  for (const auto& c : bundle.concept_pool) add(c.id);
  for (const auto& id : p.concepts) add(id);
  // The custom-hook map has no order of its own; byte order keeps it fixed.
  for (const auto& id : sorted_keys_not_in(p.concept_custom, listed)) add(id);

  // A concept that a clip still refers to stays, even when no longer listed.
  std::vector<std::string> kept_unlisted;
  for (const auto& id : TRY(existing_ids(conn, "SELECT id FROM concepts WHERE project_id = ?1", project_id))) {
    if (listed.contains(id)) continue;
    auto refs = TRY(conn.query_row("SELECT COUNT(*) FROM clips WHERE concept_id = ?1",
                                   [](db::Statement& s) { return s.int64(0); }, id));
    if (refs == 0) TRY(conn.execute("DELETE FROM concepts WHERE id = ?1", id));
    else kept_unlisted.push_back(id);
  }
  TRY(conn.execute("UPDATE concepts SET ordinal = -ordinal WHERE project_id = ?1 AND ordinal > 0", project_id));

  auto pool = last_by_id(bundle.concept_pool);
  auto st = TRY(conn.prepare(
      "INSERT INTO concepts (id, project_id, ordinal, name, hook, mood, visual_direction, selected_rank, custom_hook, "
      "footage_used, footage_total, footage_tags_json, created_at_ms, updated_at_ms, plan_json) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?13, ?14) "
      "ON CONFLICT(id) DO UPDATE SET ordinal = excluded.ordinal, name = excluded.name, hook = excluded.hook, "
      "mood = excluded.mood, visual_direction = excluded.visual_direction, selected_rank = excluded.selected_rank, "
      "custom_hook = excluded.custom_hook, footage_used = excluded.footage_used, "
      "footage_total = excluded.footage_total, footage_tags_json = excluded.footage_tags_json, "
      "updated_at_ms = excluded.updated_at_ms"));
  std::int64_t n = 0;
  for (const auto& id : ids) {
    ConceptB fallback;
    fallback.id = id;
    fallback.name = id;
    auto found = pool.find(id);
    const ConceptB& c = found == pool.end() ? fallback : *found->second;
    std::optional<std::int64_t> rank;
    auto chosen = std::find(p.concepts.begin(), p.concepts.end(), id);
    if (chosen != p.concepts.end()) rank = (chosen - p.concepts.begin()) + 1;
    st.reset();
    TRY(st.bind_all(id, project_id, ++n, c.name, c.hook, c.mood, c.look, rank,
                    value_or<std::string>(p.concept_custom, id, ""), c.footage_used, c.footage_total,
                    json_array(c.footage_tags), now, plan_to_text(c.plan)));
    TRY(st.run());
  }
  // Kept rows get fresh positive ordinals after the listed ones. Left at their
  // negated ordinal, a later save's negation of the others could collide with
  // it under the unique (project, ordinal) rule and fail every save after.
  for (const auto& id : kept_unlisted) {
    TRY(conn.execute("UPDATE concepts SET ordinal = ?2 WHERE id = ?1", id, ++n));
  }
  return {};
}

}  // namespace tovra::bundle
