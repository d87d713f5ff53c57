// One-row products against weights packed once, summed in the engine's order (ordered_product.h), which
// is the order of OpenBLAS's one-thread sgemm for one row on its Haswell kernels; and the response
// normalisation's running sums in the roundings of OpenBLAS's saxpy there, on every processor.
#pragma once

#include <vector>

namespace caffe {

// True when OneRowProduct gives OpenBLAS's one-thread bits for a 1 x n x k product (x times the
// transposed n x k weights) on this process: the library runs its Haswell kernels and the processor
// has AVX-512. OpenBLAS's own threads would split a large product differently; OneRowProduct keeps
// the one-thread values whatever their number.
bool OneRowProductMatchesBlas(int n, int k);

// Weights of n rows of k values, transposed into k rows of PackedStride(n) values (zero padding).
int PackedStride(int n);
void PackTransposed(const float* weights, int n, int k, std::vector<float>& packed);

// out[j] = sum over i of x[i] * weights[j][i] for j < n, from the packed weights: OrderedProduct's
// values, on any processor.
void OneRowProduct(const float* x, const float* packed, int n, int k, float* out);

// True when AxpyLikeBlas gives cblas_saxpy's bits for n values here (same library and processor
// conditions; OpenBLAS splits longer vectors across its threads).
bool AxpyMatchesBlas(int n);

// y[i] = y[i] + a * x[i] for i < n as cblas_saxpy rounds it where AxpyMatchesBlas(n): one fused
// multiply-add below the last multiple of 32, product and sum rounded apart above it; x may be y.
void AxpyLikeBlas(int n, float a, const float* x, float* y);

// out[i] = prev[i] + a * head[i] + (-a) * tail[i], as AxpyLikeBlas(n, a, head, .) then
// AxpyLikeBlas(n, -a, tail, .) give it on a copy of prev; out may be any of the inputs.
void SlideLikeBlas(int n, float a, const float* prev, const float* head, const float* tail, float* out);

}  // namespace caffe
