// The version-text tokenizer.
#include <gtest/gtest.h>

#include "core/VersionString.h"

namespace {

TEST(TokenizeVersionString, SplitsNumbersAndVendorText) {
  struct Case {
    const char* text;
    unsigned int major, minor;
    int build;
    const char* rest;
  };
  const Case cases[] = {
      {"4.5.0 NVIDIA 353.62", 4, 5, 0, "NVIDIA 353.62"},
      {"4.5 (Compatibility Profile) Mesa 22.3.6", 4, 5, -1, "(Compatibility Profile) Mesa 22.3.6"},
      {"2.1 Vendor v1.2 beta", 2, 1, -1, "Vendor v1.2 beta"},
      {"3.3.0", 3, 3, 0, ""},
      {"4.1", 4, 1, -1, ""},
      {"4.6.13521 Compatibility Profile Context 21.9", 4, 6, 13521, "Compatibility Profile Context 21.9"},
      {"", 0, 0, -1, ""},
      {"7", 7, 7, -1, ""},  // without a dot the minor number is read from the start again
      // A piece that does not read fully must not spill into the next number.
      {"4x.5", 4, 5, -1, ""},
      {"4.5a.1 Vendor", 4, 5, 1, "Vendor"},
      {"GL.3.2 Vendor", 0, 3, 2, "Vendor"},
      {"4.5.x Vendor", 4, 5, -1, "Vendor"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    unsigned int major = 99, minor = 99;
    int build = 99;
    std::string rest = "stale";
    Vexa::TokenizeVersionString(c.text, major, minor, build, rest);
    EXPECT_EQ(major, c.major);
    EXPECT_EQ(minor, c.minor);
    EXPECT_EQ(build, c.build);
    EXPECT_EQ(rest, c.rest);
  }
}

}  // namespace
