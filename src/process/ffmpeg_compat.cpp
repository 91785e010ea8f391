#include "process/ffmpeg_compat.hpp"

#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "process/watched.hpp"

namespace tovra::process::ffmpeg_compat {
namespace {

constexpr int kCurrent = 7;

void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
}

bool starts_with_option(const std::string& arg, const std::string& name) {
  return arg == name || arg.starts_with(name + ":");
}

std::string layout_for(const std::string& channels) {
  if (channels == "1") return "mono";
  if (channels == "2") return "stereo";
  return channels + "c";
}

struct Stage {
  std::string source;
  std::string filter;
  std::optional<std::string> rate;
  std::optional<std::string> channels;
};

// Folds loopback-decoder stages ("-map K:a:S -filter:a:N F -c:a pcm_f32le
// [-ar ...] [-ac ...] -thread_queue_size 1 -f null -" plus "-dec 0:N") into the
// caller's graph as "[K:a:S]F,aresample=R,aformat=...[dN]": 5.1 has no
// loopback decoders, and the inline chain decodes to the same samples.
std::vector<std::string> fold_loopback(std::vector<std::string> args) {
  bool has_dec = false;
  for (size_t i = 0; i + 1 < args.size(); ++i) has_dec = has_dec || args[i] == "-dec";
  if (!has_dec) return args;

  // The discarded output that ends the stage block.
  size_t null_at = args.size();
  for (size_t i = 0; i + 4 < args.size(); ++i) {
    if (args[i] == "-thread_queue_size" && args[i + 2] == "-f" && args[i + 3] == "null" && args[i + 4] == "-") {
      null_at = i;
      break;
    }
  }
  if (null_at == args.size()) return args;

  const std::set<std::string> stage_options = {"-map", "-c:a", "-ar", "-ac"};
  auto is_stage_option = [&](const std::string& a) {
    return stage_options.contains(a) || a.starts_with("-filter:a:") || a.starts_with("-ar:a:") ||
           a.starts_with("-ac:a:");
  };
  size_t begin = null_at;
  while (begin >= 2 && is_stage_option(args[begin - 2])) begin -= 2;

  std::map<int, Stage> stages;
  std::optional<std::string> all_rate, all_channels;
  std::string pending_source;
  for (size_t i = begin; i + 1 < null_at; i += 2) {
    const std::string& opt = args[i];
    const std::string& val = args[i + 1];
    if (opt == "-map") {
      pending_source = val;
    } else if (opt.starts_with("-filter:a:")) {
      int n = std::stoi(opt.substr(10));
      stages[n].source = pending_source;
      stages[n].filter = val;
    } else if (opt == "-ar") {
      all_rate = val;
    } else if (opt == "-ac") {
      all_channels = val;
    } else if (opt.starts_with("-ar:a:")) {
      stages[std::stoi(opt.substr(6))].rate = val;
    } else if (opt.starts_with("-ac:a:")) {
      stages[std::stoi(opt.substr(6))].channels = val;
    }
  }
  if (stages.empty()) return args;

  std::string prefix;
  for (auto& [n, st] : stages) {
    const auto rate = st.rate ? st.rate : all_rate;
    const auto channels = st.channels ? st.channels : all_channels;
    std::string source = st.source;
    if (source.ends_with("?")) source.pop_back();  // labels take no optional mark
    std::string chain = "[" + source + "]" + st.filter;
    if (rate) chain += ",aresample=" + *rate;
    chain += ",aformat=sample_fmts=flt";
    if (channels) chain += ":channel_layouts=" + layout_for(*channels);
    chain += "[d" + std::to_string(n) + "];";
    prefix += chain;
  }

  std::vector<std::string> out(args.begin(), args.begin() + static_cast<std::ptrdiff_t>(begin));
  for (size_t i = null_at + 5; i < args.size(); ++i) {
    if (args[i] == "-dec" && i + 1 < args.size()) {
      ++i;
      continue;
    }
    out.push_back(args[i]);
  }
  for (size_t i = 0; i + 1 < out.size(); ++i) {
    if (out[i] == "-filter_complex") {
      std::string graph = out[i + 1];
      for (const auto& [n, st] : stages) {
        replace_all(graph, "[dec:" + std::to_string(n) + "]", "[d" + std::to_string(n) + "]");
      }
      out[i + 1] = prefix + graph;
      break;
    }
  }
  return out;
}

}  // namespace

std::optional<int> parse_major_version(const std::string& text) {
  const std::string marker = "ffmpeg version ";
  auto at = text.find(marker);
  if (at == std::string::npos) return std::nullopt;
  size_t i = at + marker.size();
  if (i < text.size() && text[i] == 'n') ++i;  // release tags such as "n7.1"
  size_t start = i;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
  if (i == start || i >= text.size() || text[i] != '.') return std::nullopt;
  return std::stoi(text.substr(start, i - start));
}

int major_version(const std::filesystem::path& ffmpeg) {
  static std::mutex mu;
  static std::map<std::string, int>* known = new std::map<std::string, int>();
  {
    std::lock_guard lock(mu);
    if (auto it = known->find(ffmpeg.string()); it != known->end()) return it->second;
  }
  int major = kCurrent;
  auto r = liveness::output_watched(Command(ffmpeg, {"-hide_banner", "-version"}), std::chrono::seconds(30),
                                    [] { return false; });
  if (r) {
    if (auto v = parse_major_version(r->stdout_bytes)) major = *v;
  }
  std::lock_guard lock(mu);
  known->emplace(ffmpeg.string(), major);
  return major;
}

std::vector<std::string> rewrite(std::vector<std::string> args, int major) {
  if (major >= kCurrent) return args;
  args = fold_loopback(std::move(args));
  std::vector<std::string> out;
  out.reserve(args.size());
  for (size_t i = 0; i < args.size(); ++i) {
    std::string a = args[i];
    if (a == "-/filter_complex") {
      out.push_back("-filter_complex_script");
      continue;
    }
    if (starts_with_option(a, "-enc_time_base") && i + 1 < args.size() && args[i + 1] == "demux") {
      out.push_back(a);
      out.push_back("-1");
      ++i;
      continue;
    }
    if (a == "-hwaccel" && i + 1 < args.size() && args[i + 1] == "videotoolbox") {
      ++i;
      continue;
    }
    replace_all(a, "ebur128=framelog=quiet", "ebur128=framelog=verbose");
    out.push_back(std::move(a));
  }
  return out;
}

Command command(const std::filesystem::path& ffmpeg, std::vector<std::string> args) {
  return Command(ffmpeg, rewrite(std::move(args), major_version(ffmpeg)));
}

}  // namespace tovra::process::ffmpeg_compat
