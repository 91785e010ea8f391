// Matching a call's refusal: the plain text the page receives as a JSON string
// (a name not taken, an argument that cannot be read), exactly.
#pragma once

#include <gmock/gmock.h>

#include <string>

#include "ipc/registry.hpp"

namespace tovra::test {

MATCHER_P(IsRefusal, text, "is the refusal \"" + std::string(text) + "\"") {
  if (arg) {
    *result_listener << "which holds the value " << *arg;
    return false;
  }
  if (!arg.error().is_refusal()) {
    *result_listener << "which is the command's error " << arg.error().code() << " \"" << arg.error().display()
                     << "\"";
    return false;
  }
  *result_listener << "which is the refusal \"" << arg.error().refusal_text() << "\"";
  return arg.error().refusal_text() == std::string(text);
}

}  // namespace tovra::test
