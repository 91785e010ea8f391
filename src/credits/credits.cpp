#include "credits/credits.hpp"

#include <nlohmann/json.hpp>

#include "log.hpp"

namespace tovra::credits {

std::shared_ptr<Credits> Credits::create(std::string base_url, std::filesystem::path data_dir) {
  return std::shared_ptr<Credits>(new Credits(std::move(base_url), std::move(data_dir)));
}

Result<nlohmann::json> Credits::sync() {
  log::warn_once("tovra::credits", "credit sync is not available yet");
  return fail(AppError::other("CREDITS_UNAVAILABLE · credit sync is not available yet"));
}

}  // namespace tovra::credits
