// Eight floats as one vector value, for loops that keep each lane's arithmetic in its scalar order.
#pragma once

#include <cstdint>
#include <cstring>

// The vectors pass in registers only between functions inlined into code built for AVX.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tovalib {

using Float8 = float __attribute__((vector_size(32)));
using Int8Lanes = std::int32_t __attribute__((vector_size(32)));

// As a shuffle, which becomes one broadcast where a list of eight copies would be built lane by lane.
__attribute__((always_inline)) inline Float8 splat(float v) {
#if defined(__clang__)
    return __builtin_shufflevector(Float8{v}, Float8{v}, 0, 0, 0, 0, 0, 0, 0, 0);
#else
    return __builtin_shuffle(Float8{v}, Int8Lanes{});
#endif
}

__attribute__((always_inline)) inline Float8 load8(const float* p) {
    Float8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

__attribute__((always_inline)) inline void store8(float* p, const Float8& v) { std::memcpy(p, &v, sizeof v); }

}  // namespace tovalib

#pragma GCC diagnostic pop
