// Cost of throwing and catching the core's logical exception, the library's error path.
#include <benchmark/benchmark.h>

#include "core/LogicalException.h"

static void BM_ThrowCatchLogicalException(benchmark::State& state) {
  for (auto _ : state) {
    try {
      throw Vexa::LogicalException(__FILE__, 1, "bench");
    } catch (const Vexa::ExceptionBase& e) {
      benchmark::DoNotOptimize(e.what());
    }
  }
}
BENCHMARK(BM_ThrowCatchLogicalException);

BENCHMARK_MAIN();
