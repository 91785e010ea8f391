// A project database with a small seeded project, and a snapshot of every
// table's rows to prove what a save wrote or left alone.
#pragma once

#include <string>
#include <vector>

#include "../db/project_fixture.hpp"
#include "bundle/load.hpp"
#include "bundle/save.hpp"
#include "seed.hpp"
#include "../support/result.hpp"

namespace tovra::test {

struct BundleSaveTest : ProjectDbTest {
  // Every row of every table, each column quoted, in rowid order.
  std::vector<std::string> snapshot() {
    std::vector<std::string> out;
    for (const auto& table :
         strings(conn, "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' ORDER BY name")) {
      std::string expr;
      for (const auto& col : column_names(conn, table)) {
        if (!expr.empty()) expr += " || '|' || ";
        expr += "quote(\"" + col + "\")";
      }
      for (auto& row : strings(conn, "SELECT " + expr + " FROM \"" + table + "\" ORDER BY rowid"))
        out.push_back(table + ": " + row);
    }
    return out;
  }

  bundle::ProjectBundle loaded() { return ok(bundle::load(conn, pid)); }
  int64_t revision() { return scalar("SELECT revision FROM projects"); }
  std::vector<std::string> column(const std::string& sql) { return strings(conn, sql); }

  // Two clips (k1 with three scenes and three cues, k2 empty), two concepts,
  // three sheet items.
  void seed_small() {
    seed::sheet_item(conn, pid, "i1", 1, "a.mp4", "cap a");
    seed::sheet_item(conn, pid, "i2", 2, "b.mp4", "cap b");
    seed::sheet_item(conn, pid, "i3", 3, "c.mp4");
    seed::concept_row(conn, pid, "c1", 1, 1);
    seed::concept_row(conn, pid, "c2", 2);
    seed::clip_row(conn, pid, "k1", 1, 1, "c1");
    seed::clip_row(conn, pid, "k2", 2, 1, "c2");
    seed::render_state(conn, "k1", 0);
    seed::render_state(conn, "k2", 0);
    seed::scene_row(conn, "k1", "s1", 1, "motion", "approved");
    seed::scene_row(conn, "k1", "s2", 2, "footage", "approved", "a.mp4", 0, 1000);
    seed::scene_row(conn, "k1", "s3", 3, "motion", "draft");
    seed::cue_row(conn, "k1", "q1", 1, 0, 1000, "one");
    seed::cue_row(conn, "k1", "q2", 2, 1000, 2000, "two");
    seed::cue_row(conn, "k1", "q3", 3, 2000, 3000, "three");
  }
};

}  // namespace tovra::test
