#include "bundle/save.hpp"

#include <algorithm>
#include <limits>

#include "bundle/load.hpp"
#include "bundle/load_json.hpp"
#include "db/transact.hpp"
#include "log.hpp"
#include "models/aspect.hpp"
#include "text/utf8.hpp"
#include "time.hpp"

namespace tovra::bundle {

namespace {

struct NavValues {
  std::string phase;
  std::int64_t step;
  std::int64_t max_step;
  std::optional<std::string> active_clip;
  std::string clip_step;
};

NavValues nav_values(const NavB& nav) {
  return NavValues{nav.phase.empty() ? "setup" : nav.phase, std::max<std::int64_t>(nav.step, 1),
                   std::max<std::int64_t>(nav.max_step, 1), nav.active_clip,
                   nav.clip_step.empty() ? "storyboard" : nav.clip_step};
}

const std::string& or_default(const std::string& v, const std::string& fallback) { return v.empty() ? fallback : v; }

std::optional<std::string> null_if_empty(const std::string& v) {
  if (v.empty()) return std::nullopt;
  return v;
}

Result<void> save_navigation(db::Connection& conn, const std::string& project_id, const NavB& nav) {
  NavValues n = nav_values(nav);
  TRY(conn.execute(
      "UPDATE projects SET ui_phase = ?2, ui_setup_step = ?3, ui_max_setup_step = MAX(ui_max_setup_step, ?4), "
      "active_clip_id = ?5, ui_clip_step = ?6 WHERE id = ?1",
      project_id, n.phase, n.step, n.max_step, n.active_clip, n.clip_step));
  return {};
}

Result<std::int64_t> current_revision(db::Connection& conn, const std::string& project_id) {
  auto rev = TRY(conn.query_optional("SELECT revision FROM projects WHERE id = ?1",
                                     [](db::Statement& s) { return s.int64(0); }, project_id));
  if (!rev) return fail(AppError::not_found("project " + project_id));
  return *rev;
}

// Record equality of everything but navigation, queue and revision (the
// bundle's own `revision` is not content); compared in place, without a copy.
bool same_content(const ProjectBundle& a, const ProjectBundle& b) {
  return a.id == b.id && a.name == b.name && a.proj == b.proj && a.concept_pool == b.concept_pool &&
         a.sheet_items == b.sheet_items && a.clips == b.clips && a.clip_states == b.clip_states;
}

// Steps 2 to 10 of a save, inside the open transaction.
Result<std::int64_t> save_in_transaction(db::Connection& conn, const std::string& project_id,
                                         const ProjectBundle& bundle, std::optional<std::int64_t> expected) {
  const std::int64_t current = TRY(current_revision(conn, project_id));
  if (expected && *expected != current) {
    return fail(AppError::revision_conflict("project changed while you were editing (you had revision " +
                                            std::to_string(*expected) + ", it is now " + std::to_string(current) +
                                            "); reload and try again"));
  }
  const ProjectBundle stored = TRY(load(conn, project_id));

  if (same_content(bundle, stored)) {
    if (bundle.nav != stored.nav) TRY(save_navigation(conn, project_id, bundle.nav));
    return current;
  }

  TRY(models::validate_aspect(bundle.proj.aspect));
  std::optional<ProjectBundle> withdrawn = withdraw_approvals(stored, bundle);
  const ProjectBundle& to_write = withdrawn ? *withdrawn : bundle;

  const std::int64_t now = now_ms();
  const std::int64_t next = current + 1;
  TRY(save_project_row(conn, project_id, to_write, next, now));
  TRY(save_sheet(conn, project_id, to_write));
  TRY(save_concepts(conn, project_id, to_write, now));
  TRY(save_clips(conn, project_id, to_write, now));
  return next;
}

}  // namespace

Result<std::int64_t> save(db::Connection& conn, const std::string& project_id, const ProjectBundle& bundle,
                          std::optional<std::int64_t> expected_revision) {
  // The bundle's own id is never a key; one that names another project would
  // write that project's content over this one, so it is refused.
  if (!bundle.id.empty() && bundle.id != project_id) {
    return fail(AppError::invalid("bundle of project " + tovra::quoted(bundle.id) + " cannot be saved into project " +
                                  tovra::quoted(project_id)));
  }
  return db::transact(conn, db::Tx::Immediate,
                      [&] { return save_in_transaction(conn, project_id, bundle, expected_revision); });
}

Result<std::int64_t> save_and_store_status(db::Connection& conn, const std::string& project_id,
                                           const ProjectBundle& bundle, std::optional<std::int64_t> expected_revision,
                                           const StatusLineStore& store_status) {
  const std::int64_t revision = TRY(save(conn, project_id, bundle, expected_revision));
  if (store_status) {
    if (auto stored = store_status(bundle); !stored) {
      log::warn("tovra::bundle", "project " + project_id + " saved at revision " + std::to_string(revision) +
                              ", but its status line was not stored: " + stored.error().display());
    }
  }
  return revision;
}

std::optional<ProjectBundle> withdraw_approvals(const ProjectBundle& stored, const ProjectBundle& incoming) {
  std::vector<std::string> changed;
  for (const auto& [id, state] : incoming.clip_states) {
    if (!stored.clip_states.contains(id)) continue;
    bool framing = text::trim(stored.clip_aspect(id)) != text::trim(incoming.clip_aspect(id));
    bool sound = stored.clip_audio_source(id) != incoming.clip_audio_source(id);
    if (framing || sound) changed.push_back(id);
  }
  if (changed.empty()) return std::nullopt;
  ProjectBundle copy = incoming;
  for (const auto& id : changed) {
    ClipStateB& state = copy.clip_states.at(id);
    for (const auto& scene : state.scenes) {
      auto it = state.scene_approved.find(scene.id);
      if (it != state.scene_approved.end()) it->second = false;
    }
  }
  return copy;
}

Result<void> save_project_row(db::Connection& conn, const std::string& project_id, const ProjectBundle& bundle,
                              std::int64_t new_revision, std::int64_t now) {
  const ProjectStateB& p = bundle.proj;
  TRY(conn.execute("UPDATE projects SET dismissed_concepts_json = ?2 WHERE id = ?1", project_id,
                   json_array(p.dismissed_concepts)));
  NavValues n = nav_values(bundle.nav);
  static const std::string kLink = "link", kMix = "mix", kApp = "app", kNone = "none";
  TRY(conn.execute(
      "UPDATE projects SET name = ?2, brand = ?3, salepage_url = ?4, footage_folder = ?5, product_source = ?6, "
      "product_text = ?7, product_files_json = ?8, brief = ?9, production_mode = ?10, template_id = ?11, "
      "aspect_ratio = ?12, audio_source = ?13, scan_plan = ?14, contact_sheet_checked = ?15, concept_rounds = ?16, "
      "ui_phase = ?17, ui_setup_step = ?18, ui_max_setup_step = MAX(ui_max_setup_step, ?19), active_clip_id = ?20, "
      "ui_clip_step = ?21, revision = ?22, updated_at_ms = ?23 WHERE id = ?1",
      project_id, bundle.name, p.brand, null_if_empty(p.salepage), p.folder, or_default(p.product_source, kLink),
      p.product_text, json_array(p.product_files), p.brief, or_default(p.mode, kMix), null_if_empty(p.template_id),
      p.aspect, or_default(p.audio_source, kApp), or_default(p.scan_plan, kNone), p.sheet_checked ? 1 : 0,
      std::max<std::int64_t>(p.concept_rounds, 1), n.phase, n.step, n.max_step, n.active_clip, n.clip_step,
      new_revision, now));
  return {};
}

Result<std::vector<std::string>> existing_ids(db::Connection& conn, std::string_view query, const std::string& key) {
  auto st = TRY(conn.prepare(query));
  TRY(st.bind(1, key));
  std::vector<std::string> out;
  while (TRY(st.step())) out.push_back(st.text(0));
  return out;
}

Result<std::int64_t> OrdinalPicker::next(std::int64_t wanted, std::string_view what) {
  std::int64_t candidate = wanted >= 1 ? wanted : next_free_;
  while (used_.contains(candidate)) {
    if (candidate == std::numeric_limits<std::int64_t>::max()) {
      return fail(AppError::invalid(std::string(what) + " ordinal overflows"));
    }
    ++candidate;
  }
  used_.insert(candidate);
  if (candidate == std::numeric_limits<std::int64_t>::max()) {
    // Nothing can follow it; only a later row without its own number would
    // need one, and that row is refused then.
    next_free_ = candidate;
  } else {
    next_free_ = std::max(next_free_, candidate + 1);
  }
  return candidate;
}

}  // namespace tovra::bundle
