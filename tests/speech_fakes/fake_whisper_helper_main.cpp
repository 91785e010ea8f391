// A stand-in for the local speech recogniser `tovra-whisper` (and its
// "-baseline" build) in tests: it reads no model, prints the progress lines
// a "-pp" run prints on standard error, the timed rows on standard output,
// and with "-oj" writes "<-of>.json" with "transcription" rows of "text" and
// "offsets" {"from", "to"} in milliseconds.
//
// Scripted by the environment:
//   TOVRA_FAKE_WHISPER_ROWS    "from-to:text|from-to:text" (ms); default "0-1500:สวัสดีครับ"
//   TOVRA_FAKE_WHISPER_SIGILL / _STALL / _FAIL / _LOG   (see common.hpp)
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "common.hpp"

namespace {

struct Row {
  long long from = 0, to = 0;
  std::string text;
};

std::vector<Row> rows_from(std::string spec) {
  if (spec.empty()) spec = "0-1500:สวัสดีครับ";
  std::vector<Row> rows;
  size_t start = 0;
  while (start <= spec.size()) {
    size_t bar = spec.find('|', start);
    if (bar == std::string::npos) bar = spec.size();
    const std::string item = spec.substr(start, bar - start);
    const size_t dash = item.find('-'), colon = item.find(':');
    if (dash != std::string::npos && colon != std::string::npos && dash < colon) {
      rows.push_back(Row{std::stoll(item.substr(0, dash)), std::stoll(item.substr(dash + 1, colon - dash - 1)),
                         item.substr(colon + 1)});
    }
    start = bar + 1;
  }
  return rows;
}

std::string json_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string stamp(long long ms) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld.%03lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60,
                ms % 1000);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  fake::log_run("TOVRA_FAKE_WHISPER", argv[0], args);
  std::fprintf(stderr, "whisper_init_from_file_with_params_no_state: loading model from '%s'\n",
               fake::arg_after(args, "-m").c_str());
  std::fflush(stderr);
  fake::scripted_failures("TOVRA_FAKE_WHISPER", argv[0], args);

  const std::vector<Row> rows = rows_from(fake::env("TOVRA_FAKE_WHISPER_ROWS"));
  for (int p : {0, 45, 100}) std::fprintf(stderr, "whisper_print_progress_callback: progress = %3d%%\n", p);
  for (const auto& r : rows) std::printf("[%s --> %s]  %s\n", stamp(r.from).c_str(), stamp(r.to).c_str(), r.text.c_str());

  bool json = false;
  for (const auto& a : args) json = json || a == "-oj";
  const std::string base = fake::arg_after(args, "-of");
  if (json && !base.empty()) {
    const std::string path = base + ".json";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << "{\n  \"result\": {\"language\": \"th\"},\n  \"transcription\": [";
    for (size_t i = 0; i < rows.size(); ++i) {
      out << (i ? ",\n" : "\n") << "    {\"timestamps\": {\"from\": " << json_string(stamp(rows[i].from))
          << ", \"to\": " << json_string(stamp(rows[i].to)) << "}, \"offsets\": {\"from\": " << rows[i].from
          << ", \"to\": " << rows[i].to << "}, \"text\": " << json_string(rows[i].text) << "}";
    }
    out << "\n  ]\n}\n";
    if (!out) {
      std::fprintf(stderr, "error: failed to write '%s'\n", path.c_str());
      return 1;
    }
    std::fprintf(stderr, "output_json: saving output to '%s'\n", path.c_str());
  }
  return 0;
}
