// The drop import's IPC command.
#pragma once

#include "drop_import/command.hpp"

namespace tovra::ipc {
class Registry;
}

namespace tovra::drop_import {

// `copy_dropped_files` (asynchronous: the copy lasts as long as the files
// take), with its progress sent to `events`.
void register_commands(ipc::Registry& registry, FootageFolderLookup lookup, events::SharedSink events);

}  // namespace tovra::drop_import
