// The process-wide settings object and the failure path of the engine's checks.
#include "engine/common.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/check.h"

namespace caffe {

// Seeds the shared generator from the system's random device, hands out the one settings instance,
// writes log lines to stderr and turns failed checks into exceptions. Reseeding and drawing both
// go through WithRng, so they take turns under one lock.
Caffe::Caffe() : rng_(std::random_device{}()) {}

Caffe& Caffe::Get() {
  static Caffe instance;  // thread-safe first construction
  return instance;
}

void Caffe::set_random_seed(std::uint32_t seed) {
  WithRng([seed](std::mt19937& rng) { rng.seed(seed); });
}

std::uint32_t Caffe::rng_rand() {
  std::uint32_t value = 0;
  WithRng([&value](std::mt19937& rng) { value = static_cast<std::uint32_t>(rng()); });
  return value;
}

namespace internal {

bool LoggingEnabled() {
  const char* setting = std::getenv("TOVA_LOG");
  return setting != nullptr && setting[0] != '\0' && std::strcmp(setting, "0") != 0;
}

LogLine::~LogLine() {
  if (!LoggingEnabled()) return;
  // The line is put together first, so it goes out in one call and not in pieces.
  const std::string line = "tova: " + stream_.str() + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void CheckThrower::operator&(std::ostream& message) const {
  const std::string text = static_cast<std::ostringstream&>(message).str();
  // A check with nothing streamed into it still gives reason() a sentence to report.
  const std::string reason = text.empty() ? "the network does not fit the engine" : text;
  throw EngineError(condition.empty() ? text : "Check failed: " + condition + " " + text, reason);
}

}  // namespace internal
}  // namespace caffe
