// Comparing a tracer's output with an expected trace whose varying values are placeholders.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace Vexa::OGL::testing {

// Lines of an expected trace may hold placeholders for what varies between runs and drivers:
// {addr} an address, {name} a name or location handed out by the driver, {line} a source line
// of the library, which moves with every edit.
inline std::regex GoldenLinePattern(const std::string& expected) {
  static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
  std::string pattern;
  std::size_t at = 0;
  while (at < expected.size()) {
    const std::size_t open = expected.find('{', at);
    const std::size_t end = open == std::string::npos ? expected.size() : open;
    pattern += std::regex_replace(expected.substr(at, end - at), special, R"(\$&)");
    if (open == std::string::npos) break;
    const std::size_t close = expected.find('}', open);
    const std::string hole = expected.substr(open + 1, close - open - 1);
    if (hole == "addr") {
      pattern += "(0x[0-9a-f]+|0|\\(nil\\))";
    } else if (hole == "name") {
      pattern += "-?[0-9]+";
    } else if (hole == "line") {
      pattern += "[1-9][0-9]*";
    } else {
      ADD_FAILURE() << "unknown placeholder {" << hole << "}";
    }
    at = close + 1;
  }
  return std::regex(pattern);
}

// The lines that are neither empty nor comments (#).
inline std::vector<std::string> GoldenLines(std::istream& in) {
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line[0] != '#') out.push_back(line);
  }
  return out;
}

// Expects the trace to match the golden file of VX_TRACER_GOLDEN_DIR line by line.
inline void ExpectGolden(const std::string& trace, const std::string& goldenFile) {
  std::ifstream golden(std::string(VX_TRACER_GOLDEN_DIR) + "/" + goldenFile);
  ASSERT_TRUE(golden) << goldenFile;
  std::istringstream actualStream(trace);
  const std::vector<std::string> expected = GoldenLines(golden);
  const std::vector<std::string> actual = GoldenLines(actualStream);
  for (std::size_t i = 0; i < expected.size() && i < actual.size(); ++i) {
    EXPECT_TRUE(std::regex_match(actual[i], GoldenLinePattern(expected[i])))
        << "line " << i + 1 << "\n  expected: " << expected[i] << "\n  actual:   " << actual[i];
  }
  EXPECT_EQ(actual.size(), expected.size()) << trace;
}

}  // namespace Vexa::OGL::testing
