#include "covers/covers.hpp"

namespace tovra::covers {

models::CoverInfo read(const std::filesystem::path&) { return {}; }

void ensure_in_background(const std::filesystem::path&) {}

}  // namespace tovra::covers
