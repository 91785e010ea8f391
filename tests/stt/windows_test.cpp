#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "stt/windows.hpp"
#include "support/result.hpp"
#include "support/temp_dir.hpp"

namespace tovra::stt {
namespace {

using test::IsErr;
using test::ok;
using W = std::vector<SpeechWindow>;

TEST(ParseWindows, Table) {
  EXPECT_EQ(ok(parse_windows("Speech segment 0: start = 1.0, end = 2.0\nDetected 0 speech segments\n", 10000)), W{});
  EXPECT_EQ(ok(parse_windows("Speech segment 0: start = 12.34, end = 56.78\n", 100000)), (W{{123, 568}}));
  EXPECT_EQ(ok(parse_windows("Detected 2 speech segments\r\n  Speech segment 0: start = 0, end = 500\r\n"
                             "Speech segment 1: start = 400, end = 900\r\n",
                             100000)),
            (W{{0, 5000}, {5000, 9000}}));
  // Clamped to the audio's length; a line clamped away is dropped.
  EXPECT_EQ(ok(parse_windows("Speech segment 0: start = 100, end = 300\n", 2000)), (W{{1000, 2000}}));
  EXPECT_EQ(ok(parse_windows("Speech segment 0: start = 300, end = 400\n", 2000)), W{});
  EXPECT_EQ(ok(parse_windows("Speech segment 0: start = -0.0, end = 1\n", 2000)), (W{{0, 10}}));
  for (std::string bad : {"-1.0", "nan", "abc", "inf", ""})
    EXPECT_THAT(parse_windows("Speech segment 0: start = " + bad + ", end = 1\n", 2000),
                IsErr("INVALID", "ตรวจเสียงพูดไม่สำเร็จ"))
        << bad;
  EXPECT_THAT(parse_windows("Speech segment 0: begin = 1, end = 2\n", 2000), IsErr("INVALID", "ตรวจเสียงพูดไม่สำเร็จ"));
  EXPECT_THAT(parse_windows("whisper_init\nsomething else\n", 2000), IsErr("INVALID", "ตรวจเสียงพูดไม่สำเร็จ"));
}

TEST(ParseWindows, TooManyWindows) {
  std::string out;
  for (int i = 0; i <= 20000; ++i) out += "Speech segment " + std::to_string(i) + ": start = " + std::to_string(i * 2) +
                                         ", end = " + std::to_string(i * 2 + 1) + "\n";
  EXPECT_THAT(parse_windows(out, 1'000'000'000), IsErr("INVALID", "คลิปนี้มีช่วงพูดมากเกินกว่าจะถอดได้"));
}

TEST(SplitLong, ByLength) {
  EXPECT_EQ(split_long({{0, 38000}}, 15000, nullptr), (W{{0, 15000}, {15000, 30000}, {30000, 38000}}));
  EXPECT_EQ(split_long({{0, 15300}}, 15000, nullptr), (W{{0, 14700}, {14700, 15300}}));
  EXPECT_EQ(split_long({{0, 15000}}, 15000, nullptr), (W{{0, 15000}}));
  Loudness empty;
  EXPECT_EQ(split_long({{0, 15300}}, 15000, &empty), (W{{0, 14700}, {14700, 15300}}));
}

Loudness flat(size_t frames, float level) {
  Loudness l;
  l.levels.assign(frames, level);
  return l;
}

TEST(SplitLong, PrefersPauseNearTheHardCut) {
  Loudness l = flat(1000, 1000.f);
  for (size_t i = 180; i < 221; ++i) l.levels[i] = 0;  // 820 ms pause at 4 s
  for (size_t i = 593; i < 608; ++i) l.levels[i] = 0;  // 300 ms pause centred at 12 s
  EXPECT_EQ(split_long({{0, 20000}}, 15000, &l), (W{{0, 12000}, {12000, 20000}}));
}

TEST(SplitLong, ThresholdsAndQuietestFrame) {
  Loudness noise = flat(1000, 1000.f);
  for (size_t i = 400; i < 410; ++i) noise.levels[i] = 200.f;  // above 0.15 × median, below 0.30 ×
  EXPECT_EQ(split_long({{0, 20000}}, 15000, &noise), (W{{0, 8100}, {8100, 20000}}));

  Loudness none = flat(1000, 1000.f);
  none.levels[400] = 600.f;  // never quiet enough: the quietest mean, ties to the later frame
  EXPECT_EQ(split_long({{0, 20000}}, 15000, &none), (W{{0, 8020}, {8020, 20000}}));
}

TEST(MergePadProbe, Table) {
  EXPECT_EQ(merge_short({{0, 400}, {1300, 1700}}, 15000), (W{{0, 1700}}));
  EXPECT_EQ(merge_short({{0, 400}, {1500, 1700}}, 15000), (W{{0, 400}, {1500, 1700}}));
  EXPECT_EQ(merge_short({{0, 5000}, {5500, 9000}}, 15000), (W{{0, 5000}, {5500, 9000}}));
  EXPECT_EQ(merge_short({{0, 14800}, {15000, 15300}}, 15000), (W{{0, 14800}, {15000, 15300}}));

  EXPECT_EQ(padded({{1000, 2000}, {2050, 3000}}, 250), (W{{750, 2000}, {2050, 3250}}));
  EXPECT_EQ(padded({{100, 2000}}, 250), (W{{0, 2250}}));

  W three{{0, 1}, {2, 3}, {4, 5}};
  EXPECT_EQ(probe_windows(three, 4), (std::vector<size_t>{0, 1, 2}));
  W ten;
  for (int i = 0; i < 10; ++i) ten.emplace_back(i * 100, i * 100 + 50);  // all equal: the later wins
  EXPECT_EQ(probe_windows(ten, 4), (std::vector<size_t>{1, 4, 6, 9}));
  ten[0].second = 99;
  EXPECT_EQ(probe_windows(ten, 4), (std::vector<size_t>{0, 4, 6, 9}));
}

void put16(std::string& s, std::uint16_t v) { s.append({char(v & 0xFF), char(v >> 8)}); }
void put32(std::string& s, std::uint32_t v) { for (int k = 0; k < 4; ++k) s.push_back(char((v >> (8 * k)) & 0xFF)); }

std::string wav(std::uint32_t rate, std::uint16_t channels, std::uint16_t bits, const std::vector<std::int16_t>& samples,
                bool extra_chunk = false) {
  std::string fmt;
  put16(fmt, 1);
  put16(fmt, channels);
  put32(fmt, rate);
  put32(fmt, rate * channels * bits / 8);
  put16(fmt, std::uint16_t(channels * bits / 8));
  put16(fmt, bits);
  std::string data;
  for (auto v : samples) put16(data, std::uint16_t(v));
  std::string body = "WAVE";
  if (extra_chunk) {
    body += "LIST";
    put32(body, 3);
    body += "abc";
    body.push_back('\0');  // padding byte of an odd chunk
  }
  body += "fmt ";
  put32(body, 16);
  body += fmt;
  body += "data";
  put32(body, std::uint32_t(data.size()));
  body += data;
  std::string out = "RIFF";
  put32(out, std::uint32_t(body.size()));
  return out + body;
}

TEST(Loudness, ProfileOfPcmAndNoneForOtherFormats) {
  test::TempDir dir;
  auto write = [&](const std::string& name, const std::string& bytes) {
    auto p = dir.path() / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p;
  };
  std::vector<std::int16_t> samples(320 * 2 + 100, 0);
  for (size_t i = 320; i < 640; ++i) samples[i] = (i % 2) ? 3 : -3;
  auto good = ok(loudness(write("a.wav", wav(16000, 1, 16, samples, true)), {}));
  ASSERT_TRUE(good);
  EXPECT_EQ(good->levels, (std::vector<float>{0.f, 3.f}));  // the short last frame is dropped
  EXPECT_EQ(good->frame_ms, 20);

  EXPECT_FALSE(ok(loudness(write("b.wav", wav(44100, 1, 16, samples)), {})));
  EXPECT_FALSE(ok(loudness(write("c.wav", wav(16000, 2, 16, samples)), {})));
  EXPECT_FALSE(ok(loudness(write("d.wav", wav(16000, 1, 24, samples)), {})));
  EXPECT_FALSE(ok(loudness(write("e.wav", "not a wave file at all"), {})));
  EXPECT_THAT(loudness(dir.path() / "missing.wav", {}), IsErr("IO_ERROR", ""));
  EXPECT_THAT(loudness(dir.path() / "a.wav", [] { return true; }), IsErr("INVALID", "CANCELED"));
}

}  // namespace
}  // namespace tovra::stt
