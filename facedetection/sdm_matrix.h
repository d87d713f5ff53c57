// The landmark model's serialisable matrices: a dense float matrix and a linear regressor built on two.
#pragma once

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <vector>

namespace sdm {

// Common base of the classes that read and write themselves in binary and as text.
class io_able {
public:
    virtual ~io_able() = default;
    virtual const char* typeTag() const = 0;
    virtual bool writeBinary(std::ostream& out) const = 0;
    // Reads one binary record. `limit` bounds the bytes a record may claim (0 or all ones: no limit);
    // false when the record is refused or the stream ends early, the object then keeps its old value.
    virtual bool readBinary(std::istream& in, std::uint64_t limit) = 0;
    virtual std::ostream& writeText(std::ostream& out) const = 0;
    virtual bool isValid() const = 0;
};

// Dense row-major matrix of 32-bit floats. Binary record: rows and cols as 64-bit signed little-endian
// values, then rows * cols floats.
class matrix : public io_able {
public:
    matrix() = default;
    matrix(int rows, int cols);  // zero-filled
    matrix(const matrix& other);
    matrix& operator=(const matrix& other);
    matrix(matrix&& other) noexcept;
    matrix& operator=(matrix&& other) noexcept;

    const char* typeTag() const override { return "matrix_sdm"; }
    bool writeBinary(std::ostream& out) const override;
    bool readBinary(std::istream& in, std::uint64_t limit) override;
    std::ostream& writeText(std::ostream& out) const override;
    bool isValid() const override { return data_ != nullptr; }
    // Passes over one record without storing it; sets the stream's fail bit on a malformed header.
    virtual std::istream& skipRecord(std::istream& in) const;

    void fill(float value);
    float* data() { return data_.get(); }
    const float* data() const { return data_.get(); }
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    std::int64_t size() const { return std::int64_t{rows_} * cols_; }
    float& at(int r, int c) { return data_[std::size_t(r) * std::size_t(cols_) + std::size_t(c)]; }
    float at(int r, int c) const { return data_[std::size_t(r) * std::size_t(cols_) + std::size_t(c)]; }

private:
    std::unique_ptr<float[]> data_;
    int rows_ = 0;
    int cols_ = 0;
};

// One linear regressor: output = (features - mean) * projection, mean 1 x D, projection D x L.
class pca_map : public io_able {
public:
    matrix mean;
    matrix projection;

    const char* typeTag() const override { return "pca_map_sdm"; }
    bool writeBinary(std::ostream& out) const override;
    // True only when both matrices were read.
    bool readBinary(std::istream& in, std::uint64_t limit) override;
    std::ostream& writeText(std::ostream& out) const override;
    bool isValid() const override { return mean.isValid() && projection.isValid(); }

    // Writes projection.cols() floats to `out` from mean.cols() floats of `features`; the caller has
    // checked that projection.rows() equals mean.cols().
    void project(const float* features, float* out) const { projectRows(features, 1, out); }
    // The same for `rows` feature vectors stored one after another, in one matrix product.
    void projectRows(const float* features, int rows, float* out) const;
    // The two halves of projectRows: `centred` gets features - mean (rows * mean.cols() floats), then
    // columns [first, last) of the output rows are written from it.
    void centre(const float* features, int rows, float* centred) const;
    void projectCentred(const float* centred, int rows, int first, int last, float* out) const;
    // Whether products of `rows` x `d` by `d` x `n` run on this library's kernel (d and n are multiples
    // of 8): it sums in a fixed order of its own, so it gives the same values whatever the matrix
    // library's kernel and thread count and whatever the x86-64 processor (vectors with AVX2 and FMA,
    // plain code otherwise), and any column range in steps of 8 gives the columns of the whole product.
    // Other shapes go to the matrix library, whose values follow its kernel.
    static bool ownKernelFor(int rows, int d, int n);
    // Whether that kernel runs in AVX2 vectors here; false (no AVX2 and FMA, or the environment variable
    // TOVA_PORTABLE_ARITHMETIC set to anything but "0") runs plain code with the same values.
    static bool vectorKernel();
    // Lays a copy of the projection out in the order the kernel reads it, so that a product streams
    // through memory front to back; products read the projection as it is until then. Call again after
    // changing the projection.
    void pack();

private:
    std::vector<float> packed_;
};

}  // namespace sdm
