#include "analysis/atomic.hpp"

#include <fmt/format.h>

#include "durable_file.hpp"

namespace tovra::analysis {

Result<void> atomic_bytes(const std::filesystem::path& dest, std::string_view bytes) {
  auto written = durable_file::write(dest, bytes);
  if (written) return {};
  const AppError& cause = written.error();
  const std::string context = fmt::format("save analysis checkpoint {}", dest.string());
  // Keep the operating-system error, so callers can still tell its kind.
  if (cause.kind() == AppError::Kind::Io && cause.io_code() && cause.text() == cause.io_code().message()) {
    return fail(AppError::io(cause.io_code(), context));
  }
  if (cause.kind() == AppError::Kind::Io) return fail(AppError::io_text(fmt::format("{}: {}", context, cause.text())));
  return fail(cause);
}

}  // namespace tovra::analysis
