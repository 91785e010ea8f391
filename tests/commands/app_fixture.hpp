// An application state on real files for command tests: a control database in
// a temporary data folder, a recording event sink, no project open.
#pragma once

#include <memory>
#include <string>

#include "commands/open_project.hpp"
#include "db/control.hpp"
#include "log.hpp"
#include "db/control_db.hpp"
#include "state/app_state.hpp"
#include <gtest/gtest.h>

#include "support/recording_sink.hpp"
#include "support/result.hpp"
#include "support/temp_dir.hpp"

namespace tovra::test {

// Fails the running test on any lock-order report while it lives.
struct LockOrderWatch {
  LockOrderWatch() {
    log::set_observer([](log::Level, const std::string& line) {
      if (line.find("lock order:") != std::string::npos) ADD_FAILURE() << line;
    });
  }
  ~LockOrderWatch() { log::set_observer({}); }
};

struct AppFixture {
  TempDir dir;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  std::shared_ptr<state::AppState> state = std::make_shared<state::AppState>();

  AppFixture() {
    state->data_dir = dir.path() / "data";
    std::filesystem::create_directories(state->data_dir);
    state->context.data_dir = state->data_dir;
    state->control_db = std::make_shared<db::ControlDb>(ok(db::open_control(state->data_dir / "control.sqlite3")));
    state->sink = sink;
  }

  // What the project commands run against, with the queue's wake-ups counted.
  commands::Services services() {
    return {state->control_db, state->project, state->sink, state->data_dir, [this] { ++queue_wakes; },
            [this](const std::filesystem::path& file, bool reveal) -> Result<void> {
              opened.emplace_back(file, reveal);
              return {};
            }};
  }
  int queue_wakes = 0;
  std::vector<std::pair<std::filesystem::path, bool>> opened;  // what the desktop was asked to open

  // A footage folder inside the fixture's folder (not created).
  std::filesystem::path folder(const std::string& name) const { return dir.path() / name; }
};

}  // namespace tovra::test
