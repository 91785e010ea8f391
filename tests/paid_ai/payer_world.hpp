// Everything payer choice reads, real where the user has it: a control
// database with its settings, registry and consent rows, a credit client
// whose account token is in memory, and the user's keys in a map standing in
// for the key slots. No request reaches a service.
#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "ai_provider/install.hpp"
#include "credits/credits_fixture.hpp"
#include "paid_ai/consent_fixture.hpp"

namespace tovra::test {

struct PayerWorld : ConsentDb {
  std::shared_ptr<credits::test_support::MemoryTokenStore> token =
      std::make_shared<credits::test_support::MemoryTokenStore>(std::nullopt);
  std::map<std::string, std::string, std::less<>> keys;
  ai_provider::Installation installation;

  PayerWorld() {
    installation.install(control,
                         credits::Credits::create("https://svc.example", token, dir.path() / "data", {}),
                         [this](std::string_view slot) -> std::optional<std::string> {
                           auto it = keys.find(slot);
                           if (it == keys.end()) return std::nullopt;
                           return it->second;
                         });
  }
  const ai_provider::Installed* inst() const { return installation.get(); }
  void sign_in(const std::string& t) { ok(token->set(t)); }
  void sign_out() { token->clear(); }
  // A registered project with a footage folder on disk holding "clip.mp4".
  std::filesystem::path footage(const std::string& project) {
    auto folder = dir.path() / ("footage-" + project);
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "clip.mp4") << "not really a video";
    with([&](db::Connection& c) {
      auto st = ok(c.prepare(
          "INSERT INTO project_registry(project_id,project_db_path,footage_folder,created_at_ms,updated_at_ms) "
          "VALUES(?1,'x',?2,0,0)"));
      ok(st.bind_all(project, folder.string()));
      ok(st.run());
    });
    return folder;
  }
};

}  // namespace tovra::test
