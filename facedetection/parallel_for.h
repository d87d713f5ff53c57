// Runs tasks 0 .. count - 1, possibly on several threads, returning when all have run. Tasks must not
// depend on each other's order; callers split work so that the result is the same for any split.
#pragma once

#include <cstddef>
#include <functional>

namespace tovalib {

using ParallelFor = std::function<void(std::size_t count, const std::function<void(std::size_t)>& task)>;

// task(0) .. task(count - 1) through `parallel`, or one after another on this thread when it is empty.
inline void forEachTask(const ParallelFor& parallel, std::size_t count, const std::function<void(std::size_t)>& task) {
    if (parallel && count > 1) {
        parallel(count, task);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) {
        task(i);
    }
}

}  // namespace tovalib
