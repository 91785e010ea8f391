// The build tree (where `tovra` and the test programs are) and the test
// fixtures, defined in one generated file so no test object depends on the
// checkout's location.
#pragma once

namespace tovra::test {
const char* binary_dir();
const char* fixtures_dir();
const char* source_dir();
}  // namespace tovra::test
