// The whisper model conversion on small synthetic safetensors checkpoints.
#include "speech/convert.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "support/result.hpp"
#include "support/temp_dir.hpp"

namespace tovra::speech_convert {
namespace {

namespace fs = std::filesystem;

// A head block of the right shape: 50,257 entries, 307,057 token bytes, the last one empty.
std::string synthetic_head() {
  std::string b = "lmgg";
  b.resize(102'968, '\0');
  auto put32 = [&](std::uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
  put32(50257);
  for (int i = 0; i < 50256; ++i) {
    const std::uint32_t len = i < 5521 ? 7 : 6;
    put32(len);
    b.append(len, static_cast<char>('a' + i % 26));
  }
  put32(0);
  return b;
}

struct Entry {
  std::string name;
  std::string dtype;
  std::vector<std::uint64_t> shape;
  std::string data;
  std::int64_t offset_fix = 0;  // added to the end offset (a span that is wrong)
};

std::string f32s(std::initializer_list<float> v) {
  std::string s;
  for (float f : v) s.append(reinterpret_cast<const char*>(&f), 4);
  return s;
}
std::string u16s(std::initializer_list<std::uint16_t> v) {
  std::string s;
  for (auto h : v) s.append(reinterpret_cast<const char*>(&h), 2);
  return s;
}

std::string safetensors(const std::vector<Entry>& entries, std::optional<std::uint64_t> claimed_len = {}) {
  std::string header = R"({"__metadata__":{"format":"pt"})";
  std::string data;
  for (const auto& e : entries) {
    header += ",\"" + e.name + "\":{\"dtype\":\"" + e.dtype + "\",\"shape\":[";
    for (size_t i = 0; i < e.shape.size(); ++i) header += (i ? "," : "") + std::to_string(e.shape[i]);
    const auto begin = data.size();
    data += e.data;
    header += "],\"data_offsets\":[" + std::to_string(begin) + "," +
              std::to_string(static_cast<std::int64_t>(data.size()) + e.offset_fix) + "]}";
  }
  header += "}";
  std::uint64_t n = claimed_len.value_or(header.size());
  std::string out(reinterpret_cast<const char*>(&n), 8);
  return out + header + data;
}

// The record the converter should write.
std::string record(const std::string& name, int type, std::vector<std::int32_t> dims_inner_first, const std::string& data) {
  std::string r;
  auto put = [&](std::int32_t v) { r.append(reinterpret_cast<const char*>(&v), 4); };
  put(static_cast<std::int32_t>(dims_inner_first.size()));
  put(static_cast<std::int32_t>(name.size()));
  put(type);
  for (auto d : dims_inner_first) put(d);
  return r + name + data;
}

Result<std::string> run(const std::string& checkpoint, const fs::path& dir, const std::string& head) {
  test::write_file(dir / "in.safetensors", checkpoint);
  TRY(convert(dir / "in.safetensors", dir / "out.bin", head));
  return test::read_file(dir / "out.bin");
}

TEST(SpeechConvert, RenamesCheckpointNames) {
  const std::vector<std::pair<std::string, std::string>> good = {
      {"model.decoder.layers.3.encoder_attn.q_proj.weight", "decoder.blocks.3.cross_attn.query.weight"},
      {"model.encoder.layers.0.self_attn.k_proj.weight", "encoder.blocks.0.attn.key.weight"},
      {"model.encoder.layers.31.self_attn_layer_norm.bias", "encoder.blocks.31.attn_ln.bias"},
      {"model.decoder.layers.1.fc2.bias", "decoder.blocks.1.mlp.2.bias"},
      {"model.decoder.layers.1.final_layer_norm.weight", "decoder.blocks.1.mlp_ln.weight"},
      {"model.encoder.layer_norm.weight", "encoder.ln_post.weight"},
      {"model.decoder.layer_norm.bias", "decoder.ln.bias"},
      {"model.encoder.embed_positions.weight", "encoder.positional_embedding"},
      {"model.decoder.embed_tokens.weight", "decoder.token_embedding.weight"},
      {"model.encoder.conv1.weight", "encoder.conv1.weight"},
      {"model.", ""},
  };
  for (const auto& [from, to] : good) EXPECT_EQ(test::ok(rename(from)), to) << from;
  for (const char* refused : {"encoder.conv1.weight", "model.decoder.layers.3.lora.weight", "model.decoder.layers.3",
                              "model.decoder.layers.3.weight"})
    EXPECT_THAT(rename(refused), test::IsErr("INVALID", "รูปแบบโมเดลไม่ตรงกับรุ่นที่รองรับ")) << refused;
}

TEST(SpeechConvert, HalfPrecisionRoundsToNearestWithTiesToEven) {
  auto bits = [](float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
  };
  struct Case {
    float in;
    std::uint16_t out;
  };
  const std::vector<Case> cases = {
      {1.0f, 0x3c00},
      {-2.0f, 0xc000},
      {65504.0f, 0x7bff},
      {65519.0f, 0x7bff},
      {65520.0f, 0x7c00},                  // halfway to the next step: to even, which is infinity
      {1.0f + std::ldexp(1.0f, -11), 0x3c00},  // a tie stays on the even value
      {1.0f + 3 * std::ldexp(1.0f, -11), 0x3c02},
      {std::ldexp(1.0f, -24), 0x0001},     // the smallest subnormal
      {std::ldexp(1.0f, -25), 0x0000},     // half of it: to even, zero
      {std::ldexp(1.5f, -25), 0x0001},
      {std::ldexp(3.0f, -25), 0x0002},     // 1.5 steps: to even, 2
      {-0.0f, 0x8000},
      {INFINITY, 0x7c00},
      {1e10f, 0x7c00},
  };
  for (const auto& c : cases) EXPECT_EQ(f32_to_f16(bits(c.in)), c.out) << c.in;
  const std::uint16_t nan = f32_to_f16(bits(NAN));
  EXPECT_EQ(nan & 0x7c00, 0x7c00);
  EXPECT_NE(nan & 0x03ff, 0);
  // Widening is exact for every half value.
  for (std::uint32_t h = 0; h < 0x10000; ++h) {
    if ((h & 0x7c00) == 0x7c00 && (h & 0x3ff)) continue;  // NaN payloads
    EXPECT_EQ(f32_to_f16(f16_to_f32(static_cast<std::uint16_t>(h))), h);
  }
}

TEST(SpeechConvert, TheHardwarePathGivesTheSoftwareBits) {
  // Every 65,537th bit pattern (all exponents, signs, NaNs) and the values
  // around each half-precision rounding boundary.
  std::vector<std::uint32_t> in;
  for (std::uint64_t b = 0; b <= 0xffffffffu; b += 65537) in.push_back(static_cast<std::uint32_t>(b));
  for (std::uint32_t h = 0; h < 0x7c00; h += 7) {
    const std::uint32_t mid = f16_to_f32(static_cast<std::uint16_t>(h)) + 0x1000;  // halfway to the next half
    for (std::uint32_t d : {0u, 1u, 0xfffu}) {
      in.push_back(mid - d);
      in.push_back(mid + d);
      in.push_back((mid - d) | 0x80000000u);
    }
  }
  std::vector<std::uint16_t> hard(in.size()), soft(in.size());
  f32_to_f16_block(in.data(), hard.data(), in.size());
  f32_to_f16_block_soft(in.data(), soft.data(), in.size());
  size_t differ = 0;
  for (size_t i = 0; i < in.size(); ++i)
    if (hard[i] != soft[i] && ++differ < 5) ADD_FAILURE() << std::hex << in[i] << " " << hard[i] << " " << soft[i];
  EXPECT_EQ(differ, 0u) << (has_hardware_f16() ? "with" : "without") << " conversion instructions";
}

TEST(SpeechConvert, WritesTheHeadThenEachTensorInNameOrder) {
  test::TempDir dir;
  const std::string head = synthetic_head();
  ASSERT_TRUE(check_head(head));
  const std::string f16_weight = u16s({0x3c00, 0x4000, 0x4200, 0x4400, 0x4500, 0x4600});
  const std::vector<Entry> entries = {
      // A [1, 4] F16 vector: one dimension, widened to 32-bit floats.
      {"model.encoder.layer_norm.weight", "F16", {1, 4}, u16s({0x3c00, 0xc000, 0x0001, 0x7bff})},
      // A conv bias: 32-bit, with a dimension of 1 appended, values through half precision.
      {"model.encoder.conv1.bias", "F32", {4}, f32s({1.0f, 0.1f, 65520.0f, -3.0f})},
      // 2-D F16 weights are copied byte for byte; the F32 one is rounded to half precision.
      {"model.decoder.layers.2.fc1.weight", "F32", {2, 3}, f32s({1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f})},
      {"model.decoder.layers.10.fc1.weight", "F16", {2, 3}, f16_weight},
  };
  const std::string out = test::ok(run(safetensors(entries), dir.path(), head));
  auto widened = [](std::initializer_list<std::uint16_t> hs) {
    std::string s;
    for (auto h : hs) {
      const std::uint32_t f = f16_to_f32(h);
      s.append(reinterpret_cast<const char*>(&f), 4);
    }
    return s;
  };
  const std::string expected =
      head +
      // Byte order of the source names: layers.10 before layers.2, decoder before encoder.
      record("decoder.blocks.10.mlp.0.weight", 1, {3, 2}, f16_weight) +
      record("decoder.blocks.2.mlp.0.weight", 1, {3, 2}, f16_weight) +
      record("encoder.conv1.bias", 0, {1, 4}, widened({0x3c00, 0x2e66, 0x7c00, 0xc200})) +
      record("encoder.ln_post.weight", 0, {4}, widened({0x3c00, 0xc000, 0x0001, 0x7bff}));
  EXPECT_EQ(out.size(), expected.size());
  EXPECT_TRUE(out == expected);

  // The output projection is skipped: the same bytes with it.
  auto with_proj = entries;
  with_proj.push_back({"proj_out.weight", "F16", {2, 3}, f16_weight});
  EXPECT_TRUE(test::ok(run(safetensors(with_proj), dir.path(), head)) == expected);
}

TEST(SpeechConvert, RefusesWhatIsNotTheSupportedModel) {
  const std::string head = synthetic_head();
  const std::string two = u16s({1, 2});
  struct Case {
    const char* name;
    std::string checkpoint;
    std::string code;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"BF16", safetensors({{"model.encoder.conv1.weight", "BF16", {2}, two}}), "INVALID", "รูปแบบโมเดลไม่ตรงกับรุ่นที่รองรับ"},
      {"no model. prefix", safetensors({{"encoder.conv1.weight", "F16", {2}, two}}), "INVALID", "รูปแบบโมเดลไม่ตรงกับรุ่นที่รองรับ"},
      {"unknown layer module", safetensors({{"model.decoder.layers.0.lora.weight", "F16", {2}, two}}), "INVALID",
       "รูปแบบโมเดลไม่ตรงกับรุ่นที่รองรับ"},
      {"span one byte short", safetensors({{"model.encoder.conv1.weight", "F16", {2}, two, -1}}), "INVALID",
       "รูปแบบโมเดลไม่ตรงกับรุ่นที่รองรับ"},
      {"end before begin",
       safetensors({{"model.decoder.conv1.weight", "F16", {1}, u16s({1})}, {"model.encoder.conv2.weight", "F16", {0}, "", -1}}),
       "INVALID",
       "รูปแบบโมเดลไม่ตรงกับรุ่นที่รองรับ"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir dir;
    EXPECT_THAT(run(c.checkpoint, dir.path(), head), test::IsErr(c.code, c.text));
  }
  // An 8,388,609-byte header is refused before anything is written.
  test::TempDir dir;
  test::write_file(dir.path() / "in.safetensors", safetensors({}, 8'388'609));
  EXPECT_THAT(convert(dir.path() / "in.safetensors", dir.path() / "out.bin", head),
              test::IsErr("INVALID", "รูปแบบโมเดลไม่ตรงกับรุ่นที่รองรับ"));
  EXPECT_FALSE(fs::exists(dir.path() / "out.bin"));
  // A header that is not JSON, a tensor entry without its offsets.
  std::string broken = safetensors({});
  broken[9] = '#';
  EXPECT_STREQ(run(broken, dir.path(), head).error().code(), "JSON_ERROR");
  const std::string no_offsets = R"({"model.encoder.conv1.weight":{"dtype":"F16","shape":[2]}})";
  std::uint64_t n = no_offsets.size();
  EXPECT_STREQ(run(std::string(reinterpret_cast<const char*>(&n), 8) + no_offsets, dir.path(), head).error().code(),
               "JSON_ERROR");
  // A head block of another shape is refused.
  EXPECT_FALSE(check_head(head.substr(1)));
}

}  // namespace
}  // namespace tovra::speech_convert
