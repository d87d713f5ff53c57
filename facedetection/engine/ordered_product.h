// Matrix products in the engine's own summation order, so that a network gives the same bits whatever
// the thread count, the matrix library or the x86-64 processor.
#pragma once

namespace caffe {

// c = a * b, row-major: a is m x k (rows lda apart), b is k x n (rows ldb apart), c is m x n (rows ldc
// apart, not overlapping a or b). Every output sums k in blocks (ProductBlock), each block a chain of
// fused multiply-adds from zero added in turn to the output's sum from zero. Large products are split
// by columns over ProductThreads() threads.
void OrderedProduct(int m, int n, int k, const float* a, int lda, const float* b, int ldb, float* c, int ldc);

// Length of the block of k that starts `rest` values before its end: 320, a rest below two blocks split
// in halves rounded up to 8.
int ProductBlock(int rest);

// Threads for one product: the count set here, or while none is set (0) the matrix library's own.
void SetProductThreads(unsigned count);
unsigned ProductThreads();

// Whether the products run in vectors here; false without AVX2 and FMA, or with the environment variable
// TOVA_PORTABLE_ARITHMETIC set to anything but "0", when plain code gives the same values.
bool VectorArithmetic();
// Whether they run in 16-float vectors (AVX-512).
bool WideVectorArithmetic();

// The kernels, each giving the same values: 16-float vectors, 8-float vectors, plain code. OrderedProduct
// takes the widest the processor has (the plain one when TOVA_PORTABLE_ARITHMETIC is set); tests may
// name one the processor can run.
enum class ProductKernel { kWide, kNarrow, kPlain };
bool ProductKernelRuns(ProductKernel kernel);
void OrderedProductOn(ProductKernel kernel, int m, int n, int k, const float* a, int lda, const float* b,
                      int ldb, float* c, int ldc);

}  // namespace caffe
