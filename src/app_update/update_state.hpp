// Where the update step stands: the record the front-end reads with
// `app_update_state` and receives with every "app-update://state" event.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "events.hpp"

namespace tovra::app_update {

enum class Phase { Idle, Checking, Downloading, Installing, Restarting, Error };

std::string_view phase_name(Phase phase);

struct UpdateState {
  Phase phase = Phase::Idle;
  std::string current_version;
  std::optional<std::string> latest_version;
  uint64_t downloaded = 0;
  std::optional<uint64_t> total;
  std::optional<std::string> error;
  std::optional<std::string> hint;

  // Exactly seven camelCase keys in declaration order; absent values are null.
  nlohmann::ordered_json to_json() const;
  // The same object as compact text: the "app-update://state" payload.
  std::string to_compact() const;

  bool operator==(const UpdateState&) const = default;
};

// The state of a fresh updater for the running version.
UpdateState initial_state(std::string current_version);


}  // namespace tovra::app_update
