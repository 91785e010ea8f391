// The speech model files the program does not ship: what they are (built-in
// manifests), where they live (the `speech-models` folder), how a file is
// known to be exactly the expected one (size, SHA-256, a marker that
// remembers a good digest), and the status the user interface shows.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "json/codec.hpp"

namespace tovra::speech_setup {

struct Model {
  std::string name;
  std::uint64_t bytes = 0;
  std::string sha256;
  // Empty for installed forms, which are made on the machine.
  std::string url;

  static const json::Schema<Model>& json_schema();
  bool operator==(const Model&) const = default;
};

// The models a run knows: the downloaded ones in download order, and the
// installed forms of the two that are converted. Built in; tests pass their own.
struct Manifest {
  std::vector<Model> models;
  Model installed_model;      // the whisper model, made from the first download
  Model installed_dub_model;  // the separator model, made from the checkpoint

  static Manifest builtin();
  // The installed form of a downloaded model (itself unless it is converted).
  const Model& installed(const Model& m) const;
  std::uint64_t total() const;
  // The separator checkpoint, when the manifest has one.
  std::optional<Model> dub() const;
};

inline constexpr std::string_view kWhisperSource = "thonburian.safetensors";
inline constexpr std::string_view kVadModel = "ggml-silero-v5.1.2.bin";
inline constexpr std::string_view kDubSource = "MelBandRoformer.ckpt";
inline constexpr std::string_view kInstalledWhisper = "thonburian-large-v3-f16.bin";
inline constexpr std::string_view kInstalledDub = "zel-q8_0.gguf";

// The built-in documents as they ship (pretty JSON).
std::string_view manifest_document();
std::string_view installed_model_document();
std::string_view installed_dub_model_document();

bool is_dub(const Model& m);
bool needs_conversion(const Manifest& manifest, const Model& m);

// Beside the file: "<name>.<first 16 of sha256>.verified" ("model" for a name
// that is missing or not UTF-8).
std::filesystem::path marker(const std::filesystem::path& file, std::string_view sha256);
// "<size>:<mtime seconds>.<9-digit nanoseconds>"; nothing for an unreadable or pre-epoch time.
std::optional<std::string> stamp(const std::filesystem::path& file);

// Exactly the expected size, then the marker or a full digest. With
// `keep_markers` a good digest writes the marker and a bad one removes it.
bool valid_with_cache(const std::filesystem::path& file, const Model& model, bool keep_markers);

struct Status {
  bool ready = false;
  bool local_ready = false;
  bool vad_ready = false;
  bool dub_ready = false;
  bool cloud = false;
  bool downloading = false;
  bool preparing = false;
  std::uint64_t downloaded = 0;
  std::uint64_t total = 0;
  std::optional<std::string> error;

  static const json::Schema<Status>& json_schema();
  bool operator==(const Status&) const = default;
  void recompute_ready() { ready = local_ready && vad_ready; }
  // The ready flag a downloaded model sets.
  void set_ready_for(const Model& m, bool value);
};

// The status of a folder's files (markers kept). Never fails: missing files
// are not ready and count 0 bytes.
Status status_in(const std::filesystem::path& folder, const Manifest& manifest);

}  // namespace tovra::speech_setup
