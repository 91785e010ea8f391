// The maker's credit service. The paid service is not reachable from this
// build yet: the service exists so start-up can hold it, and its calls say so.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "error.hpp"

namespace tovra::credits {

class Credits {
 public:
  static std::shared_ptr<Credits> create(std::string base_url, std::filesystem::path data_dir);

  const std::string& base_url() const { return base_url_; }
  // The cache folder of the credit state: <data>/credits.
  std::filesystem::path cache_dir() const { return data_dir_ / "credits"; }
  Result<nlohmann::json> sync();

 private:
  Credits(std::string base_url, std::filesystem::path data_dir)
      : base_url_(std::move(base_url)), data_dir_(std::move(data_dir)) {}
  std::string base_url_;
  std::filesystem::path data_dir_;
};

using SharedCredits = std::shared_ptr<Credits>;

}  // namespace tovra::credits
