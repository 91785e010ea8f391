#include "version.hpp"
#include "app_update/config.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "app_update/rules.hpp"
#include "env.hpp"
#include "log.hpp"
#include "text/utf8.hpp"

#ifndef TOVRA_UPDATE_PUBKEY
#define TOVRA_UPDATE_PUBKEY ""
#endif

namespace tovra::app_update {

std::string service_url_from_env() {
  if (auto v = env::get("TOVRA_SERVICE_URL"); v && !text::is_blank(*v)) return *v;
  return kDefaultServiceUrl;
}

void exec_installed(const std::filesystem::path& installed) {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  std::string raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> args;
  size_t start = 0;
  while (start < raw.size()) {
    size_t end = raw.find('\0', start);
    if (end == std::string::npos) end = raw.size();
    args.push_back(raw.substr(start, end - start));
    start = end + 1;
  }
  if (args.empty()) args.push_back(installed.string());
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  ::execv(installed.c_str(), argv.data());
  log::error("tovra::app_update", "app-update: cannot start " + installed.string() + ": " + std::strerror(errno));
}

Config config_from_env() {
  Config c;
  c.current_version = std::string(kVersion);
  c.public_key = TOVRA_UPDATE_PUBKEY;
  if (auto v = env::get("TOVRA_UPDATE_PUBKEY"); v && !text::is_blank(*v)) c.public_key = std::string(text::trim(*v));
  if (auto v = env::get("TOVRA_UPDATE_CA_FILE"); v && !text::is_blank(*v)) c.ca_file = std::string(text::trim(*v));
  std::error_code ec;
  c.install_path = std::filesystem::read_symlink("/proc/self/exe", ec);
  c.measured_folders = default_measured_folders();
  c.qa_enabled = [] { return env_yes("TOVRA_QA"); };
  c.server_url = service_url_from_env;
  c.restart = exec_installed;
  return c;
}

}  // namespace tovra::app_update
