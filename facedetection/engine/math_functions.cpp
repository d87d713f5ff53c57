// BLAS wrappers over OpenBLAS and the element-wise loops.
#include "engine/math_functions.h"

#include <cmath>
#include <cstring>

#include "engine/pow_like_libm.h"

namespace caffe {

// Sends matrix and vector products to OpenBLAS in row-major order with unit strides, and runs
// fills and element-wise functions as simple loops over n values. The matrix product takes its
// leading dimensions from the shapes, so a, b and c must be densely packed. With trans_a set, m =
// 2 and k = 3, A is stored as 3 x 2 and lda is 2.
void caffe_cpu_gemm(CBLAS_TRANSPOSE trans_a, CBLAS_TRANSPOSE trans_b, int m, int n, int k, float alpha,
                    const float* a, const float* b, float beta, float* c) {
  const int lda = (trans_a == CblasNoTrans) ? k : m;
  const int ldb = (trans_b == CblasNoTrans) ? n : k;
  cblas_sgemm(CblasRowMajor, trans_a, trans_b, m, n, k, alpha, a, lda, b, ldb, beta, c, n);
}

void caffe_cpu_gemv(CBLAS_TRANSPOSE trans_a, int m, int n, float alpha, const float* a, const float* x,
                    float beta, float* y) {
  // m and n describe A as stored, so with a transpose x holds m values and y holds n.
  cblas_sgemv(CblasRowMajor, trans_a, m, n, alpha, a, n, x, 1, beta, y, 1);
}

void caffe_axpy(int n, float alpha, const float* x, float* y) { cblas_saxpy(n, alpha, x, 1, y, 1); }

void caffe_copy(int n, const float* x, float* y) {
  // memcpy does not allow overlap, so a self-copy is skipped; a negative n would turn into a huge
  // size_t.
  if (n > 0 && x != y) std::memcpy(y, x, sizeof(float) * static_cast<size_t>(n));
}

void caffe_set(int n, float alpha, float* y) {
  for (int i = 0; i < n; ++i) y[i] = alpha;
}

void caffe_scal(int n, float alpha, float* x) { cblas_sscal(n, alpha, x, 1); }

}  // namespace caffe

void vsAdd(int n, const float* a, const float* b, float* r) {
  for (int i = 0; i < n; ++i) r[i] = a[i] + b[i];
}
void vsSub(int n, const float* a, const float* b, float* r) {
  for (int i = 0; i < n; ++i) r[i] = a[i] - b[i];
}
void vsMul(int n, const float* a, const float* b, float* r) {
  for (int i = 0; i < n; ++i) r[i] = a[i] * b[i];
}
void vsDiv(int n, const float* a, const float* b, float* r) {
  for (int i = 0; i < n; ++i) r[i] = a[i] / b[i];
}
void vsSqr(int n, const float* a, float* r) {
  for (int i = 0; i < n; ++i) r[i] = a[i] * a[i];
}
void vsExp(int n, const float* a, float* r) {
  for (int i = 0; i < n; ++i) r[i] = std::exp(a[i]);
}
void vsPowx(int n, const float* a, float b, float* r) {
  // PowLikeLibm replaces the per-element std::pow only when PowMatchesLibm reports true.
  if (caffe::PowMatchesLibm()) {
    caffe::PowLikeLibm(n, a, b, r);
    return;
  }
  for (int i = 0; i < n; ++i) r[i] = std::pow(a[i], b);
}
