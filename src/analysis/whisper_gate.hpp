// How many local transcriptions run at once: the local speech model takes
// several gigabytes and most of the processor, so the number of slots follows
// the machine's total memory, across all projects and features. Also the
// free-memory check asked before a short window is transcribed locally.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "process/watchdog.hpp"

namespace tovra::analysis::whisper_gate {

using Duration = liveness::Duration;

// Free memory below this (decimal bytes) is short for the local model.
inline constexpr uint64_t kNeededBytes = 4'000'000'000;

// 1 slot below 12 GiB (also for 0, memory unreadable), 2 below 24 GiB, else 3.
unsigned slot_count(uint64_t total_bytes);

class Gate;

// One slot in use; dropping it gives the slot back. Moves, never copies.
class Slot {
 public:
  Slot(Slot&& other) noexcept : gate_(std::exchange(other.gate_, nullptr)) {}
  Slot& operator=(Slot&& other) noexcept;
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;
  ~Slot();

 private:
  friend class Gate;
  explicit Slot(Gate* gate) : gate_(gate) {}
  Gate* gate_;
};

class Gate {
 public:
  // `total_memory` is asked at each acquire (the process gate's answer is
  // measured once). `report_every` spaces the waiting reports.
  explicit Gate(std::function<uint64_t()> total_memory, Duration report_every = std::chrono::seconds(60));

  // A slot at once when one is free (without asking `cancelled`); otherwise
  // waits, asking `cancelled` at least every 250 ms and telling `waiting` how
  // long it has waited at every report time. "CANCELED" when told to stop.
  Result<Slot> acquire(const std::function<bool()>& cancelled, const std::function<void(Duration)>& waiting);

  unsigned running() const;

 private:
  friend class Slot;
  void release();
  std::function<uint64_t()> total_memory_;
  Duration report_every_;
  mutable std::mutex running_mu_;
  std::condition_variable freed_;
  unsigned running_ = 0;
};

// The one gate of the process.
Gate& gate();
Result<Slot> acquire(const std::function<bool()>& cancelled, const std::function<void(Duration)>& waiting);

// The machine's total physical memory in bytes, measured once; 0 when unreadable.
uint64_t total_memory();
// Memory the system could hand out now ("MemAvailable"), or none.
std::optional<uint64_t> available_memory();
// Reads "MemAvailable:  N kB" from the text of /proc/meminfo.
std::optional<uint64_t> parse_mem_available(std::string_view meminfo);

// None when the local model may start; else the message why it was not.
std::optional<std::string> short_of_memory();
std::optional<std::string> short_of_memory(std::optional<uint64_t> available);

}  // namespace tovra::analysis::whisper_gate
