// The process-wide settings object and the failure path of the engine's checks.
#include "engine/common.h"

#include <glog/logging.h>

#include "engine/check.h"

namespace caffe {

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

void CheckThrower::operator&(std::ostream& message) const {
  const std::string text = static_cast<std::ostringstream&>(message).str();
  google::LogMessage(file, line, google::GLOG_ERROR).stream() << text;
  throw EngineError(text);
}

}  // namespace internal
}  // namespace caffe
