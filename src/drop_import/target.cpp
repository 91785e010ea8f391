#include "drop_import/target.hpp"

#include <sys/stat.h>

#include "drop_import/file_text.hpp"
#include "drop_import/fingerprint.hpp"

namespace tovra::drop_import {

Result<std::optional<std::filesystem::path>> target_for(const std::filesystem::path& folder,
                                                        const std::filesystem::path& source) {
  auto name = file_name(source);
  if (!name) return std::optional<std::filesystem::path>();

  struct stat src_st {};
  const bool src_known = ::stat(source.c_str(), &src_st) == 0;
  const auto [stem, ext] = split_stem(name->native());
  const std::string extension = ext ? "." + *ext : std::string();

  // The source's fingerprint is taken at most once, when first needed.
  std::optional<Result<Fingerprint>> src_print;

  for (int n = 1; n <= kMaxNameAttempts; ++n) {
    auto candidate =
        folder / (n == 1 ? name->native() : stem + " (" + std::to_string(n) + ")" + extension);
    if (!something_at(candidate)) return std::optional(candidate);

    struct stat st {};
    if (!src_known || ::stat(candidate.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != src_st.st_size)
      continue;
    if (!src_print) src_print = fingerprint(source);
    if (!*src_print) continue;
    auto print = fingerprint(candidate);
    if (!print || *print != **src_print) continue;
    auto same = same_content(source, candidate);
    if (same && *same) return std::optional<std::filesystem::path>();
  }
  return fail(AppError::other("no free name for " + lossy(*name) + " in " + lossy(folder)));
}

}  // namespace tovra::drop_import
