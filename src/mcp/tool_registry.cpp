#include "mcp/tool_registry.hpp"

#include <algorithm>
#include <mutex>

#include <nlohmann/json.hpp>

namespace tovra::mcp::dispatch {

bool Row::takes(std::string_view name, const Session& session) const {
  bool named = handles ? handles(name) : std::find(names.begin(), names.end(), name) != names.end();
  return named && (!serves || serves(session));
}

void Registry::add_definition(Place place, std::function<json::Value()> build, std::function<bool()> when) {
  entries_.push_back(Entry{place, entries_.size(), std::move(build), std::move(when)});
}

void Registry::add_row(Row row) {
  auto at = std::upper_bound(rows_.begin(), rows_.end(), row.number,
                             [](int number, const Row& r) { return number < r.number; });
  rows_.insert(at, std::move(row));
}

void Registry::add_guard(Guard guard) { guards_.push_back(std::move(guard)); }

json::Value Registry::definitions(Section section) const {
  std::vector<const Entry*> picked;
  for (const auto& e : entries_)
    if (e.place.section == section) picked.push_back(&e);
  std::stable_sort(picked.begin(), picked.end(), [](const Entry* a, const Entry* b) {
    if (a->place.source != b->place.source) return a->place.source < b->place.source;
    if (a->place.index != b->place.index) return a->place.index < b->place.index;
    return a->order < b->order;
  });
  json::Value out = json::Value::array();
  for (const Entry* e : picked)
    if (!e->when || e->when()) out.push_back(e->build());
  return out;
}

const Row* Registry::find(std::string_view name, const Session& session, int first, int last) const {
  for (const auto& row : rows_)
    if (row.number >= first && row.number <= last && row.takes(name, session)) return &row;
  return nullptr;
}

bool Registry::knows(std::string_view name) const {
  return std::any_of(rows_.begin(), rows_.end(), [&](const Row& r) {
    return r.handles ? r.handles(name) : std::find(r.names.begin(), r.names.end(), name) != r.names.end();
  });
}

namespace {

struct Slot {
  std::mutex mu;
  std::shared_ptr<const Registry> registry = std::make_shared<Registry>();
};

Slot& slot() {
  static Slot* s = new Slot();
  return *s;
}

}  // namespace

void install(std::shared_ptr<const Registry> registry) {
  auto& s = slot();
  std::lock_guard lock(s.mu);
  s.registry = registry ? std::move(registry) : std::make_shared<Registry>();
}

std::shared_ptr<const Registry> installed() {
  auto& s = slot();
  std::lock_guard lock(s.mu);
  return s.registry;
}

}  // namespace tovra::mcp::dispatch
