// Where this build's source tree is, for the resources and page a program run
// from the build tree finds beside its sources. Defined in one generated file,
// so no other object depends on the checkout's location.
#pragma once

namespace tovra::build {
const char* source_dir();
}  // namespace tovra::build
