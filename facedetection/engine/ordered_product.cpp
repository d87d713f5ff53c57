// The engine's products: column panels of b packed per block of k, tiles of rows x panel columns kept in
// registers over the block, columns shared out over the engine's own threads.
#include "engine/ordered_product.h"

#include <cblas.h>
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>
#include <vector>

#include "engine/task_pool.h"

namespace caffe {

namespace {

// Computes c = a * b for row-major float matrices so that each element is summed in the same order
// on every path. ProductBlock cuts k into blocks; within a block a kernel accumulates from zero
// with fused multiply-adds, then adds the block's sum to c. OrderedProduct picks the widest kernel
// the processor supports, and OrderedProductOn takes the choice from its caller. Large products
// are split by columns across the pool, which leaves each element's order of additions unchanged.
constexpr int kBlockK = 320;
constexpr int kBlockAlign = 8;

// Below this many multiply-adds a product stays on the calling thread.
constexpr long kThreadedProduct = 262144;
// Columns per task when a product is shared out.
constexpr int kTaskColumns = 96;

// 0 means no explicit setting, in which case ProductThreads falls back to OpenBLAS's count.
std::atomic<unsigned> gProductThreads{0};

TaskPool& productPool() {
  static TaskPool pool;
  return pool;
}

// Any value other than "0" forces plain code, even an empty one; an unset variable does not.
bool PortableForced() {
  const char* portable = std::getenv("TOVA_PORTABLE_ARITHMETIC");
  return portable != nullptr && std::string_view(portable) != "0";
}

// Rows x Cols columns of c from a packed panel of `length` rows of Cols floats; the first block of k
// starts from zero, later ones add to c. A tile narrower than Cols goes through a full-width copy.
template <int Rows>
__attribute__((target("avx512f"))) void Tile512(const float* a, int lda, const float* panel, int length,
                                                bool first, float* c, int ldc) {
  __m512 lo[Rows];
  __m512 hi[Rows];
  for (int r = 0; r < Rows; ++r) lo[r] = hi[r] = _mm512_setzero_ps();
  for (int i = 0; i < length; ++i, panel += 32) {
    // The aligned load needs panel on a 64-byte boundary. Each panel row is 32 floats, or 128
    // bytes, so every later row stays aligned.
    const __m512 b0 = _mm512_load_ps(panel);
    const __m512 b1 = _mm512_load_ps(panel + 16);
#pragma GCC unroll 8
    for (int r = 0; r < Rows; ++r) {
      const __m512 ar = _mm512_set1_ps(a[static_cast<long>(r) * lda + i]);
      lo[r] = _mm512_fmadd_ps(ar, b0, lo[r]);
      hi[r] = _mm512_fmadd_ps(ar, b1, hi[r]);
    }
  }
  for (int r = 0; r < Rows; ++r) {
    float* cr = c + static_cast<long>(r) * ldc;
    // The block's sum is added to c in one step instead of starting the accumulators from c,
    // because the two round differently and PortableColumns does it this way too. The first block
    // never reads c, so c may be uninitialised.
    const __m512 s0 = first ? _mm512_setzero_ps() : _mm512_loadu_ps(cr);
    const __m512 s1 = first ? _mm512_setzero_ps() : _mm512_loadu_ps(cr + 16);
    _mm512_storeu_ps(cr, _mm512_add_ps(s0, lo[r]));
    _mm512_storeu_ps(cr + 16, _mm512_add_ps(s1, hi[r]));
  }
}

template <int Rows>
__attribute__((target("avx2,fma"))) void Tile256(const float* a, int lda, const float* panel, int length,
                                                 bool first, float* c, int ldc) {
  __m256 v0[Rows];
  __m256 v1[Rows];
  __m256 v2[Rows];
  for (int r = 0; r < Rows; ++r) v0[r] = v1[r] = v2[r] = _mm256_setzero_ps();
  for (int i = 0; i < length; ++i, panel += 24) {
    // A row of 24 floats is 96 bytes, a multiple of the 32 bytes this load requires.
    const __m256 b0 = _mm256_load_ps(panel);
    const __m256 b1 = _mm256_load_ps(panel + 8);
    const __m256 b2 = _mm256_load_ps(panel + 16);
#pragma GCC unroll 4
    for (int r = 0; r < Rows; ++r) {
      const __m256 ar = _mm256_broadcast_ss(a + static_cast<long>(r) * lda + i);
      v0[r] = _mm256_fmadd_ps(ar, b0, v0[r]);
      v1[r] = _mm256_fmadd_ps(ar, b1, v1[r]);
      v2[r] = _mm256_fmadd_ps(ar, b2, v2[r]);
    }
  }
  for (int r = 0; r < Rows; ++r) {
    float* cr = c + static_cast<long>(r) * ldc;
    const __m256 s0 = first ? _mm256_setzero_ps() : _mm256_loadu_ps(cr);
    const __m256 s1 = first ? _mm256_setzero_ps() : _mm256_loadu_ps(cr + 8);
    const __m256 s2 = first ? _mm256_setzero_ps() : _mm256_loadu_ps(cr + 16);
    _mm256_storeu_ps(cr, _mm256_add_ps(s0, v0[r]));
    _mm256_storeu_ps(cr + 8, _mm256_add_ps(s1, v1[r]));
    _mm256_storeu_ps(cr + 16, _mm256_add_ps(s2, v2[r]));
  }
}

using TileFn = void (*)(const float*, int, const float*, int, bool, float*, int);

struct Kernel {
  int cols;             // panel width
  int rows;             // rows per full tile
  const TileFn* tiles;  // tiles[r - 1] takes r rows
};

// Entry r - 1 handles r rows, so the last rows of a matrix get a smaller tile: m = 19 with 8 rows
// per tile runs 8, 8 and 3.
constexpr TileFn kTiles512[8] = {Tile512<1>, Tile512<2>, Tile512<3>, Tile512<4>,
                                 Tile512<5>, Tile512<6>, Tile512<7>, Tile512<8>};
constexpr TileFn kTiles256[4] = {Tile256<1>, Tile256<2>, Tile256<3>, Tile256<4>};

// Columns [first, last) of c over every row, in the vector kernel.
void VectorColumns(const Kernel& kernel, int m, int k, const float* a, int lda, const float* b, int ldb,
                   float* c, int ldc, int first, int last) {
  const int width = kernel.cols;
  // Each thread has its own buffers, so tasks can pack at the same time. The size covers the
  // longest block at the widest panel.
  alignas(64) thread_local float panel[kBlockK * 32];
  alignas(64) thread_local float edge[8 * 32];
  for (int j = first; j < last; j += width) {
    const int cols = std::min(width, last - j);
    for (int begin = 0, length = 0; begin < k; begin += length) {
      length = ProductBlock(k - begin);
      const float* src = b + static_cast<long>(begin) * ldb + j;
      for (int i = 0; i < length; ++i, src += ldb) {
        float* dst = panel + i * width;
        std::memcpy(dst, src, sizeof(float) * cols);
        // The zeros fill the unused lanes of a narrow panel, so the kernel never reads past column
        // last of b.
        std::fill(dst + cols, dst + width, 0.0f);
      }
      const bool firstBlock = begin == 0;
      for (int row = 0; row < m; row += kernel.rows) {
        const int rows = std::min(kernel.rows, m - row);
        const float* ar = a + static_cast<long>(row) * lda + begin;
        float* cr = c + static_cast<long>(row) * ldc + j;
        const TileFn tile = kernel.tiles[rows - 1];
        if (cols == width) {
          tile(ar, lda, panel, length, firstBlock, cr, ldc);
          continue;
        }
        // Later blocks continue from the values already in c. On the first block the kernel
        // ignores the old contents, so edge needs no filling.
        for (int r = 0; r < rows && !firstBlock; ++r) {
          std::memcpy(edge + r * width, cr + static_cast<long>(r) * ldc, sizeof(float) * cols);
        }
        tile(ar, lda, panel, length, firstBlock, edge, width);
        // Only the real columns go back; writing the full width would overwrite neighbouring
        // columns, which may belong to another task.
        for (int r = 0; r < rows; ++r) {
          std::memcpy(cr + static_cast<long>(r) * ldc, edge + r * width, sizeof(float) * cols);
        }
      }
    }
  }
}

// The same sums in plain code: std::fma rounds as the fused instructions do.
void PortableColumns(int m, int k, const float* a, int lda, const float* b, int ldb, float* c, int ldc,
                     int first, int last) {
  const int width = last - first;
  std::vector<float> acc(static_cast<std::size_t>(width));
  for (int begin = 0, length = 0; begin < k; begin += length) {
    length = ProductBlock(k - begin);
    for (int row = 0; row < m; ++row) {
      // Restarting the sums for each block mirrors the vector tiles; one running sum over all of k
      // would round differently.
      std::fill(acc.begin(), acc.end(), 0.0f);
      const float* ar = a + static_cast<long>(row) * lda;
      for (int i = begin; i < begin + length; ++i) {
        const float av = ar[i];
        const float* bi = b + static_cast<long>(i) * ldb + first;
        for (int j = 0; j < width; ++j)
          acc[static_cast<std::size_t>(j)] = std::fma(av, bi[j], acc[static_cast<std::size_t>(j)]);
      }
      float* cr = c + static_cast<long>(row) * ldc + first;
      for (int j = 0; j < width; ++j) {
        cr[j] = (begin == 0 ? 0.0f : cr[j]) + acc[static_cast<std::size_t>(j)];
      }
    }
  }
}

}  // namespace

// Returns the next block length, at most kBlockK, and splits a remainder between one and two
// blocks roughly in half to avoid a tiny last block. For k = 700 the blocks are 320, then 380 / 2
// = 190 rounded up to 192, then 188. Both column routines must use it, as block borders affect
// rounding.
int ProductBlock(int rest) {
  if (rest >= 2 * kBlockK) return kBlockK;
  if (rest > kBlockK) return (rest / 2 + kBlockAlign - 1) / kBlockAlign * kBlockAlign;
  return rest;
}

bool VectorArithmetic() {
  // The answer is computed once, so changing the environment variable after the first call has no
  // effect.
  static const bool vectors = [] {
    if (PortableForced()) return false;
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
  }();
  return vectors;
}

bool WideVectorArithmetic() {
  // Going through VectorArithmetic first means that forcing plain code also rules out the wide
  // kernel.
  static const bool wide = VectorArithmetic() && __builtin_cpu_supports("avx512f") != 0;
  return wide;
}

void SetProductThreads(unsigned count) { gProductThreads.store(count, std::memory_order_relaxed); }

unsigned ProductThreads() {
  const unsigned set = gProductThreads.load(std::memory_order_relaxed);
  return set != 0 ? set : static_cast<unsigned>(std::max(1, openblas_get_num_threads()));
}

// Reports what the processor can execute, regardless of the environment variable. A kernel passed
// to OrderedProductOn must be one this accepts, since that function does not check it.
bool ProductKernelRuns(ProductKernel kernel) {
  switch (kernel) {
    case ProductKernel::kWide:
      return __builtin_cpu_supports("avx512f") != 0;
    case ProductKernel::kNarrow:
      return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
    case ProductKernel::kPlain:
      return true;
  }
  return false;
}

void OrderedProduct(int m, int n, int k, const float* a, int lda, const float* b, int ldb, float* c,
                    int ldc) {
  const ProductKernel kernel = WideVectorArithmetic() ? ProductKernel::kWide
                               : VectorArithmetic()   ? ProductKernel::kNarrow
                                                      : ProductKernel::kPlain;
  OrderedProductOn(kernel, m, n, k, a, lda, b, ldb, c, ldc);
}

void OrderedProductOn(ProductKernel which, int m, int n, int k, const float* a, int lda, const float* b,
                      int ldb, float* c, int ldc) {
  if (m <= 0 || n <= 0) return;
  // An empty sum is zero, so c is cleared; the block loops would not run at all and would leave it
  // untouched.
  if (k <= 0) {
    for (int row = 0; row < m; ++row) std::fill_n(c + static_cast<long>(row) * ldc, n, 0.0f);
    return;
  }
  static const Kernel wide{32, 8, kTiles512};
  static const Kernel narrow{24, 4, kTiles256};
  const Kernel* kernel = which == ProductKernel::kWide     ? &wide
                         : which == ProductKernel::kNarrow ? &narrow
                                                           : nullptr;
  const auto columns = [&](int first, int last) {
    if (kernel != nullptr) {
      VectorColumns(*kernel, m, k, a, lda, b, ldb, c, ldc, first, last);
    } else {
      PortableColumns(m, k, a, lda, b, ldb, c, ldc, first, last);
    }
  };
  const unsigned threads = ProductThreads();
  // The first factor is widened before multiplying, so the product is computed in long rather than
  // int.
  const long work = static_cast<long>(m) * n * k;
  // Rounds up: n = 200 gives 3 tasks, covering columns 0-95, 96-191 and 192-199. As 96 is a
  // multiple of both 32 and 24, only the last task can have a narrow panel.
  const int tasks = (n + kTaskColumns - 1) / kTaskColumns;
  if (threads <= 1 || work < kThreadedProduct || tasks < 2) {
    columns(0, n);
    return;
  }
  // Tasks write separate columns of c and only read a and b, so they need no locking.
  productPool().run(static_cast<std::size_t>(tasks), threads - 1, [&](std::size_t task) {
    const int first = static_cast<int>(task) * kTaskColumns;
    columns(first, std::min(n, first + kTaskColumns));
  });
}

}  // namespace caffe
