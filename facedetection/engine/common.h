// Engine-wide basics: the process-wide settings object (mode, phase, random numbers) and the
// error every failed engine check throws.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <ostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>

namespace caffe {

// A failed check of the engine: bad definition, bad weight file, misuse of a network.
// Thrown instead of ending the process, so the library that hosts the engine can report it.
class EngineError : public std::runtime_error {
 public:
  explicit EngineError(const std::string& what) : std::runtime_error(what), reason_(what) {}
  EngineError(const std::string& what, const std::string& reason) : std::runtime_error(what), reason_(reason) {}
  // The failure in words, without the condition that was checked; what() has both.
  const std::string& reason() const { return reason_; }

 private:
  std::string reason_;
};

// The process-wide settings. Every accessor may be called from any thread; the first call
// creates the one instance.
class Caffe {
 public:
  enum Brew { CPU, GPU };
  enum Phase { TRAIN, TEST };

  static Caffe& Get();

  static Brew mode() { return Get().mode_; }
  static void set_mode(Brew mode) { Get().mode_ = mode; }
  static Phase phase() { return Get().phase_; }
  static void set_phase(Phase phase) { Get().phase_ = phase; }

  // Reseeds the generator that fillers and data layers draw from.
  static void set_random_seed(std::uint32_t seed);
  // The next value of the shared generator.
  static std::uint32_t rng_rand();
  // Runs fn(generator) with the shared generator locked.
  template <typename Fn>
  static void WithRng(Fn&& fn) {
    Caffe& c = Get();
    std::lock_guard<std::mutex> lock(c.rngMutex_);
    fn(c.rng_);
  }

 private:
  Caffe();
  // Set at every detector load while other detectors may be running.
  std::atomic<Brew> mode_{CPU};
  std::atomic<Phase> phase_{TRAIN};
  std::mutex rngMutex_;
  std::mt19937 rng_;
};

namespace internal {

// One line of the engine's diagnostics. A host's stderr is not the engine's to fill: the line is written
// only while the environment variable TOVA_LOG is set to something other than "0", then as "tova: " and
// the message, without source locations.
class LogLine {
 public:
  LogLine() = default;
  LogLine(const LogLine&) = delete;
  LogLine& operator=(const LogLine&) = delete;
  ~LogLine();
  std::ostream& stream() { return stream_; }

 private:
  std::ostringstream stream_;
};

bool LoggingEnabled();

}  // namespace internal
}  // namespace caffe

#define ENGINE_LOG ::caffe::internal::LogLine().stream()
