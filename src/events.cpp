#include "events.hpp"

#include "json/write.hpp"

namespace tovra::events {

Payload project_changed(std::string_view project_id, std::int64_t revision) {
  json::Writer w;
  w.begin_object();
  w.key("projectId");
  w.string(project_id);
  w.key("revision");
  w.integer(revision);
  w.end_object();
  return Payload(w.take());
}

}  // namespace tovra::events
