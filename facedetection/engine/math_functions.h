// BLAS calls and the element-wise vector functions the engine and its callers use. The vector
// functions are plain loops with one result per element.
#pragma once

#include <cblas.h>

namespace caffe {

// C = alpha * op(A) * op(B) + beta * C, row-major, leading dimensions from the shapes.
void caffe_cpu_gemm(CBLAS_TRANSPOSE trans_a, CBLAS_TRANSPOSE trans_b, int m, int n, int k, float alpha,
                    const float* a, const float* b, float beta, float* c);
void caffe_cpu_gemv(CBLAS_TRANSPOSE trans_a, int m, int n, float alpha, const float* a, const float* x,
                    float beta, float* y);
void caffe_axpy(int n, float alpha, const float* x, float* y);
void caffe_copy(int n, const float* x, float* y);
void caffe_set(int n, float alpha, float* y);
void caffe_scal(int n, float alpha, float* x);

}  // namespace caffe

// Element-wise vector functions under their math-library names: r[i] = a[i] op b[i]. The result may
// be written over an input (r == a or r == b).
void vsAdd(int n, const float* a, const float* b, float* r);
void vsSub(int n, const float* a, const float* b, float* r);
void vsMul(int n, const float* a, const float* b, float* r);
void vsDiv(int n, const float* a, const float* b, float* r);
void vsSqr(int n, const float* a, float* r);
void vsExp(int n, const float* a, float* r);
void vsPowx(int n, const float* a, float b, float* r);
