#include "mcp/skills/library.hpp"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/source.hpp"
#include "json/write.hpp"
#include "mcp/skills/rules.hpp"
#include "text/utf8.hpp"

namespace tovra::mcp::skills {
namespace fs = std::filesystem;
namespace {

using Outcome = std::expected<json::Value, std::string>;

json::Value success(json::Value value) {
  json::Value content = json::Value::array();
  content.push_back({{"text", json::compact(value)}, {"type", "text"}});
  return {{"content", std::move(content)}, {"structuredContent", std::move(value)}};
}

json::Value failure(std::string_view message) {
  json::Value content = json::Value::array();
  content.push_back({{"text", std::string(message)}, {"type", "text"}});
  return {{"content", std::move(content)}, {"isError", true}};
}

// Members of arguments that are not an object read as absent.
const json::Value* member(const json::Value& args, std::string_view key) {
  if (!args.is_object()) return nullptr;
  auto it = args.find(key);
  return it == args.end() ? nullptr : &*it;
}

// Only the boolean true asks: the string "true" does not.
bool flag(const json::Value& args, std::string_view key) {
  const json::Value* v = member(args, key);
  return v && v->is_boolean() && v->get<bool>();
}

json::Value manifest_member(const json::Value& manifest, std::string_view key) {
  const json::Value* v = member(manifest, key);
  return v ? *v : json::Value(nullptr);
}

std::string os_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// The whole file, or the operating system's error text.
std::expected<std::string, std::string> read_whole(const fs::path& path) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(os_text(errno ? errno : ENOENT));
  std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::unexpected(os_text(errno ? errno : EIO));
  return data;
}

// The components of a "/"-separated path as the file system reads them: empty
// components (doubled "/") and inner "." fall away.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") out.push_back(part);
    start = end + 1;
  }
  return out;
}

// The keys of the manifest's "files", in sorted order (none when it is not an
// object).
std::vector<std::string> file_keys(const json::Value& manifest) {
  std::vector<std::string> keys;
  if (const json::Value* files = member(manifest, "files"); files && files->is_object())
    for (auto it = files->begin(); it != files->end(); ++it) keys.push_back(it.key());
  std::sort(keys.begin(), keys.end());
  return keys;
}

bool ends_with_components(const std::vector<std::string_view>& path, const std::vector<std::string_view>& tail) {
  if (tail.size() > path.size()) return false;
  return std::equal(tail.begin(), tail.end(), path.end() - static_cast<std::ptrdiff_t>(tail.size()));
}

// A relative path of ordinary components only.
bool plain_relative(std::string_view path) {
  if (path.empty() || path.find('\\') != std::string_view::npos || path.find(':') != std::string_view::npos)
    return false;
  if (path.front() == '/') return false;
  if (path == "." || path.starts_with("./")) return false;
  for (std::string_view part : components(path))
    if (part == "..") return false;
  return true;
}

bool inside(const fs::path& file, const fs::path& folder) {
  auto f = file.begin();
  for (auto d = folder.begin(); d != folder.end(); ++d, ++f) {
    if (d->empty()) continue;  // a trailing separator
    if (f == file.end() || *f != *d) return false;
  }
  return true;
}

std::vector<std::string_view> parent_of(std::string_view path) {
  auto parts = components(path);
  if (!parts.empty()) parts.pop_back();
  return parts;
}

Outcome list_tool(const json::Value& manifest, const json::Value& args, Caller caller) {
  json::Value out = json::Value::object();
  out["version"] = manifest_member(manifest, "version");
  out["skills"] = manifest_member(manifest, "skills");
  out["sources"] = manifest_member(manifest, "sources");
  if (caller == Caller::External) out["skillReading"] = external_skill_reading();
  if (flag(args, "include_instructions")) {
    out["instructions"] = caller == Caller::InApp && flag(args, "in_app_prompt") ? in_app_rules() : full_instructions();
  } else {
    json::Value sections = json::Value::array();
    for (const RuleSection& section : rule_sections()) sections.push_back(rules_index(section));
    json::Value read_first = json::Value::array();
    for (std::string_view id : READ_FIRST) read_first.push_back(std::string(id));
    out["rules"] = {
        {"how",
         "Tovra's rules, by section. Before the first video step read every readFirst section: read_tovra_skill "
         "path rules/<id> (several: rules/<id>,<id>); read the others when you reach that step. "
         "include_instructions=true returns every section at once."},
        {"fixedPoints", fixed_points()},
        {"readFirst", std::move(read_first)},
        {"sections", std::move(sections)},
    };
  }
  out["instructionDigest"] = instruction_digest();
  return out;
}

Outcome read_rules(std::string_view path) {
  const std::string_view rest = path.substr(6);
  const auto sections = rule_sections();
  std::vector<std::string> collected;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find(',', start);
    if (end == std::string_view::npos) end = rest.size();
    const std::string_view piece = text::trim(rest.substr(start, end - start));
    start = end + 1;
    if (piece.empty()) continue;
    auto found = std::find_if(sections.begin(), sections.end(), [&](const RuleSection& s) { return s.id == piece; });
    if (found == sections.end()) {
      std::string message = "No rule section ";
      json::append_quoted(message, piece);
      message += ". Sections: ";
      for (size_t i = 0; i < sections.size(); ++i) message += (i ? ", " : "") + sections[i].id;
      return std::unexpected(message);
    }
    collected.emplace_back(text::trim(found->text));
  }
  if (collected.empty()) return std::unexpected("Name a rule section: rules/<id> (list_tovra_skills lists them)");
  std::string joined;
  for (const std::string& t : collected) joined += (joined.empty() ? "" : "\n\n") + t;
  return json::Value{{"instructionDigest", instruction_digest()}, {"path", std::string(path)}, {"text", joined}};
}

// The manifest key a requested path names, or the not-in-manifest message.
std::expected<std::string, std::string> resolve_key(std::string_view path, const std::vector<std::string>& keys) {
  if (std::binary_search(keys.begin(), keys.end(), path)) return std::string(path);
  std::vector<const std::string*> matches;
  for (const std::string& key : keys) {
    const bool path_longer = path.size() > key.size() && path.ends_with(key) && path[path.size() - key.size() - 1] == '/';
    const bool key_longer = key.size() > path.size() && key.ends_with(path) && key[key.size() - path.size() - 1] == '/';
    if (path_longer || key_longer) matches.push_back(&key);
  }
  if (matches.size() == 1) return *matches.front();

  auto wanted = components(path);
  if (wanted.size() > 2) wanted.erase(wanted.begin(), wanted.end() - 2);
  std::vector<std::string> suggestions;
  if (!wanted.empty())
    for (const std::string& key : keys) {
      if (suggestions.size() == 3) break;
      if (ends_with_components(components(key), wanted)) suggestions.push_back(key);
    }
  if (suggestions.empty())
    return std::unexpected("File is not in the bundled manifest; list_tovra_skills shows the paths");
  std::string message = "File is not in the bundled manifest. Did you mean: ";
  for (size_t i = 0; i < suggestions.size(); ++i) message += (i ? ", " : "") + suggestions[i];
  return std::unexpected(message);
}

Outcome read_file(const fs::path& root, const json::Value& manifest, std::string_view requested,
                  const json::Value& args) {
  const auto keys = file_keys(manifest);
  auto resolved = resolve_key(requested, keys);
  if (!resolved) return std::unexpected(resolved.error());
  const std::string& key = *resolved;
  if (!plain_relative(key)) return std::unexpected("Use a relative bundled file path without traversal");

  std::error_code ec;
  const fs::path folder = fs::canonical(root, ec);
  if (ec) return std::unexpected(ec.message());
  fs::path relative;
  for (std::string_view part : components(key)) relative /= fs::path(std::string(part));
  const fs::path file = fs::canonical(folder / relative, ec);
  if (ec) return std::unexpected(ec.message());
  if (!inside(file, folder) || !fs::is_regular_file(file, ec)) return std::unexpected("Not a bundled file");
  const auto size = fs::file_size(file, ec);
  if (ec) return std::unexpected(ec.message());
  if (size > kMaxFileBytes)
    return std::unexpected("File too large for text delivery; use its bundled path from a local agent");
  auto data = read_whole(file);
  if (!data || !text::is_valid_utf8(*data)) return std::unexpected("Not a UTF-8 text file");

  const auto parent = parent_of(key);
  json::Value siblings = json::Value::array();
  for (const std::string& other : keys)
    if (parent_of(other) == parent) siblings.push_back(other);

  json::Value out = {
      {"absolutePath", file.string()},
      {"instructionDigest", instruction_digest()},
      {"instructionVersion", manifest_member(manifest, "version")},
      {"path", key},
      {"siblingFiles", std::move(siblings)},
      {"text", std::move(*data)},
  };
  if (key != requested) out["resolvedFrom"] = std::string(requested);
  if (flag(args, "include_instructions")) out["integrationInstructions"] = full_instructions();
  return out;
}

Outcome run(const Root& root, std::string_view name, const json::Value& args, Caller caller) {
  if (!root) return std::unexpected(root.error());
  auto text = read_whole(*root / "manifest.json");
  if (!text) return std::unexpected(text.error());
  auto manifest = json::parse(*text);
  if (!manifest) return std::unexpected(manifest.error().text());

  if (name == "list_tovra_skills") return list_tool(*manifest, args, caller);

  const json::Value* path = member(args, "path");
  if (!path || !path->is_string()) return std::unexpected("path is required");
  const std::string& requested = path->get_ref<const std::string&>();
  if (requested.size() >= 6 && requested.starts_with("rules/")) return read_rules(requested);
  return read_file(*root, *manifest, requested, args);
}

}  // namespace

json::Value definitions() {
  json::Value list = json::Value::array();
  list.push_back({
      {"name", "list_tovra_skills"},
      {"description",
       "List bundled skills and index Tovra's rules by section (fixedPoints, readFirst, sections). Call once at "
       "the start, then read the readFirst sections with read_tovra_skill rules/<id>. include_instructions=true "
       "returns every rule at once; instructionDigest identifies the current text."},
      {"inputSchema",
       {{"type", "object"},
        {"properties", {{"include_instructions", {{"type", "boolean"}, {"default", false}}}}}}},
  });
  list.push_back({
      {"name", "read_tovra_skill"},
      {"description",
       "Read a bundled skill, reference or script by its exact relative path from list_tovra_skills (relative "
       "references resolve against the current file), or rule sections with rules/<id>[,<id>]. Returns sibling "
       "files and app-owned absolute path. include_instructions=true adds every rule."},
      {"inputSchema",
       {{"type", "object"},
        {"properties",
         {{"path", {{"type", "string"}}}, {"include_instructions", {{"type", "boolean"}, {"default", false}}}}},
        {"required", json::Value::array({"path"})}}},
  });
  return list;
}

json::Value call_in(const Root& root, std::string_view name, const json::Value& args, Caller caller) {
  auto outcome = run(root, name, args, caller);
  return outcome ? success(std::move(*outcome)) : failure(outcome.error());
}

}  // namespace tovra::mcp::skills
