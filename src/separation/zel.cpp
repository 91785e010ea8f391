#include "separation/zel.hpp"

namespace tovra::separation::zel {

Result<void> convert_ckpt(const std::filesystem::path&, const std::filesystem::path&, int) {
  return fail(AppError::other("MODEL_CONVERSION_FAILED: separation is not available yet"));
}

}  // namespace tovra::separation::zel
