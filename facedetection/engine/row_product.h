// One-row products against weights packed once, summed in the same order as the OpenBLAS sgemm
// call they stand in for, so that results stay bit-identical to it.
#pragma once

#include <vector>

namespace caffe {

// True when OneRowProduct gives OpenBLAS's bits for a 1 x n x k product (x times the transposed
// n x k weights) on this process: the library runs its Haswell kernels, the processor has AVX-512,
// and the library would run that product on one thread.
bool OneRowProductMatchesBlas(int n, int k);

// Weights of n rows of k values, transposed into k rows of PackedStride(n) values (zero padding).
int PackedStride(int n);
void PackTransposed(const float* weights, int n, int k, std::vector<float>& packed);

// out[j] = sum over i of x[i] * weights[j][i] for j < n, from the packed weights. Only when
// OneRowProductMatchesBlas(n, k).
void OneRowProduct(const float* x, const float* packed, int n, int k, float* out);

}  // namespace caffe
