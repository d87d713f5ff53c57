// Test support for the face library: landmark model files written byte by byte, test images, temp dirs.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "tova_records.h"

namespace tovatest {

// Little-endian byte writer for model files and fixtures.
class Bytes {
public:
    // Copies the value's bytes as they lie in memory, so the output has the byte order of the
    // machine. Returning the writer lets a record be written as one chain of calls.
    Bytes& i32(std::int32_t v) { return raw(&v, sizeof v); }
    Bytes& i64(std::int64_t v) { return raw(&v, sizeof v); }
    Bytes& f32(float v) { return raw(&v, sizeof v); }
    // Writes the values alone; a count or size in front of them is up to the caller.
    Bytes& floats(const std::vector<float>& v) { return raw(v.data(), v.size() * sizeof(float)); }
    Bytes& ints(const std::vector<std::int32_t>& v) { return raw(v.data(), v.size() * sizeof(std::int32_t)); }
    Bytes& raw(const void* p, std::size_t n) {
        // The explicit length matters, since binary data contains zero bytes that would end a C
        // string.
        data.append(static_cast<const char*>(p), n);
        return *this;
    }
    std::string data;
};

// The sizes are stored apart from the values and never compared with them, so a test can write a
// header that contradicts the data after it.
struct RawMatrix {
    std::int64_t rows = 0;
    std::int64_t cols = 0;
    std::vector<float> values;

    static RawMatrix filled(std::int64_t rows, std::int64_t cols, float value = 0.0f) {
        // The product must not be negative, because it is converted to an unsigned length.
        // Malformed sizes are set on the fields afterwards.
        return {rows, cols, std::vector<float>(std::size_t(rows * cols), value)};
    }
    void write(Bytes& out) const { out.i64(rows).i64(cols).floats(values); }
};

struct RawMap {
    RawMatrix mean;
    RawMatrix projection;
};

// Every field of the model file, in file order.
struct RawModel {
    std::vector<RawMatrix> aux;
    std::vector<RawMatrix> biases;
    std::vector<float> meanShape;
    std::vector<float> auxShape;
    std::vector<RawMap> maps;
    std::vector<std::int32_t> scales;
    // Written between the scales and `reserved`; its unusual value makes a reader that is off by
    // one field easy to spot.
    std::int32_t discarded = 12345;
    std::int32_t reserved = 1;
    std::int32_t levelsPerOctave = 3;
    std::int32_t faceSize = 100;

    std::string bytes() const {
        Bytes b;
        // Counts are taken from the vectors, so they always match what follows. A wrong count has
        // to be patched into the finished string.
        b.i32(std::int32_t(aux.size()));
        for (const auto& m : aux) m.write(b);
        b.i32(std::int32_t(biases.size()));
        for (const auto& m : biases) m.write(b);
        b.i32(std::int32_t(meanShape.size())).floats(meanShape);
        b.i32(std::int32_t(auxShape.size())).floats(auxShape);
        b.i32(std::int32_t(maps.size()));
        // Mean and projection alternate map by map; they are not stored as two separate runs.
        for (const auto& m : maps) {
            m.mean.write(b);
            m.projection.write(b);
        }
        b.i32(std::int32_t(scales.size())).ints(scales);
        // These four numbers have no count in front of them and close the file.
        b.i32(discarded).i32(reserved).i32(levelsPerOctave).i32(faceSize);
        return b.data;
    }
};

constexpr int kPoints = 68;

// 68 points on a 9 x 8 grid (the last four cells left out), in face-box units.
inline std::vector<float> gridMeanShape(float u0 = 0.1f, float u1 = 0.9f, float v0 = 0.1f, float v1 = 0.9f) {
    std::vector<float> shape;
    for (int k = 0; k < kPoints; ++k) {
        // Points fill the grid row by row. The last one, k = 67, falls in column 4 of row 7, which
        // by default is (0.5, 0.9).
        const int col = k % 9;
        const int row = k / 9;
        shape.push_back(u0 + (u1 - u0) * float(col) / 8.0f);
        shape.push_back(v0 + (v1 - v0) * float(row) / 7.0f);
    }
    return shape;
}

// Regressors of zero: every start stays where the mean shape put it.
inline RawModel identityModel(int iterations, int faceSize, std::vector<float> meanShape = gridMeanShape()) {
    RawModel m;
    m.meanShape = std::move(meanShape);
    // The mean shape holds x and y in turn, so two floats make one point.
    const auto points = std::int64_t(m.meanShape.size() / 2);
    for (int j = 0; j < iterations; ++j) {
        // Each point contributes 128 inputs and two outputs. For 68 points the projection is 8704
        // x 136, about 4.7 MB of floats per iteration.
        m.maps.push_back({RawMatrix::filled(1, 128 * points), RawMatrix::filled(128 * points, 2 * points)});
    }
    m.scales = {2, 1, 0};
    m.faceSize = faceSize;
    return m;
}

// Small random regressors (a fixed seed): the result then depends on every pixel the descriptors see.
inline RawModel randomModel() {
    RawModel m = identityModel(2, 100);
    std::mt19937 rng(11);
    std::normal_distribution<float> noise(0.0f, 0.02f);
    for (auto& map : m.maps) {
        // The generator runs on from one map to the next, so the two projections differ.
        for (float& v : map.projection.values) v = noise(rng);
        // A mean other than zero leaves a nonzero centred row even where the features are all
        // zero.
        for (float& v : map.mean.values) v = 0.05f;
    }
    return m;
}

class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X characters in place, so it needs a writable string that ends
        // in them.
        std::string pattern = (std::filesystem::temp_directory_path() / "tova-test-XXXXXX").string();
        path = mkdtemp(pattern.data());
    }
    ~TempDir() {
        std::error_code ec;
        // The overload with an error code reports failure without throwing, which matters because
        // an exception leaving a destructor ends the program.
        std::filesystem::remove_all(path, ec);
    }
    // A copy would remove the same directory a second time, possibly while the other object still
    // uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string write(const std::string& name, const std::string& bytes) const {
        // The temporary stream closes at the end of this statement, so the bytes are in the file
        // before the name is returned.
        std::ofstream(path / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        // Returns the bare name, because loadSDMModel takes directory and file name separately.
        return name;
    }
    std::string dir() const { return path.string(); }

    std::filesystem::path path;
};

// An RGB image with its own pixels; rows may carry extra bytes.
struct TestImage {
    int width = 0;
    int height = 0;
    int stride = 0;  // bytes per stored row
    std::vector<std::uint8_t> pixels;

    // `stride` is declared before `pixels` and is therefore initialised first; the buffer size
    // depends on that order.
    TestImage(int w, int h, int extraRowBytes = 0, std::uint8_t fillByte = 0)
        : width(w), height(h), stride(w * 3 + extraRowBytes), pixels(std::size_t(stride) * std::size_t(h), fillByte) {}

    std::uint8_t* at(int x, int y) { return &pixels[std::size_t(y) * std::size_t(stride) + std::size_t(x) * 3]; }
    void setGrey(int x, int y, int value) {
        // Clamping comes before the narrowing, otherwise 256 would wrap round to 0.
        const auto v = std::uint8_t(std::clamp(value, 0, 255));
        std::uint8_t* p = at(x, y);
        p[0] = p[1] = p[2] = v;
    }
    // The view borrows the pixels, so this object must outlive it. A stride of zero describes the
    // picture correctly only when the rows carry no extra bytes.
    tovalib::Image view(bool packedStrideZero = false) const {
        return {width, height, packedStrideZero ? 0 : stride, pixels.data()};
    }
    // The same picture with `extra` bytes of `filler` after every row.
    TestImage withExtraRowBytes(int extra, std::uint8_t filler) const {
        TestImage out(width, height, extra, filler);
        // Rows are copied singly because the two strides can differ. Only width * 3 bytes are
        // taken, so the new row ends keep the filler.
        for (int y = 0; y < height; ++y) {
            std::memcpy(&out.pixels[std::size_t(y) * std::size_t(out.stride)], &pixels[std::size_t(y) * std::size_t(stride)],
                        std::size_t(width) * 3);
        }
        return out;
    }
};

// Smooth random texture, so that descriptors are not all zero.
inline TestImage textureImage(int w, int h, unsigned seed = 7) {
    TestImage img(w, h);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> phase(0.0f, 6.28f);
    const float p1 = phase(rng);
    const float p2 = phase(rng);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The waves add at most 60 + 30, which keeps v between 38 and 218, so the first
            // channel needs no clamp.
            const float v = 128.0f + 60.0f * std::sin(0.11f * float(x) + p1) * std::cos(0.07f * float(y) + p2) +
                            30.0f * std::sin(0.05f * float(x + y));
            std::uint8_t* p = img.at(x, y);
            p[0] = std::uint8_t(v);
            p[1] = std::uint8_t(std::clamp(v + 20.0f, 0.0f, 255.0f));
            p[2] = std::uint8_t(std::clamp(v - 20.0f, 0.0f, 255.0f));
        }
    }
    return img;
}

// Grey Gaussian dots of the given sigma on a dark background, one at every (x, y) pair of `points`.
inline TestImage dotImage(int w, int h, const std::vector<float>& points, float sigma, int background = 30,
                          int amplitude = 200) {
    TestImage img(w, h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            float v = float(background);
            // The bound k + 1 ignores a last x that has no y.
            for (std::size_t k = 0; k + 1 < points.size(); k += 2) {
                const float dx = float(x) - points[k];
                const float dy = float(y) - points[k + 1];
                const float d2 = dx * dx + dy * dy;
                // Pixels further than six sigma are skipped to save time. There the factor is
                // below exp(-18), so even an amplitude of 200 adds less than 0.00001.
                if (d2 < 36.0f * sigma * sigma) {
                    v += float(amplitude) * std::exp(-d2 / (2.0f * sigma * sigma));
                }
            }
            // Adding 0.5 rounds to the nearest integer for positive v. One dot peaks at 30 + 200 =
            // 230 by default; where dots overlap the sum can pass 255, and setGrey limits it.
            img.setGrey(x, y, int(v + 0.5f));
        }
    }
    return img;
}

}  // namespace tovatest
