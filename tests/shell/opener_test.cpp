#include "shell/opener.hpp"

#include <gtest/gtest.h>
#include "../support/result.hpp"

using tovra::test::ok;

namespace tovra::shell {
namespace {

TEST(Opener, OnlyWebAddressesAndAbsolutePathsAreHandedOver) {
  EXPECT_EQ(ok(openable_uri("https://example.com/a?b=1")), "https://example.com/a?b=1");
  EXPECT_EQ(ok(openable_uri("mailto:x@example.com")), "mailto:x@example.com");
  EXPECT_EQ(ok(openable_uri("/home/u/Sale 50% off/ไทย.mp4")),
            "file:///home/u/Sale%2050%25%20off/%E0%B9%84%E0%B8%97%E0%B8%A2.mp4");
  for (const char* refused : {"javascript:alert(1)", "file:///etc/passwd", "smb://host/share", "relative/path",
                              "", "https://example.com/\nx", "-n", "vscode://open"})
    EXPECT_FALSE(openable_uri(refused).has_value()) << refused;
}

}  // namespace
}  // namespace tovra::shell
