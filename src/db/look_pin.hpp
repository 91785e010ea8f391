// Look-pack and transition picks ("pins") of a project and its clips, and a
// clip's setup with the project's defaults filled in. A pick is advice to the
// AI, never a refusal. Pin writes leave every revision counter alone.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "db/sqlite.hpp"

namespace tovra::db::project {

using Transitions = std::vector<std::string>;

struct LookPin {
  std::optional<std::string> pack;
  std::optional<Transitions> transitions;
  std::optional<std::string> own_pack;
  std::optional<Transitions> own_transitions;
  std::optional<std::string> project_pack;
  std::optional<Transitions> project_transitions;

  bool operator==(const LookPin&) const = default;
};

// Keys in field order, every key present, null where absent.
nlohmann::ordered_json to_json(const LookPin& pin);

// What a write does with one value: keep it, or set it (an absent value stores NULL).
template <class T>
struct PinWrite {
  bool set = false;
  std::optional<T> value;

  static PinWrite keep() { return {}; }
  static PinWrite set_to(std::optional<T> v) { return {true, std::move(v)}; }
};

struct ClipSetup {
  std::string aspect_ratio;
  std::string audio_source;
  std::optional<std::string> aspect_ratio_override;
  std::optional<std::string> audio_source_override;
  std::optional<std::string> look_pack;
  std::optional<Transitions> transitions;

  bool operator==(const ClipSetup&) const = default;
};

// Pure normalisers; every user or agent value passes through them before a write.
Result<std::optional<std::string>> normalize_look_pack(const std::optional<std::string>& input);
Result<Transitions> normalize_transitions(const Transitions& input);
std::optional<std::string> pin_text(const std::optional<std::string>& text);
// A stored transitions text as a list: a JSON array of strings, else absent.
std::optional<Transitions> decode_transitions(const std::optional<std::string>& stored);
// The compact JSON array stored for a list.
std::string encode_transitions(const Transitions& list);

Result<LookPin> project_look_pin(Connection& conn, const std::string& project_id);
Result<LookPin> effective_look_pin(Connection& conn, const std::string& clip_id);
// Without a clip id, started clips that follow the project keep their previous
// effective value. Answers the clips whose effective pin changed, in order.
Result<std::vector<std::string>> write_look_pin(Connection& conn, const std::string& project_id,
                                                const std::optional<std::string>& clip_id,
                                                const PinWrite<std::string>& pack,
                                                const PinWrite<Transitions>& transitions);
Result<void> copy_look_pin(Connection& conn, const std::string& source_clip_id, const std::string& target_clip_id);
Result<ClipSetup> effective_clip_setup(Connection& conn, const std::string& clip_id);

}  // namespace tovra::db::project
