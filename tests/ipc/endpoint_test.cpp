// The registry's coded errors as the page sees them: through the real IPC
// endpoint over HTTP, with the modules' own commands on a real control
// database.
#include <gtest/gtest.h>

#include "../recovery/recovery_rows.hpp"
#include "../shell/loopback_client.hpp"
#include "ai_jobs/commands.hpp"
#include "ipc/registry.hpp"
#include "project_control/commands.hpp"
#include "shell/server.hpp"

namespace tovra::ipc {
namespace {

std::string nested(int levels) {
  return std::string(R"({"jobId":"j1","more":)") + std::string(static_cast<size_t>(levels), '[') +
         std::string(static_cast<size_t>(levels), ']') + "}";
}

TEST(IpcEndpoint, CodedErrorsAndAnswersTravelInTheEnvelope) {
  test::ControlFixture f;
  test::restarted_ai_job(f.conn, "j1", "p1", "c1");
  auto control = std::make_shared<db::ControlDb>(std::move(f.conn));
  Registry registry;
  ai_jobs::register_commands(registry, control);
  project_control::register_commands(registry);

  test::TempDir dir;
  shell::ServerConfig config;
  config.ui_dir = dir.path();
  auto server = shell::ShellServer::start(config, std::move(registry), nullptr);
  ASSERT_TRUE(server) << server.error().display();
  uint16_t port = (*server)->port();
  std::string host = "127.0.0.1:" + std::to_string(port);
  auto signed_in = test::http_get(port, "/?token=" + (*server)->access().token(), {{"Host", host}});
  std::string cookie = signed_in.headers["set-cookie"].substr(0, signed_in.headers["set-cookie"].find(';'));
  auto post = [&](const std::string& name, const std::string& body) {
    test::HttpCall call{.method = "POST",
                        .target = "/ipc/" + name,
                        .headers = {{"Host", host},
                                    {"Origin", "http://" + host},
                                    {"Content-Type", "application/json"},
                                    {"Cookie", cookie}},
                        .body = body};
    auto reply = test::http_call(port, call);
    EXPECT_EQ(reply.status, 200) << name;
    return reply.body;
  };

  struct Case {
    const char* name;
    std::string body;
    std::string answer;
  } cases[] = {
      {"no_such_command", "{}",
       R"({"ok":false,"error":"Command no_such_command not found"})"},
      {"ai_job", R"({"jobId":"j1","jobId":"j2"})",
       R"({"ok":false,"error":"invalid args `jobId` for command `ai_job`: duplicate field `jobId`"})"},
      {"ai_job", nested(129),
       R"({"ok":false,"error":{"code":"INVALID","message":"invalid: command arguments are nested too deeply"}})"},
      {"ai_job", "{}",
       R"({"ok":false,"error":"invalid args `jobId` for command `ai_job`: command ai_job missing required key jobId"})"},
      {"ai_jobs", R"({"projectId":["p1"]})",
       R"({"ok":false,"error":"invalid args `projectId` for command `ai_jobs`: invalid type: sequence, expected a string"})"},
      {"project_control_ready", R"({"requestId":"never-made","error":null})", R"({"ok":true,"value":null})"},
      // Every name reaches the table, which answers in the envelope, never with a 404.
      {"Ai_Job", "{}", R"({"ok":false,"error":"Command Ai_Job not found"})"},
      {"ai_jo", "{}", R"({"ok":false,"error":"Command ai_jo not found"})"},
      {"ai_job", R"({"jobId":"nope"})", ""},
  };
  for (const auto& c : cases) {
    auto body = post(c.name, c.body);
    if (c.answer.empty()) {
      EXPECT_NE(body.find(R"("code":"NOT_FOUND")"), std::string::npos) << body;
    } else {
      EXPECT_EQ(body, c.answer) << c.name << " " << c.body.substr(0, 60);
    }
  }
  // A deep argument within the limit is read and the command answers.
  auto job = post("ai_job", nested(128));
  EXPECT_TRUE(job.starts_with(R"({"ok":true,"value":{)")) << job;
  EXPECT_NE(job.find(R"("jobId":"j1")"), std::string::npos) << job;
}

}  // namespace
}  // namespace tovra::ipc
