// Binary and text forms of the landmark model's matrices, and the regressor's projection.
#include "sdm_matrix.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include <cblas.h>
#include <immintrin.h>

static_assert(std::endian::native == std::endian::little, "model files are read as little-endian");

namespace sdm {
namespace {

constexpr std::uint64_t kNoLimit = ~std::uint64_t{0};

bool readInt64(std::istream& in, std::int64_t& value) {
    return bool(in.read(reinterpret_cast<char*>(&value), sizeof value));
}

// Bytes left after the read position, when the stream can tell; keeps a lying header from making us
// allocate more than the stream could ever deliver.
std::optional<std::uint64_t> remainingBytes(std::istream& in) {
    const auto here = in.tellg();
    if (here < 0) {
        return std::nullopt;
    }
    in.seekg(0, std::ios::end);
    const auto end = in.tellg();
    in.seekg(here);
    if (end < 0 || !in) {
        in.clear();
        in.seekg(here);
        return std::nullopt;
    }
    return std::uint64_t(end - here);
}

bool validDimension(std::int64_t value) {
    return value >= 0 && value <= std::numeric_limits<int>::max();
}

}  // namespace

matrix::matrix(int rows, int cols) : rows_(std::max(rows, 0)), cols_(std::max(cols, 0)) {
    if (size() > 0) {
        data_ = std::make_unique<float[]>(std::size_t(size()));
    }
}

matrix::matrix(const matrix& other) : rows_(other.rows_), cols_(other.cols_) {
    if (other.data_) {
        data_ = std::make_unique<float[]>(std::size_t(size()));
        std::copy_n(other.data_.get(), size(), data_.get());
    }
}

matrix& matrix::operator=(const matrix& other) {
    if (this != &other) {
        matrix copy(other);
        *this = std::move(copy);
    }
    return *this;
}

matrix::matrix(matrix&& other) noexcept
    : data_(std::move(other.data_)), rows_(std::exchange(other.rows_, 0)), cols_(std::exchange(other.cols_, 0)) {}

matrix& matrix::operator=(matrix&& other) noexcept {
    data_ = std::move(other.data_);
    rows_ = std::exchange(other.rows_, 0);
    cols_ = std::exchange(other.cols_, 0);
    return *this;
}

void matrix::fill(float value) {
    if (data_) {
        std::fill_n(data_.get(), size(), value);
    }
}

bool matrix::writeBinary(std::ostream& out) const {
    const std::int64_t header[2] = {rows_, cols_};
    out.write(reinterpret_cast<const char*>(header), sizeof header);
    if (size() > 0 && data_) {
        out.write(reinterpret_cast<const char*>(data_.get()), std::streamsize(size() * sizeof(float)));
    }
    return bool(out);
}

bool matrix::readBinary(std::istream& in, std::uint64_t limit) {
    std::int64_t rows = 0;
    std::int64_t cols = 0;
    if (!readInt64(in, rows) || !readInt64(in, cols) || !validDimension(rows) || !validDimension(cols)) {
        return false;
    }
    const std::uint64_t n = std::uint64_t(rows) * std::uint64_t(cols);
    if (n == 0) {
        data_.reset();
        rows_ = int(rows);
        cols_ = int(cols);
        return true;
    }
    // The record claims n * 4 bytes of values; the limit is compared with that plus 8.
    if (limit != 0 && limit != kNoLimit && (limit < 8 || n > (limit - 8) / sizeof(float))) {
        return false;
    }
    if (const auto left = remainingBytes(in); left && n > *left / sizeof(float)) {
        return false;
    }
    auto values = std::make_unique<float[]>(std::size_t(n));
    if (!in.read(reinterpret_cast<char*>(values.get()), std::streamsize(n * sizeof(float)))) {
        return false;
    }
    data_ = std::move(values);
    rows_ = int(rows);
    cols_ = int(cols);
    return true;
}

std::istream& matrix::skipRecord(std::istream& in) const {
    std::int64_t rows = 0;
    std::int64_t cols = 0;
    if (!readInt64(in, rows) || !readInt64(in, cols)) {
        return in;
    }
    if (!validDimension(rows) || !validDimension(cols)) {
        in.setstate(std::ios::failbit);
        return in;
    }
    const std::int64_t n = rows * cols;
    if (n > 0) {
        in.seekg(std::streamoff(n * std::int64_t(sizeof(float))), std::ios::cur);
    }
    return in;
}

std::ostream& matrix::writeText(std::ostream& out) const {
    out << "[" << rows_ << "," << cols_ << "]" << std::endl;
    if (!data_) {
        return out;
    }
    for (int r = 0; r < rows_; ++r) {
        for (int c = 0; c < cols_; ++c) {
            out << at(r, c) << " ";
        }
        out << std::endl;
    }
    return out;
}

bool pca_map::writeBinary(std::ostream& out) const {
    return mean.writeBinary(out) && projection.writeBinary(out);
}

bool pca_map::readBinary(std::istream& in, std::uint64_t limit) {
    const bool meanRead = mean.readBinary(in, limit);
    return meanRead && projection.readBinary(in, limit);
}

std::ostream& pca_map::writeText(std::ostream& out) const {
    out << "[mean] ";
    mean.writeText(out);
    out << "[projection] ";
    return projection.writeText(out);
}

void pca_map::projectRows(const float* features, int rows, float* out) const {
    const int d = mean.cols();
    const int n = projection.cols();
    if (n <= 0 || rows <= 0) {
        return;
    }
    std::vector<float> centred(std::size_t(rows) * std::size_t(std::max(d, 0)));
    centre(features, rows, centred.data());
    projectCentred(centred.data(), rows, 0, n, out);
}

void pca_map::centre(const float* features, int rows, float* centred) const {
    const int d = mean.cols();
    const float* m = mean.data();
    for (std::size_t r = 0; r < std::size_t(std::max(rows, 0)); ++r) {
        const float* f = features + r * std::size_t(d);
        float* c = centred + r * std::size_t(d);
        for (int i = 0; i < d; ++i) {
            c[i] = f[i] - m[i];
        }
    }
}

namespace {

// The product's values follow one fixed order of operations of its own (the matrix library's change with
// its kernel and its thread count, and so with the machine). Each output is summed over blocks of
// the inner dimension; within a block an output of a full group of four rows takes its even and odd terms
// in two fused chains that are added at the end, an output of the rows left over takes them in one
// chain; the block's sum is added to the output.
constexpr int kInnerBlock = 320;
constexpr int kInnerAlign = 8;
constexpr int kLanes = 8;
constexpr int kRowGroup = 4;
constexpr int kRowStrips = 8;  // strips of a left-over row summed together, for independent chains

struct InnerBlock {
    int begin;
    int end;
};

std::vector<InnerBlock> innerBlocks(int d) {
    std::vector<InnerBlock> blocks;
    for (int begin = 0; begin < d;) {
        int length = d - begin;
        if (length >= 2 * kInnerBlock) {
            length = kInnerBlock;
        } else if (length > kInnerBlock) {
            length = (length / 2 + kInnerAlign - 1) / kInnerAlign * kInnerAlign;
        }
        blocks.push_back({begin, begin + length});
        begin += length;
    }
    return blocks;
}

// Where the kernels find the projection's values: row-major as read, or packed (block after block of
// the inner dimension, in each block strip after strip of 8 columns, in each strip row after row), which
// a block's product reads front to back.
struct Source {
    const float* data;
    int n;
    bool packed;

    // Element (k, j) of the strip that starts at column j is at strip(block, j)[k * rowStep()].
    const float* strip(const InnerBlock& block, int j) const {
        if (!packed) {
            return data + j;
        }
        const std::size_t length = std::size_t(block.end - block.begin);
        return data + std::size_t(block.begin) * std::size_t(n) + std::size_t(j / kLanes) * length * kLanes -
               std::size_t(block.begin) * kLanes;
    }
    std::size_t rowStep() const { return packed ? kLanes : std::size_t(n); }
    std::size_t stripStep(const InnerBlock& block) const {
        return packed ? std::size_t(block.end - block.begin) * kLanes : kLanes;
    }
    // How far ahead, in rows of a strip, the first pass over a block asks for the data it will read.
    std::size_t lookAhead() const { return packed ? 256 : 24; }
};

// Rows [row, row + 4) of the columns [j, j + 8) over one inner block, added to out.
__attribute__((target("avx2,fma"))) inline void groupTile(const float* a, int d, const Source& b,
                                                        const InnerBlock& block, int row, int j, float* out) {
    __m256 e0 = _mm256_setzero_ps(), e1 = e0, e2 = e0, e3 = e0, o0 = e0, o1 = e0, o2 = e0, o3 = e0;
    const float* a0 = a + std::size_t(row) * std::size_t(d);
    const float* a1 = a0 + d;
    const float* a2 = a1 + d;
    const float* a3 = a2 + d;
    const float* bs = b.strip(block, j);
    const std::size_t step = b.rowStep();
    const std::size_t ahead = row == 0 ? b.lookAhead() * step : 0;
    for (int k = block.begin; k < block.end; k += 2) {
        const float* bk = bs + std::size_t(k) * step;
        if (ahead != 0) {
            _mm_prefetch(reinterpret_cast<const char*>(bk + ahead), _MM_HINT_T0);
        }
        const __m256 b0 = _mm256_loadu_ps(bk);
        const __m256 b1 = _mm256_loadu_ps(bk + step);
        e0 = _mm256_fmadd_ps(_mm256_broadcast_ss(a0 + k), b0, e0);
        o0 = _mm256_fmadd_ps(_mm256_broadcast_ss(a0 + k + 1), b1, o0);
        e1 = _mm256_fmadd_ps(_mm256_broadcast_ss(a1 + k), b0, e1);
        o1 = _mm256_fmadd_ps(_mm256_broadcast_ss(a1 + k + 1), b1, o1);
        e2 = _mm256_fmadd_ps(_mm256_broadcast_ss(a2 + k), b0, e2);
        o2 = _mm256_fmadd_ps(_mm256_broadcast_ss(a2 + k + 1), b1, o2);
        e3 = _mm256_fmadd_ps(_mm256_broadcast_ss(a3 + k), b0, e3);
        o3 = _mm256_fmadd_ps(_mm256_broadcast_ss(a3 + k + 1), b1, o3);
    }
    const std::size_t n = std::size_t(b.n);
    float* o = out + std::size_t(row) * n + std::size_t(j);
    _mm256_storeu_ps(o, _mm256_add_ps(_mm256_loadu_ps(o), _mm256_add_ps(e0, o0)));
    _mm256_storeu_ps(o + n, _mm256_add_ps(_mm256_loadu_ps(o + n), _mm256_add_ps(e1, o1)));
    _mm256_storeu_ps(o + 2 * n, _mm256_add_ps(_mm256_loadu_ps(o + 2 * n), _mm256_add_ps(e2, o2)));
    _mm256_storeu_ps(o + 3 * n, _mm256_add_ps(_mm256_loadu_ps(o + 3 * n), _mm256_add_ps(e3, o3)));
}

// One left-over row, `Strips` strips of 8 columns from column j, over one inner block, added to out.
template <int Strips>
__attribute__((target("avx2,fma"))) inline void rowTile(const float* a, int d, const Source& b, const InnerBlock& block,
                                                      int row, int j, float* out) {
    __m256 sums[Strips];
#pragma GCC unroll 8
    for (int s = 0; s < Strips; ++s) {
        sums[s] = _mm256_setzero_ps();
    }
    const float* ar = a + std::size_t(row) * std::size_t(d);
    const float* bs = b.strip(block, j);
    const std::size_t step = b.rowStep();
    const std::size_t stripStep = b.stripStep(block);
    for (int k = block.begin; k < block.end; ++k) {
        const __m256 ak = _mm256_broadcast_ss(ar + k);
        const float* bk = bs + std::size_t(k) * step;
#pragma GCC unroll 8
        for (int s = 0; s < Strips; ++s) {
            sums[s] = _mm256_fmadd_ps(ak, _mm256_loadu_ps(bk + std::size_t(s) * stripStep), sums[s]);
        }
    }
    float* o = out + std::size_t(row) * std::size_t(b.n) + std::size_t(j);
#pragma GCC unroll 8
    for (int s = 0; s < Strips; ++s) {
        _mm256_storeu_ps(o + kLanes * s, _mm256_add_ps(_mm256_loadu_ps(o + kLanes * s), sums[s]));
    }
}

// out[r][first, last) = a (rows x d) times columns [first, last) of b, both multiples of 8.
__attribute__((target("avx2,fma"))) void ownProduct(const float* a, int rows, int d, const Source& b, int first,
                                                  int last, float* out) {
    const std::size_t n = std::size_t(b.n);
    for (int r = 0; r < rows; ++r) {
        std::fill(out + std::size_t(r) * n + std::size_t(first), out + std::size_t(r) * n + std::size_t(last), 0.0f);
    }
    const int groupRows = rows / kRowGroup * kRowGroup;
    for (const InnerBlock& block : innerBlocks(d)) {
        for (int j = first; j < last; j += kLanes) {
            for (int row = 0; row < groupRows; row += kRowGroup) {
                groupTile(a, d, b, block, row, j, out);
            }
        }
        for (int row = groupRows; row < rows; ++row) {
            int j = first;
            for (; j + kRowStrips * kLanes <= last; j += kRowStrips * kLanes) {
                rowTile<kRowStrips>(a, d, b, block, row, j, out);
            }
            for (; j < last; j += kLanes) {
                rowTile<1>(a, d, b, block, row, j, out);
            }
        }
    }
}

// The same order in plain code for processors without AVX2 and FMA: std::fma rounds as the fused
// instruction does, so every x86-64 processor gives the same values.
void portableProduct(const float* a, int rows, int d, const float* b, int n, int first, int last, float* out) {
    const std::size_t width = std::size_t(last - first);
    const std::size_t stride = std::size_t(n);
    std::vector<float> even(width), odd(width);
    for (int r = 0; r < rows; ++r) {
        std::fill_n(out + std::size_t(r) * stride + std::size_t(first), width, 0.0f);
    }
    const int groupRows = rows / kRowGroup * kRowGroup;
    for (const InnerBlock& block : innerBlocks(d)) {
        for (int r = 0; r < rows; ++r) {
            const float* ar = a + std::size_t(r) * std::size_t(d);
            float* o = out + std::size_t(r) * stride + std::size_t(first);
            // Rows in groups of four sum even and odd terms in two chains, a row left over in one.
            const bool pairs = r < groupRows;
            std::fill(even.begin(), even.end(), 0.0f);
            std::fill(odd.begin(), odd.end(), 0.0f);
            for (int k = block.begin; k < block.end; k += pairs ? 2 : 1) {
                const float* bk = b + std::size_t(k) * stride + std::size_t(first);
                for (std::size_t j = 0; j < width; ++j) {
                    even[j] = std::fma(ar[k], bk[j], even[j]);
                }
                if (pairs) {
                    for (std::size_t j = 0; j < width; ++j) {
                        odd[j] = std::fma(ar[k + 1], bk[stride + j], odd[j]);
                    }
                }
            }
            for (std::size_t j = 0; j < width; ++j) {
                o[j] = pairs ? o[j] + (even[j] + odd[j]) : o[j] + even[j];
            }
        }
    }
}

bool vectorKernelAvailable() {
    static const bool available = [] {
        const char* portable = std::getenv("TOVA_PORTABLE_ARITHMETIC");
        if (portable != nullptr && std::string_view(portable) != "0") {
            return false;
        }
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
    }();
    return available;
}

bool ownProductFits(int d, int n, int first, int last) {
    return d > 0 && d % kInnerAlign == 0 && n > 0 && n % kLanes == 0 && first % kLanes == 0 && last % kLanes == 0;
}

}  // namespace

bool pca_map::ownKernelFor(int rows, int d, int n) {
    return rows > 0 && ownProductFits(d, n, 0, n);
}

bool pca_map::vectorKernel() {
    return vectorKernelAvailable();
}

void pca_map::pack() {
    const int d = projection.rows();
    const int n = projection.cols();
    packed_.clear();
    if (!projection.isValid() || !ownProductFits(d, n, 0, n) || !vectorKernelAvailable()) {
        return;
    }
    packed_.resize(std::size_t(d) * std::size_t(n));
    const Source to{packed_.data(), n, true};
    for (const InnerBlock& block : innerBlocks(d)) {
        for (int j = 0; j < n; j += kLanes) {
            float* strip = packed_.data() + (to.strip(block, j) - to.data);
            for (int k = block.begin; k < block.end; ++k) {
                std::copy_n(&projection.at(k, j), kLanes, strip + std::size_t(k) * to.rowStep());
            }
        }
    }
}

void pca_map::projectCentred(const float* centred, int rows, int first, int last, float* out) const {
    const int d = mean.cols();
    const int n = projection.cols();
    first = std::clamp(first, 0, std::max(n, 0));
    last = std::clamp(last, first, std::max(n, 0));
    if (last == first || rows <= 0) {
        return;
    }
    if (d <= 0) {
        for (std::size_t r = 0; r < std::size_t(rows); ++r) {
            std::fill(out + r * std::size_t(n) + std::size_t(first), out + r * std::size_t(n) + std::size_t(last), 0.0f);
        }
        return;
    }
    if (ownProductFits(d, n, first, last) && ownKernelFor(rows, d, n)) {
        if (!vectorKernelAvailable()) {
            portableProduct(centred, rows, d, projection.data(), n, first, last, out);
            return;
        }
        const bool packed = packed_.size() == std::size_t(d) * std::size_t(n);
        ownProduct(centred, rows, d, Source{packed ? packed_.data() : projection.data(), n, packed}, first, last, out);
        return;
    }
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, rows, last - first, d, 1.0f, centred, d,
                projection.data() + first, n, 0.0f, out + first, n);
}

}  // namespace sdm
