// Turns a Whisper large-v3 checkpoint in safetensors form (the Hugging Face
// naming) into the whisper.cpp model file the local whisper program loads,
// streaming, so a 3 GB model is never held in memory. The same input always
// gives the same bytes: the result is checked against a known digest.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"

namespace tovra::speech_convert {

// The fixed start of every output: magic, hyper-parameters, mel filters and
// the tokenizer vocabulary.
inline constexpr std::size_t kHeadBytes = 611'057;
inline constexpr std::uint64_t kVocabTokenBytes = 307'057;
inline constexpr std::uint64_t kMaxHeaderBytes = 8'388'608;

// The error for a checkpoint of another model.
AppError bad();
// "model.decoder.layers.3.encoder_attn.q_proj.weight" → "decoder.blocks.3.cross_attn.query.weight".
Result<std::string> rename(std::string_view name);

// Checks that `block` has the fixed start's shape: its size, magic and a
// vocabulary of 50,257 entries holding 307,057 token bytes, the last one empty.
Result<void> check_head(std::string_view block);
// The fixed start as shipped in the resources (`speech/whisper-head.bin`), checked.
Result<std::string> load_head(const std::filesystem::path& file);

// Converts `source` into `destination` (created or truncated; left incomplete
// after a failure for the caller to discard), starting with `head`.
Result<void> convert(const std::filesystem::path& source, const std::filesystem::path& destination,
                     std::string_view head);

// Half precision, round to nearest with ties to even; overflow → infinity, NaN stays NaN.
std::uint16_t f32_to_f16(std::uint32_t bits);
// Exact widening of a half-precision value.
std::uint32_t f16_to_f32(std::uint16_t bits);

}  // namespace tovra::speech_convert
