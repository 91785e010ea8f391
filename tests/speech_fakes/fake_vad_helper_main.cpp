// A stand-in for the voice-activity program `tovra-vad` (and its
// "-baseline" build) in tests. Arguments: "-vm" model "-f" WAV ["-vmsd" s]
// "-np". It prints "Detected N speech segments:" and one
// "Speech segment i: start = S, end = E" line per window on standard output,
// times in hundredths of a second with two decimals.
//
// Windows come from TOVRA_FAKE_VAD_WINDOWS ("from-to,from-to" in ms; "none"
// for no speech) or, without it, from the WAV itself: 16-bit PCM read in 20 ms
// frames, a frame louder than -36 dBFS (RMS) is speech, gaps below 300 ms are
// bridged, windows below 100 ms dropped. A missing model file fails like the
// real program. TOVRA_FAKE_VAD_SIGILL / _STALL / _FAIL / _LOG: see common.hpp.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "common.hpp"

namespace {

using Windows = std::vector<std::pair<long long, long long>>;

Windows from_spec(const std::string& spec) {
  Windows w;
  if (spec == "none") return w;
  size_t start = 0;
  while (start <= spec.size()) {
    size_t comma = spec.find(',', start);
    if (comma == std::string::npos) comma = spec.size();
    const std::string item = spec.substr(start, comma - start);
    if (const size_t dash = item.find('-'); dash != std::string::npos)
      w.emplace_back(std::stoll(item.substr(0, dash)), std::stoll(item.substr(dash + 1)));
    start = comma + 1;
  }
  return w;
}

uint32_t le32(const unsigned char* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// Windows of loud frames in a 16-bit PCM WAV; false when it cannot be read.
bool from_wav(const std::string& path, Windows& out) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (data.size() < 12 || std::string(data.begin(), data.begin() + 4) != "RIFF" ||
      std::string(data.begin() + 8, data.begin() + 12) != "WAVE")
    return false;
  size_t at = 12;
  uint32_t rate = 0, channels = 0, bits = 0;
  while (at + 8 <= data.size()) {
    const std::string id(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at) + 4);
    uint64_t size = le32(&data[at + 4]);
    at += 8;
    if (id == "fmt " && size >= 16 && at + 16 <= data.size()) {
      channels = le16(&data[at + 2]);
      rate = le32(&data[at + 4]);
      bits = le16(&data[at + 14]);
    } else if (id == "data") {
      if (bits != 16 || rate == 0 || channels == 0) return false;
      if (size > data.size() - at) size = data.size() - at;  // streamed WAVs may leave the size open
      const size_t frame_samples = rate / 50;                // 20 ms
      const size_t stride = 2 * channels;
      const size_t count = size / stride;
      const double threshold = 32768.0 * std::pow(10.0, -36.0 / 20.0);
      long long open = -1, last_loud_end = -1;
      auto close = [&] {
        if (open >= 0 && last_loud_end - open >= 100) out.emplace_back(open, last_loud_end);
        open = -1;
      };
      for (size_t f = 0; f * frame_samples < count; ++f) {
        double sum = 0;
        size_t n = 0;
        for (size_t i = f * frame_samples; i < std::min(count, (f + 1) * frame_samples); ++i, ++n) {
          const auto s = static_cast<int16_t>(le16(&data[at + i * stride]));
          sum += double(s) * s;
        }
        const bool loud = n > 0 && std::sqrt(sum / double(n)) > threshold;
        const long long t0 = static_cast<long long>(f * 20), t1 = t0 + 20;
        if (loud) {
          if (open >= 0 && t0 - last_loud_end >= 300) close();
          if (open < 0) open = t0;
          last_loud_end = t1;
        }
      }
      close();
      return true;
    }
    at += size + (size & 1);
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  fake::log_run("TOVRA_FAKE_VAD", argv[0], args);
  fake::scripted_failures("TOVRA_FAKE_VAD", argv[0], args);
  const std::string model = fake::arg_after(args, "-vm");
  if (model.empty() || !std::ifstream(model)) {
    std::fprintf(stderr, "whisper_vad_init_from_file_with_params: failed to open VAD model '%s'\n", model.c_str());
    std::fprintf(stderr, "error: failed to initialize VAD context\n");
    return 1;
  }
  Windows windows;
  const std::string spec = fake::env("TOVRA_FAKE_VAD_WINDOWS");
  if (!spec.empty()) {
    windows = from_spec(spec);
  } else if (!from_wav(fake::arg_after(args, "-f"), windows)) {
    std::fprintf(stderr, "error: failed to read audio file '%s'\n", fake::arg_after(args, "-f").c_str());
    return 1;
  }
  std::printf("Detected %zu speech segments:\n", windows.size());
  for (size_t i = 0; i < windows.size(); ++i)
    std::printf("Speech segment %zu: start = %.2f, end = %.2f\n", i, windows[i].first / 10.0, windows[i].second / 10.0);
  return 0;
}
