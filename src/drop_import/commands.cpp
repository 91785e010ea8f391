#include "drop_import/commands.hpp"

#include "ipc/registry.hpp"

namespace tovra::drop_import {

const json::Schema<CopyDroppedArgs>& CopyDroppedArgs::json_schema() {
  static const json::Schema<CopyDroppedArgs> s(
      "CopyDroppedArgs", json::UnknownKeys::Skip,
      {json::field<&CopyDroppedArgs::paths>("paths", json::Need::Required),
       json::field<&CopyDroppedArgs::project_id>("projectId"),
       json::field<&CopyDroppedArgs::date>("date", json::Need::Required)});
  return s;
}

void register_commands(ipc::Registry& registry, FootageFolderLookup lookup, events::SharedSink events) {
  registry.add<CopyDroppedArgs>("copy_dropped_files", ipc::Lane::Async,
                                [lookup = std::move(lookup), events](ipc::Context&, const CopyDroppedArgs& args) {
                                  return copy_dropped_files(args, lookup, *events);
                                });
}

}  // namespace tovra::drop_import
