// The project's brand kit: the brand voice (words) and the brand look (colours
// and font), kept in plain text columns of its `projects` row.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "db/sqlite.hpp"
#include "json/codec.hpp"
#include "models/brand_look.hpp"

namespace tovra::db::project {

struct BrandVoice {
  std::string spelling_rule;
  std::string tone;
  std::string banned;
  std::string logo_path;

  bool operator==(const BrandVoice&) const = default;
  // Every key may be left out (empty); keys it does not know are skipped.
  static const json::Schema<BrandVoice>& json_schema();
};

// {"spelling_rule","tone","banned","logo_path"}, in that order, always present.
nlohmann::ordered_json to_json(const BrandVoice& voice);

// Reads the IPC argument text with the strict reader: an object (missing keys
// empty, unknown keys ignored, a repeated key refused) or an array of at most
// four strings. Messages carry the line and column.
Result<BrandVoice> parse_brand_voice(std::string_view json_text);

Result<BrandVoice> get_brand_voice(Connection& conn, const std::string& project_id);
// Trims each field and writes the whole record; raises the project's revision.
Result<void> set_brand_voice(Connection& conn, const std::string& project_id, const BrandVoice& voice);
Result<models::BrandLook> get_brand_look(Connection& conn, const std::string& project_id);
Result<void> set_brand_look(Connection& conn, const std::string& project_id, const models::BrandLook& look);

}  // namespace tovra::db::project
