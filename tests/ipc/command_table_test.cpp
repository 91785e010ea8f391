// The whole command table as the page sees it, generated from the registry the
// application fills: every row is in the table the front-end was written
// against, and every argument that cannot be read is refused with its text
// before the command runs, leaving both databases as they were.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "../commands/app_fixture.hpp"
#include "app/doors.hpp"
#include "call_matchers.hpp"
#include "db/sqlite.hpp"
#include "ipc/registry.hpp"
#include "support/build_paths.hpp"

namespace tovra::ipc {
namespace {

using ::tovra::test::IsErr;
using ::tovra::test::ok;

struct Arg {
  std::string key;
  std::string type;  // as the table writes it: string, optional<i64>, record:bundle::ProjectBundle, ...
  bool required() const { return !type.starts_with("optional<"); }
  std::string inner() const { return required() ? type : type.substr(9, type.size() - 10); }
};

struct Row {
  std::string name;
  Lane lane = Lane::Sync;
  std::vector<Arg> args;
};

std::vector<Row> fixture_rows() {
  std::ifstream in(std::filesystem::path(::tovra::test::source_dir()) / "tests/fixtures/ipc_commands.txt");
  std::vector<Row> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream words(line);
    Row row;
    std::string lane, arg;
    words >> row.name >> lane;
    row.lane = lane == "async" ? Lane::Async : Lane::Sync;
    while (words >> arg) row.args.push_back({arg.substr(0, arg.find(':')), arg.substr(arg.find(':') + 1)});
    rows.push_back(row);
  }
  return rows;
}

// A value the type's reader takes, for the keys before the one under test.
// Record arguments whose owner has landed need a real record: those rows'
// later keys are only tried where a sample exists.
std::optional<std::string> good_value(const std::string& type) {
  if (type.starts_with("optional<")) return "null";
  if (type == "string") return "\"x\"";
  if (type == "i64" || type == "u64") return "1";
  if (type == "f64") return "-3";
  if (type == "bool") return "true";
  if (type == "json") return "{\"any\":[1]}";
  if (type == "map<bool>") return "{\"a\":true}";
  if (type.starts_with("list<")) return "[]";
  return std::nullopt;
}

// A value of another JSON type than the key's (none for a JSON value key).
std::optional<std::string> wrong_value(const std::string& type) {
  if (type == "string") return "7";
  if (type == "i64") return "2.5";
  if (type == "u64") return "-1";
  if (type == "f64") return "\"-3\"";
  if (type == "bool") return "1";
  if (type == "json") return std::nullopt;
  if (type == "map<bool>") return "{\"a\":1}";
  if (type == "list<string>") return "[1]";
  if (type.starts_with("list<")) return "\"x\"";
  if (type.starts_with("record:")) return "7";
  return std::nullopt;
}

std::string camel(const std::string& key) {
  std::string out;
  bool up = false;
  for (char c : key) {
    if (c == '_') up = true;
    else out += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c, up = false;
  }
  return out;
}

// Every row of every table of a database, as text: equal before and after
// means nothing was written.
std::string dump(const std::filesystem::path& file) {
  if (!std::filesystem::exists(file)) return "(no file)";
  auto conn = ok(db::Connection::open(file));
  std::string out;
  auto tables = ok(conn.prepare("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"));
  std::vector<std::string> names;
  while (ok(tables.step())) names.push_back(tables.text(0));
  for (const auto& name : names) {
    auto rows = ok(conn.prepare("SELECT * FROM \"" + name + "\""));
    out += name + ":";
    while (ok(rows.step())) {
      for (int i = 0; i < rows.column_count(); ++i) out += rows.opt_text(i).value_or("NULL") + "|";
      out += ";";
    }
    out += "\n";
  }
  return out;
}

class CommandTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ok(app::register_ipc_commands(registry_, {app_.state, nullptr, app_.sink}));
    // A real project, named by every project key below: a command body that
    // ran would find it and could change it.
    project_id_ = ok(registry_.call("create_project", R"({"name":"P","brand":"B","footageFolder":")" +
                                                          app_.folder("footage").string() +
                                                          R"(","aspect":"9:16","audioSource":"app"})"));
    project_id_ = project_id_.substr(project_id_.find(":\"") + 2, 36);
  }
  std::string project_id_;
  test::AppFixture app_;
  Registry registry_;
};

TEST_F(CommandTable, HoldsEveryRowOfTheFrontEndsTableOnItsLaneWithItsKeys) {
  auto rows = fixture_rows();
  ASSERT_EQ(rows.size(), 146u);
  std::map<std::string, CommandInfo> registered;
  for (const auto& c : registry_.commands()) registered[c.name] = c;
  EXPECT_EQ(registered.size(), 146u);
  int sync = 0;
  for (const auto& row : rows) {
    auto it = registered.find(row.name);
    if (it == registered.end()) {
      ADD_FAILURE() << row.name << " is not registered";
      continue;
    }
    sync += row.lane == Lane::Sync;
    EXPECT_EQ(it->second.lane, row.lane) << row.name;
    std::vector<std::pair<std::string, bool>> want, got;
    for (const auto& a : row.args) want.emplace_back(a.key, a.required());
    for (const auto& f : it->second.args) got.emplace_back(f.key, !f.optional);
    EXPECT_EQ(got, want) << row.name;
  }
  EXPECT_EQ(sync, 94);
}

TEST_F(CommandTable, EveryKeyMissingOrOfAnotherTypeIsRefusedBeforeTheCommandRuns) {
  const auto control_file = app_.state->data_dir / "control.sqlite3";
  const auto project_file = app_.folder("footage") / "Tovra/project.sqlite3";
  const std::string control_before = dump(control_file);
  const std::string project_before = dump(project_file);
  ASSERT_NE(project_before.find(project_id_), std::string::npos) << project_before.substr(0, 300);
  int refusals = 0;
  std::map<std::string, std::string> ts_types;  // "command key" -> the registered reader's type
  for (const auto& c : registry_.commands())
    for (const auto& f : c.args) ts_types[c.name + " " + f.key] = f.ts_type;
  for (const auto& row : fixture_rows()) {
    std::string before;  // the members before the key under test, all readable
    bool readable = true;
    for (const auto& a : row.args) {
      if (!readable) break;
      const std::string open = "{" + before + (before.empty() ? "" : ",");
      // A record whose owner has not landed is read as any JSON value.
      const bool any_value = a.inner() == "json" || ts_types[row.name + " " + a.key] == "unknown" ||
                             ts_types[row.name + " " + a.key] == "unknown | null";
      if (a.required()) {
        EXPECT_THAT(registry_.call(row.name, "{" + before + "}"),
                    test::IsRefusal("invalid args `" + a.key + "` for command `" + row.name + "`: command " + row.name +
                                    " missing required key " + a.key));
        ++refusals;
        if (!any_value) {
          auto r = registry_.call(row.name, open + "\"" + a.key + "\":null}");
          EXPECT_TRUE(!r && r.error().is_refusal() &&
                      r.error().refusal_text().starts_with("invalid args `" + a.key + "` for command `" + row.name +
                                                           "`: invalid type: null"))
              << row.name << " " << a.key << ": " << (r ? *r : r.error().display());
          ++refusals;
        }
      }
      if (auto wrong = wrong_value(a.inner()); wrong && !any_value) {
        auto r = registry_.call(row.name, open + "\"" + a.key + "\":" + *wrong + "}");
        EXPECT_TRUE(!r && r.error().is_refusal() &&
                    r.error().refusal_text().starts_with("invalid args `" + a.key + "` for command `" + row.name +
                                                         "`: invalid "))
            << row.name << " " << a.key << " = " << *wrong << ": " << (r ? *r : r.error().display());
        ++refusals;
      }
      // snake_case rows take only their own spelling.
      if (a.required() && a.key.find('_') != std::string::npos) {
        EXPECT_THAT(registry_.call(row.name, open + "\"" + camel(a.key) + "\":\"x\"}"),
                    test::IsRefusal("invalid args `" + a.key + "` for command `" + row.name + "`: command " + row.name +
                                    " missing required key " + a.key));
      }
      auto good = a.key == "projectId" || a.key == "project_id" ? std::optional("\"" + project_id_ + "\"")
                                                                : good_value(a.type);
      readable = good.has_value();
      if (good) before += (before.empty() ? "" : ",") + std::string("\"") + a.key + "\":" + *good;
    }
  }
  EXPECT_GT(refusals, 300);
  EXPECT_EQ(dump(control_file), control_before);
  EXPECT_EQ(dump(project_file), project_before);
  EXPECT_TRUE(app_.sink->sent().empty());
}

TEST(CommandTableStart, ANameTwoModulesRegisterStopsStartUp) {
  Registry registry;
  registry.add<NoArgs>("list_projects", Lane::Sync, [](Context&, const NoArgs&) -> Result<void> { return {}; });
  EXPECT_THAT(app::register_ipc_commands(registry, {}),
              IsErr("ERROR", "IPC commands registered more than once: [\"list_projects\"]"));
}

TEST_F(CommandTable, NamesOutsideTheTableAreNotFound) {
  for (std::string name : {std::string("ai_jo"), std::string(31, 'x'), std::string("AI_JOB"), std::string("Ai_job"),
                           std::string("no_such_command"), std::string("list_projectsx"), std::string("list_project")})
    EXPECT_THAT(registry_.call(name, "{}"), test::IsRefusal("Command " + name + " not found")) << name;
}

TEST_F(CommandTable, UnbuiltRowsReadTheirKeysThenAnswerNotAvailable) {
  EXPECT_THAT(registry_.call("agent_chat_history", R"({"chat_id":"c1"})"),
              IsErr("INVALID", "invalid: NOT_AVAILABLE · agent_chat_history is not available in this version yet"));
  EXPECT_THAT(registry_.call("agent_chat_history", R"({"chatId":"c1"})"),
              test::IsRefusal("invalid args `chat_id` for command `agent_chat_history`: command agent_chat_history "
                              "missing required key chat_id"));
  EXPECT_THAT(registry_.call("concept_preview", R"({"projectId":"p","conceptId":"c","aspect":"9:16","excluded":{"a":1}})"),
              test::IsRefusal("invalid args `excluded` for command `concept_preview`: invalid type: integer `1`, "
                              "expected a boolean"));
  EXPECT_THAT(registry_.call("agent_tiers", "{}"), IsErr("INVALID", "NOT_AVAILABLE"));
  EXPECT_THAT(registry_.call("bgm_mix_preview", R"({"projectId":"p","clipId":"c","trackId":"t","offsetDb":-3})"),
              IsErr("INVALID", "NOT_AVAILABLE"));
}

}  // namespace
}  // namespace tovra::ipc
