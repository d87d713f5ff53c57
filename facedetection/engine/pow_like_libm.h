// powf for many values at once, with the C library's own arithmetic, so that results keep its bits.
#pragma once

namespace caffe {

// True when PowLikeLibm gives std::pow's bits on this process: the processor has AVX-512 and a
// check of the library's results at first use found no difference.
bool PowMatchesLibm();

// r[i] = std::pow(a[i], b) for i < n; r may be a. Only when PowMatchesLibm().
void PowLikeLibm(int n, const float* a, float b, float* r);

}  // namespace caffe
