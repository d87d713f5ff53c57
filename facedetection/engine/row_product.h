// One-row products against weights packed once, summed in the engine's order (ordered_product.h); and
// the response normalisation's running sums in a fixed order of their own. Both give the same bits on
// every x86-64 processor, whatever the matrix library's kernel and thread count.
#pragma once

#include <vector>

namespace caffe {

// Weights of n rows of k values, transposed into k rows of PackedStride(n) values (zero padding).
int PackedStride(int n);
void PackTransposed(const float* weights, int n, int k, std::vector<float>& packed);

// out[j] = sum over i of x[i] * weights[j][i] for j < n, from the packed weights: OrderedProduct's
// values, on any processor.
void OneRowProduct(const float* x, const float* packed, int n, int k, float* out);

// y[i] = y[i] + a * x[i] for i < n: one fused multiply-add below the last multiple of 32, product and
// sum rounded apart from there (the order the networks' recorded values were made in); x may be y.
void OrderedAxpy(int n, float a, const float* x, float* y);

// out[i] = prev[i] + a * head[i] + (-a) * tail[i], as OrderedAxpy(n, a, head, .) then
// OrderedAxpy(n, -a, tail, .) give it on a copy of prev; out may be any of the inputs.
void OrderedSlide(int n, float a, const float* prev, const float* head, const float* tail, float* out);

}  // namespace caffe
