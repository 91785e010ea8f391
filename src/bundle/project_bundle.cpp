#include "bundle/project_bundle.hpp"

namespace tovra::bundle {

const json::Schema<ProjectBundle>& ProjectBundle::json_schema() {
  using B = ProjectBundle;
  using json::field;
  static const json::Schema<B> s(
      "ProjectBundle", json::UnknownKeys::Skip,
      {field<&B::id>("id"), field<&B::name>("name"), field<&B::revision>("revision"), field<&B::proj>("proj"),
       field<&B::concept_pool>("conceptPool"), field<&B::sheet_items>("sheetItems"), field<&B::clips>("clips"),
       field<&B::clip_states>("clipStates"), field<&B::nav>("nav"), field<&B::queue>("queue")});
  return s;
}

Result<ProjectBundle> decode(const json::Value& v) { return json::read_value<ProjectBundle>(v); }

std::expected<SaveBundleArgs, std::string> decode_save_args(std::string_view request_text) {
  auto request = json::parse(request_text);
  if (!request) return std::unexpected(request.error().text());
  return decode_save_args_value(*request);
}

std::expected<SaveBundleArgs, std::string> decode_save_args_value(const json::Value& request) {
  if (!request.is_object()) {
    json::ValueSource src(request);
    return std::unexpected(src.invalid_type("struct SaveBundleArgs").text());
  }
  SaveBundleArgs args;
  auto member = [&](const char* key) -> const json::Value* {
    auto it = request.find(key);
    return it == request.end() ? nullptr : &*it;
  };
  const json::Value* project_id = member("projectId");
  if (!project_id) return std::unexpected("missing field `projectId`");
  auto id = json::from_value<std::string>(*project_id);
  if (!id) return std::unexpected(id.error().text());
  args.project_id = std::move(*id);
  const json::Value* bundle = member("bundle");
  if (!bundle) return std::unexpected("missing field `bundle`");
  auto decoded = json::from_value<ProjectBundle>(*bundle);
  if (!decoded) return std::unexpected(decoded.error().text());
  args.bundle = std::move(*decoded);
  if (const json::Value* base = member("baseRevision")) {
    auto rev = json::from_value<std::optional<std::int64_t>>(*base);
    if (!rev) return std::unexpected(rev.error().text());
    args.base_revision = *rev;
  }
  return args;
}

}  // namespace tovra::bundle
