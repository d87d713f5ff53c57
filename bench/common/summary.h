// One row of the summary table that scripts/bench prints after all benchmarks: each program prints
// its headline figures as "summary|figure|product|peer|ratio|goal" lines, which the script gathers.
#pragma once

#include <cstdio>
#include <string>

namespace bench {

// |product| and |peer| are the measured values with their unit; |ratio| is product / peer; |goal|
// the ratio the figure aims at ("<= 1.25").
inline void SummaryRow(const std::string& figure, const std::string& product, const std::string& peer,
                       double ratio, const std::string& goal) {
  std::printf("summary|%s|%s|%s|%.2f|%s\n", figure.c_str(), product.c_str(), peer.c_str(), ratio,
              goal.c_str());
  std::fflush(stdout);
}

// A time as text in the unit that suits it: "812 ns", "3.41 us", "6.10 ms".
inline std::string Duration(double seconds) {
  char text[32];
  if (seconds < 1e-6)
    std::snprintf(text, sizeof text, "%.1f ns", seconds * 1e9);
  else if (seconds < 1e-3)
    std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
  else
    std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
  return text;
}

}  // namespace bench
