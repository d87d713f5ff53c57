// Binary and text forms of the landmark model's matrices, and the regressor's projection.
#include "sdm_matrix.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include <cblas.h>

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
    cblas_sgemm(CblasRowMajor, CblasNoTrans, CblasNoTrans, rows, last - first, d, 1.0f, centred, d,
                projection.data() + first, n, 0.0f, out + first, n);
}

}  // namespace sdm
