// Debug streams.
#include "norvik/debug_stream.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace norvik::unittest {
namespace {

// Keeps every Write apart, so a test can see where chunks begin and end; a string stream would
// join them.
class Chunks : public OStream {
 public:
  void Write(const std::string& chunk) override { chunks.push_back(chunk); }
  std::vector<std::string> chunks;
};

TEST(DebugStream, FailurePrefixMarksTheStreamAndArrivesAsItsOwnChunk) {
  std::ostringstream target;
  OStreamAccumulator acc(&target);
  acc.WritePrefix(1);
  acc.WriteText("it broke");
  EXPECT_EQ(target.str(), "FAILURE: it broke");
  EXPECT_EQ(acc.failed(), 1);

  Chunks c;
  c.WritePrefix(0);
  c.WriteText("note");
  // 2 is neither of the prefixes used above: it writes no chunk and leaves failed() at 0.
  c.WritePrefix(2);
  EXPECT_EQ(c.chunks, (std::vector<std::string>{"Info: ", "note"}));
  EXPECT_EQ(c.failed(), 0);
}

TEST(DebugStream, UnflushedTextWaitsForTheNextFlush) {
  Chunks c;
  c.stream() << "partial " << 42;
  EXPECT_TRUE(c.chunks.empty());
  c.ApplyManipulator(std::flush);
  EXPECT_EQ(c.chunks, (std::vector<std::string>{"partial 42"}));
  // Null text has to be tolerated; this line passes by not crashing.
  c.WriteText(nullptr);
  OStreamNull null;
  null.WriteText("dropped");
  EXPECT_EQ(null.failed(), 0);
}

}  // namespace
}  // namespace norvik::unittest
