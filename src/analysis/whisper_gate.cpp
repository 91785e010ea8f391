#include "analysis/whisper_gate.hpp"

#include <unistd.h>

#include <charconv>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "log.hpp"
#include "text/utf8.hpp"

namespace tovra::analysis::whisper_gate {
namespace {

constexpr log::Target kLogTarget = "tovra::analysis::whisper_gate";
constexpr uint64_t kGiB = 1'073'741'824;

}  // namespace

unsigned slot_count(uint64_t total_bytes) {
  if (total_bytes < 12 * kGiB) return 1;
  if (total_bytes < 24 * kGiB) return 2;
  return 3;
}

Slot& Slot::operator=(Slot&& other) noexcept {
  if (this != &other) {
    if (gate_) gate_->release();
    gate_ = std::exchange(other.gate_, nullptr);
  }
  return *this;
}

Slot::~Slot() {
  if (gate_) gate_->release();
}

Gate::Gate(std::function<uint64_t()> total_memory, Duration report_every)
    : total_memory_(std::move(total_memory)), report_every_(report_every) {}

unsigned Gate::running() const {
  std::lock_guard lock(running_mu_);
  return running_;
}

void Gate::release() {
  {
    std::lock_guard lock(running_mu_);
    if (running_ > 0) --running_;
  }
  freed_.notify_all();
}

Result<Slot> Gate::acquire(const std::function<bool()>& cancelled, const std::function<void(Duration)>& waiting) {
  const unsigned slots = slot_count(total_memory_ ? total_memory_() : 0);
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock lock(running_mu_);
  if (running_ < slots) {
    ++running_;
    return Slot(this);
  }
  auto asked_to_stop = [&] { return cancelled && cancelled(); };
  Duration next_report = report_every_;
  bool first = true;
  for (;;) {
    if (asked_to_stop()) return fail(AppError::invalid("CANCELED"));
    if (first) {
      log::info(kLogTarget,
                fmt::format("tovra-whisper: waiting for the local transcription already running ({} at a time on "
                            "this machine)",
                            slots));
      first = false;
    }
    while (std::chrono::steady_clock::now() - start < next_report) {
      freed_.wait_for(lock, std::chrono::milliseconds(250));
      if (running_ < slots) {
        ++running_;
        return Slot(this);
      }
      if (asked_to_stop()) return fail(AppError::invalid("CANCELED"));
    }
    lock.unlock();
    if (waiting) waiting(std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now() - start));
    next_report += report_every_;
    lock.lock();
    if (running_ < slots) {
      ++running_;
      return Slot(this);
    }
  }
}

Gate& gate() {
  static Gate the_gate([] { return total_memory(); });
  return the_gate;
}

Result<Slot> acquire(const std::function<bool()>& cancelled, const std::function<void(Duration)>& waiting) {
  return gate().acquire(cancelled, waiting);
}

uint64_t total_memory() {
  static const uint64_t total = [] {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || page_size <= 0) return uint64_t{0};
    const auto n = static_cast<uint64_t>(pages);
    const auto size = static_cast<uint64_t>(page_size);
    return n > UINT64_MAX / size ? UINT64_MAX : n * size;
  }();
  return total;
}

std::optional<uint64_t> parse_mem_available(std::string_view meminfo) {
  constexpr std::string_view kKey = "MemAvailable:";
  while (!meminfo.empty()) {
    const size_t nl = meminfo.find('\n');
    std::string_view line = meminfo.substr(0, nl);
    meminfo = nl == std::string_view::npos ? std::string_view{} : meminfo.substr(nl + 1);
    if (!line.starts_with(kKey)) continue;
    std::string_view rest = text::trim(line.substr(kKey.size()));
    uint64_t value = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), value);
    if (ec != std::errc() || end == rest.data()) return std::nullopt;
    const std::string_view unit = text::trim(rest.substr(static_cast<size_t>(end - rest.data())));
    uint64_t scale = 1;
    if (unit == "kB")
      scale = 1024;
    else if (!unit.empty())
      return std::nullopt;
    if (value > UINT64_MAX / scale) return std::nullopt;
    return value * scale;
  }
  return std::nullopt;
}

std::optional<uint64_t> available_memory() {
  std::ifstream in("/proc/meminfo");
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return parse_mem_available(text.str());
}

std::optional<std::string> short_of_memory() { return short_of_memory(available_memory()); }

std::optional<std::string> short_of_memory(std::optional<uint64_t> available) {
  if (!available || *available >= kNeededBytes) return std::nullopt;
  return fmt::format(
      "not measured: memory · this computer has {:.1f} GB free and the local speech model needs about {:.1f} GB, so "
      "it was not started (it would freeze the machine). Judge this window by its silence ranges, frames and "
      "cachedTranscriptContext; with the user's yes to paid AI it is heard in the cloud instead.",
      static_cast<double>(*available) / 1e9, 4.0);
}

}  // namespace tovra::analysis::whisper_gate
