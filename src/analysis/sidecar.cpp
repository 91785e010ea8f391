#include "analysis/sidecar.hpp"

#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "log.hpp"

namespace tovra::analysis {
namespace {

constexpr log::Target kLogTarget = "tovra::analysis";
constexpr std::string_view kCpuRefused = "ตัวถอดเสียงไม่รองรับ CPU เครื่องนี้";

Result<std::filesystem::path> helper_dir(const SidecarSetup& setup) {
  if (setup.dir) return *setup.dir;
  std::error_code ec;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !exe.has_parent_path()) return fail(AppError::invalid("exe"));
  return exe.parent_path();
}

AppError missing(std::string_view name) {
  return AppError::invalid(fmt::format("ไม่พบตัวถอดเสียงที่มากับแอป กรุณาติดตั้ง Tovra ใหม่ ({})", name));
}

}  // namespace

CpuFeatures CpuFeatures::detect() {
  __builtin_cpu_init();
  CpuFeatures f;
  f.avx = __builtin_cpu_supports("avx");
  f.avx2 = __builtin_cpu_supports("avx2");
  f.fma = __builtin_cpu_supports("fma");
  f.bmi2 = __builtin_cpu_supports("bmi2");
  f.f16c = __builtin_cpu_supports("f16c");
  return f;
}

SidecarVariant variant_for(const CpuFeatures& f) {
  return f.avx && f.avx2 && f.fma && f.bmi2 && f.f16c ? SidecarVariant::Main : SidecarVariant::Baseline;
}

SidecarVariant sidecar_variant() {
  static const SidecarVariant variant = [] {
    const CpuFeatures f = CpuFeatures::detect();
    const SidecarVariant v = variant_for(f);
    log::info(kLogTarget, fmt::format("sidecar cpu: variant={} avx={} avx2={} fma={} bmi2={} f16c={}",
                                      v == SidecarVariant::Main ? "main" : "baseline", int{f.avx}, int{f.avx2},
                                      int{f.fma}, int{f.bmi2}, int{f.f16c}));
    return v;
  }();
  return variant;
}

Result<std::filesystem::path> sidecar(std::string_view name, const SidecarSetup& setup) {
  auto dir = helper_dir(setup);
  if (!dir) return fail(missing(name));
  std::filesystem::path path = *dir / std::string(name);
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return fail(missing(name));
  return path;
}

Result<std::filesystem::path> sidecar_for(std::string_view name, bool baseline, const SidecarSetup& setup) {
  if (baseline) return sidecar(fmt::format("{}-baseline", name), setup);
  return sidecar(name, setup);
}

Result<std::pair<std::filesystem::path, std::optional<std::filesystem::path>>> cpu_sidecar_paths(
    std::string_view name, const SidecarSetup& setup) {
  const SidecarVariant variant = setup.variant ? *setup.variant : sidecar_variant();
  if (variant == SidecarVariant::Baseline) {
    std::filesystem::path first = TRY(sidecar_for(name, true, setup));
    return std::pair{std::move(first), std::optional<std::filesystem::path>{}};
  }
  std::filesystem::path first = TRY(sidecar_for(name, false, setup));
  std::optional<std::filesystem::path> fallback;
  if (auto b = sidecar_for(name, true, setup)) fallback = *b;
  return std::pair{std::move(first), std::move(fallback)};
}

Result<std::string> run_with_cpu_fallback(const std::filesystem::path& first,
                                          const std::optional<std::filesystem::path>& fallback,
                                          const std::function<Result<std::string>(const std::filesystem::path&)>& run) {
  Result<std::string> result = run(first);
  if (result || !fallback) return result;
  const std::string text = result.error().display();
  if (text.find(kCpuRefused) == std::string::npos) return result;
  log::warn(kLogTarget, fmt::format("sidecar {} hit an illegal instruction; retrying once with {}: {}",
                                    first.string(), fallback->string(), text));
  return run(*fallback);
}

Result<std::string> run_sidecar(const Configure& configure, const std::filesystem::path& folder,
                                const CancelHook& cancel, const SidecarSetup& setup) {
  auto [first, fallback] = TRY(cpu_sidecar_paths("tovra-vad", setup));
  const ProcessWatch watch = setup.watch ? *setup.watch : ProcessWatch::production();
  return run_with_cpu_fallback(first, fallback, [&](const std::filesystem::path& program) {
    process::Command command(program);
    if (configure) configure(command);
    return run_process(std::move(command), folder, cancel, kTailLimit, watch);
  });
}

bool is_speech_stall(const AppError& error) {
  if (error.kind() != AppError::Kind::Invalid) return false;
  const std::string& t = error.text();
  return t.starts_with("SIDECAR_STALLED") || t.starts_with("อ่านไฟล์ไม่สำเร็จ: ถอดเสียงในเครื่องค้างที่ไฟล์ ");
}

bool stuck(std::string_view t) {
  if (t.starts_with("SIDECAR_STALLED") || t.starts_with("LIVENESS_STALLED")) return true;
  if (t == "อ่านไฟล์นานเกินไป ลองใหม่อีกครั้ง") return true;
  return t.find('\n') == std::string_view::npos && t.find(": over the time limit of ") != std::string_view::npos &&
         t.ends_with(" seconds");
}

}  // namespace tovra::analysis
