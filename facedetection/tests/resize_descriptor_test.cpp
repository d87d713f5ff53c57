// The Lanczos-3 resize of face crops and the gradient-orientation descriptors of the landmark descent.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <numbers>
#include <random>

#include <opencv2/core.hpp>

#include "resize_antialias.h"
#include "sift_extractor.h"

namespace {

using tovalib::resize_antialias;
using tovalib::resize_antialias_oracle;

// The fixed seed gives the same pixels on each run, so a failure can be repeated. The upper bound
// of the fill is exclusive: 256 yields bytes from 0 to 255.
cv::Mat randomImage(int width, int height, int type = CV_8UC3, int seed = 3) {
    cv::Mat m(height, width, type);
    cv::RNG rng{std::uint64_t(seed)};
    rng.fill(m, cv::RNG::UNIFORM, 0, 256);
    return m;
}

// Size and type are compared first because cv::norm throws when they differ. A largest difference
// of 0 means that the samples agree in each channel.
bool sameImage(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::norm(a, b, cv::NORM_INF) == 0.0;
}

// The kernel is 1 at 0, 0 at the other whole numbers and 0 from 3 outwards, and NaN has to give 0
// as well. Between them it is sinc(x) * sinc(x / 3): at 2.5 that is 0.1273 * 0.1910 = 0.0243.
TEST(Lanczos3, KernelValues) {
    struct Case {
        float x;
        float expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {{0.0f, 1.0f},   {1.0f, 0.0f},  {-1.0f, 0.0f},     {2.0f, 0.0f},    {-2.5f, 0.0243f},
                          {0.5f, 0.6079f}, {3.0f, 0.0f}, {-3.0f, 0.0f},     {10.0f, 0.0f},   {nan, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(tovalib::lanczos3(c.x), c.expected, 1e-4f);
    }
}

// At a ratio of 1 the source pixels lie at whole distances from an output sample, where the kernel
// is 1 for the pixel itself and 0 for its neighbours, so filtering changes nothing.
TEST(ResizeAntialias, SameSizeGivesTheImageBack) {
    const cv::Mat src = randomImage(37, 23);
    EXPECT_TRUE(sameImage(resize_antialias(src, src.size()), src));
}

// Weights divided by their sum keep a constant value even where the window is cut off at the
// border; with a 1 x 1 source a single pixel has to fill the whole output. The value 254 lies
// close to the top, so a small gain error would show.
TEST(ResizeAntialias, ConstantImagesStayConstant) {
    const cv::Size sizes[] = {{500, 500}, {200, 100}, {37, 91}, {250, 251}, {1, 1}};
    for (const cv::Size size : sizes) {
        SCOPED_TRACE(size);
        const cv::Mat src(size, CV_8UC3, cv::Scalar(17, 130, 254));
        const cv::Mat out = resize_antialias(src, cv::Size(250, 250));
        ASSERT_EQ(out.size(), cv::Size(250, 250));
        EXPECT_TRUE(sameImage(out, cv::Mat(250, 250, CV_8UC3, cv::Scalar(17, 130, 254))));
    }
}

// The order matters because a pass rounds its output to bytes, so swapping the passes can change
// the result. The ratio is output over input: 600 x 300 gives 0.42 across and 0.83 down, so the
// horizontal pass runs first. Equal ratios, as with 500 x 500, also start horizontally.
TEST(ResizeAntialias, SmallerRatioPassRunsFirst) {
    struct Case {
        cv::Size from;
        bool verticalFirst;
    };
    // 200 x 100 to 250 x 250: rows grow 2.5 times, columns 1.25: the horizontal pass runs first.
    const Case cases[] = {{{200, 100}, false}, {{100, 200}, true}, {{500, 500}, false}, {{600, 300}, false}, {{300, 600}, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.from);
        const cv::Mat src = randomImage(c.from.width, c.from.height);
        // The oracle changes one dimension per call, so the inner call keeps the other at the
        // source's size and the outer call finishes it.
        const cv::Mat expected = c.verticalFirst
                                     ? resize_antialias_oracle(resize_antialias_oracle(src, src.cols, 250), 250, 250)
                                     : resize_antialias_oracle(resize_antialias_oracle(src, 250, src.rows), 250, 250);
        EXPECT_TRUE(sameImage(resize_antialias(src, cv::Size(250, 250)), expected));
    }
}

TEST(ResizeAntialias, LobesAreClampedNotWrapped) {
    // A hard edge between black and white, reduced three times: the kernel's negative lobes would give
    // values below 0 beside the edge and above 255 on its other side.
    cv::Mat src(30, 300, CV_8UC3, cv::Scalar::all(0));
    src(cv::Rect(150, 0, 150, 30)).setTo(cv::Scalar::all(255));
    const cv::Mat out = resize_antialias(src, cv::Size(100, 30));
    for (int x = 0; x < 100; ++x) {
        const int v = out.at<cv::Vec3b>(15, x)[0];
        // The edge at source column 150 lands at output column 50. Columns 48 to 51 are left out
        // because the transition itself lies there; outside them a margin of 10 allows for the
        // ripple that stays within the byte range. A wrapped -20 would read as 236 on the black
        // side.
        if (x < 48) {
            EXPECT_LE(v, 10) << "column " << x;
        } else if (x > 51) {
            EXPECT_GE(v, 245) << "column " << x;
        }
    }
}

TEST(ResizeAntialias, HonoursTheSourceRowStep) {
    const cv::Mat big = randomImage(400, 300);
    // The crop shares the big image's memory, so its rows are 1200 bytes apart although they hold
    // 600 bytes of pixels. The clone is packed, and reading the crop as if it were packed would
    // give a different picture.
    const cv::Mat crop = big(cv::Rect(31, 17, 200, 150));
    EXPECT_TRUE(sameImage(resize_antialias(crop, cv::Size(250, 250)), resize_antialias(crop.clone(), cv::Size(250, 250))));
}

// Rows are resampled eight at a time where they can be and one at a time at the end of a task: a row
// gives the same samples either way, and the samples are the plain weighted sums.
TEST(ResizeAntialias, RowsAgreeWhereverTheyFall) {
    const cv::Mat src = randomImage(97, 27);
    for (int y = 0; y < 3; ++y) src.row(y).copyTo(src.row(24 + y));  // rows 0-2 in a group of eight, 24-26 after
    // The height stays 27, so this is a horizontal pass alone and output row y depends on source
    // row y only. That makes the copied rows comparable.
    const cv::Mat out = resize_antialias_oracle(src, 40, 27);
    ASSERT_EQ(out.size(), cv::Size(40, 27));
    for (int y = 0; y < 3; ++y) {
        EXPECT_TRUE(sameImage(out.row(y), out.row(24 + y))) << "row " << y;
    }
    // Output sample 17, channel 1, of row 5, summed plainly.
    const float ratio = 97.0f / 40.0f;
    // Output sample 17 has its centre at 17.5 * 2.425 = 42.4375 in source pixels. Shrinking widens
    // the kernel's reach of 3 by the ratio to 7.275, so the sum below runs over columns 35 to 49.
    const float centre = 17.5f * ratio;
    float sum = 0.0f, weights = 0.0f;
    for (int j = std::max(0, int(std::floor(centre - 3.0f * ratio))); j < std::min(97, int(std::ceil(centre + 3.0f * ratio))); ++j) {
        // The reciprocal is multiplied in, not divided by, because float rounding depends on the
        // form of the expression and the final byte is compared without tolerance.
        const float w = tovalib::lanczos3(((float(j) + 0.5f) - centre) * (1.0f / ratio)) * (1.0f / ratio);
        sum += float(src.at<cv::Vec3b>(5, j)[1]) * w;
        weights += w;
    }
    const float v = sum * (1.0f / weights);
    // A negative sum becomes 0, a sum that would round to 255 or more becomes 255, and the rest is
    // rounded half up by adding 0.5 and truncating.
    EXPECT_EQ(int(out.at<cv::Vec3b>(5, 17)[1]), v < 0.0f ? 0 : v + 0.5f >= 255.0f ? 255 : int(v + 0.5f));
}

TEST(ResizeAntialias, RefusesOtherTypesAndTwoDimensionsAtOnce) {
    for (const int type : {CV_8UC1, CV_32FC3, CV_16UC3}) {
        SCOPED_TRACE(type);
        EXPECT_THROW(resize_antialias(cv::Mat(20, 20, type, cv::Scalar::all(1)), cv::Size(250, 250)), cv::Exception);
    }
    // A change of both dimensions is answered by the oracle with an empty image, not with an
    // exception.
    EXPECT_TRUE(resize_antialias_oracle(randomImage(20, 20), 30, 30).empty());
}

// The number of taps is odd, so one tap sits on the pixel itself. The taps mirror around it, rise
// strictly towards it and add up to 1, which keeps the brightness of a blurred image.
TEST(GaussianKernel, TapsIntegrateTheGaussianOverPixels) {
    struct Case {
        float sigma;
        std::size_t taps;
    };
    const Case cases[] = {{std::sqrt(0.39f), 5}, {0.8f * std::sqrt(std::cbrt(4.0f) - 1.0f), 5}, {0.3f, 3}, {2.0f, 15}, {5.0f, 37}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sigma);
        const std::vector<float> k = tovalib::gaussianKernel(c.sigma);
        ASSERT_EQ(k.size(), c.taps);
        float sum = 0.0f;
        for (std::size_t i = 0; i < k.size(); ++i) {
            sum += k[i];
            EXPECT_EQ(k[i], k[k.size() - 1 - i]);
            if (i > 0 && i <= k.size() / 2) {
                EXPECT_LT(k[i - 1], k[i]);
            }
        }
        EXPECT_NEAR(sum, 1.0f, 1e-6f);
        const std::size_t r = k.size() / 2;
        // The weight of a pixel at distance i is proportional to erf((i + 0.5) * d) - erf((i -
        // 0.5) * d). Comparing the ratio of two neighbouring taps cancels the normalisation. For
        // sigma 2 it is about 0.8848, while a Gaussian sampled at pixel centres would give 0.8825,
        // well outside the tolerance.
        const double d = 1.0 / (double(c.sigma) * std::sqrt(2.0));
        const double centre = std::erf(0.5 * d) - std::erf(-0.5 * d);
        const double first = std::erf(1.5 * d) - std::erf(0.5 * d);
        EXPECT_NEAR(k[r + 1] / k[r], first / centre, 1e-5);
    }
}

TEST(FilterSeparable, EveryVariantGivesTheGeneralResult) {
    const int w = 23, h = 17;
    std::vector<float> src(std::size_t(w * h));
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = float((i * 7919) % 101) / 100.0f;
    for (std::size_t n = 1; n <= 17; ++n) {
        SCOPED_TRACE(n);
        std::vector<float> kernel(n);
        // The taps rise from one end to the other and do not add up to 1, so a variant that
        // mirrors the kernel or normalises it would differ from the general filter.
        for (std::size_t i = 0; i < n; ++i) kernel[i] = 0.1f + 0.05f * float(i);
        std::vector<float> general(src.size()), variant(src.size());
        tovalib::filterSeparable(src.data(), w, h, w, kernel.data(), n, general.data(), w);
        // The shortest variant that holds n taps is taken, so each is also run with fewer taps
        // than its name says: n = 6 goes to filterSeparable9.
        auto* member = n == 1 ? tovalib::filterScale
                     : n <= 5 ? tovalib::filterSeparable5
                     : n <= 9 ? tovalib::filterSeparable9
                     : n <= 13 ? tovalib::filterSeparable13
                               : tovalib::filterSeparable17;
        member(src.data(), w, h, w, kernel.data(), n, variant.data(), w);
        // A single tap may differ from the general result by a few units in the last place; longer
        // kernels have to agree exactly.
        if (n == 1) {
            for (std::size_t i = 0; i < src.size(); ++i) EXPECT_FLOAT_EQ(variant[i], general[i]);
        } else {
            EXPECT_EQ(variant, general);
        }
    }
    // Edges are extended with copies of the outermost samples: a constant image stays constant.
    const std::vector<float> flat(std::size_t(w * h), 0.5f);
    const std::vector<float> kernel = tovalib::gaussianKernel(2.0f);
    std::vector<float> out(flat.size());
    tovalib::filterSeparable(flat.data(), w, h, w, kernel.data(), kernel.size(), out.data(), w);
    for (const float v : out) EXPECT_NEAR(v, 0.5f, 1e-6f);
}

TEST(FastAtan2, ApproximatesAtan2) {
    EXPECT_EQ(tovalib::fastAtan2(0.0f, 0.0f), 0.0f);
    EXPECT_NEAR(tovalib::fastAtan2(-1.0f, 0.0f), -1.5707963f, 1e-7f);
    EXPECT_NEAR(tovalib::fastAtan2(1.0f, 1.0f), 0.78125f, 1e-6f);
    for (int deg = -179; deg <= 180; deg += 7) {
        const double a = deg * std::numbers::pi / 180.0;
        EXPECT_NEAR(tovalib::fastAtan2(float(3 * std::sin(a)), float(3 * std::cos(a))), a, 0.005) << deg;
    }
}

// A linear ramp of the given direction, as the extractor's 8-bit input.
std::vector<std::uint8_t> ramp(int size, double degrees, double slope = 4.0) {
    std::vector<std::uint8_t> px(std::size_t(size * size));
    // The centre pixel is 128, and y grows downwards, so 90 degrees means brighter towards the
    // bottom. Size and slope must keep the values within a byte, since the cast would wrap: 31
    // pixels with slope 6 at 45 degrees reach 128 + 15 * 1.414 * 6 = 255.28, which still rounds to
    // 255.
    const double a = degrees * std::numbers::pi / 180.0;
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            px[std::size_t(y * size + x)] =
                std::uint8_t(std::lround(128.0 + slope * ((x - size / 2) * std::cos(a) + (y - size / 2) * std::sin(a))));
    return px;
}

// The steps depend on each other: the buffers are allocated first, then the base level is made
// from the pixels, then the further levels from it. The pixel vector must hold w * h bytes in
// packed rows.
tovalib::SiftExtractor extractorFor(const std::vector<std::uint8_t>& px, int w, int h) {
    tovalib::SiftExtractor e(std::uint64_t(w), std::uint64_t(h), 3);
    e.allocate();
    e.buildBaseLevel(std::uint64_t(w), std::uint64_t(h), px.data());
    e.buildLevels();
    return e;
}

// With the argument 3 the scale grows by the cube root of 2 per level, so it doubles after three,
// and six levels are kept. Blurring leaves a flat image flat, so each level holds the input byte
// scaled to 0..1, here 50 / 255.
TEST(SiftExtractor, LevelsFormOneOctave) {
    const auto e = extractorFor(std::vector<std::uint8_t>(100, 50), 10, 10);
    EXPECT_EQ(e.levelCount(), 6u);
    EXPECT_FLOAT_EQ(e.levelRatio(), std::cbrt(2.0f));
    for (std::size_t j = 0; j < e.levelCount(); ++j) {
        for (const float v : e.level(j)) ASSERT_NEAR(v, 50.0f / 255.0f, 1e-6f);
    }
}

// Eight bins lie 45 degrees apart; a gradient goes to the nearest one, and the rest of its weight
// to the neighbour on its other side, wrapping from 0 to 7. At 20 degrees the position is about
// 0.447, so bin 0 gets 0.553 and bin 1 the rest. At 45 degrees fastAtan2 falls slightly short,
// which leaves 0.9947 for bin 1.
TEST(SiftExtractor, GradientOrientationBins) {
    struct Case {
        double degrees;
        int bin;
        int neighbourBin;
        float binWeight;
    };
    const Case cases[] = {{0, 0, 7, 1.0f},    {90, 2, 1, 1.0f},     {180, 4, 3, 1.0f},
                          {270, 6, 5, 1.0f},  {20, 0, 1, 0.553f},   {45, 1, 0, 0.9947f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.degrees);
        auto e = extractorFor(ramp(31, c.degrees, 6.0), 31, 31);
        e.computeGradients(0);
        // The record of the centre pixel, row 15 and column 15, is read because the extended
        // borders affect it least.
        const tovalib::GradientRecord& r = e.gradients(0)[15 * 31 + 15];
        EXPECT_EQ(r.bin, c.bin);
        // On a bin's exact direction, rounding decides which side the neighbour is on, so it is
        // checked only when it carries real weight.
        if (c.binWeight < 0.999f) {
            EXPECT_EQ(r.neighbourBin, c.neighbourBin);
        }
        EXPECT_NEAR(r.binWeight, c.binWeight, 0.03f);
        EXPECT_NEAR(r.binWeight + r.neighbourWeight, 1.0f, 1e-6f);
        EXPECT_GT(r.magnitude, 0.0f);
    }
}

TEST(SiftExtractor, DescriptorOfARampHasOneOrientation) {
    auto e = extractorFor(ramp(61, 0.0, 2.0), 61, 61);
    std::uint8_t d[128];
    float norm = 0.0f;
    e.describe(30.2f, 29.7f, 1.0f, d, norm);
    EXPECT_GT(norm, 0.5f);
    int total = 0;
    for (int i = 0; i < 128; ++i) {
        // The descriptor has 16 cells of eight bins, and a gradient at 0 degrees falls in bin 0 of
        // its cell. Only indices divisible by 8 may therefore be non-zero.
        if (i % 8 != 0) {
            EXPECT_EQ(d[i], 0) << i;
        }
        total += d[i];
    }
    EXPECT_GT(total, 0);
}

TEST(SiftExtractor, FlatFarAndEdgePoints) {
    auto flat = extractorFor(std::vector<std::uint8_t>(50 * 40, 90), 50, 40);
    std::uint8_t d[128];
    // The norm starts at 1 so that the 0 below has to come from describe.
    float norm = 1.0f;
    flat.describe(25, 20, 2.0f, d, norm);
    EXPECT_EQ(norm, 0.0f);
    EXPECT_EQ(std::count(d, d + 128, 0), 128);

    std::vector<std::uint8_t> px(50 * 40);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t((i * 37 + i / 50 * 11) % 256);
    auto textured = extractorFor(px, 50, 40);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The points lie far outside the image, or are NaN or too large for an integer pixel position.
    // They have to end like a flat patch, with zero bytes and a norm of 0.
    for (const auto& [x, y] : std::vector<std::pair<float, float>>{{-500, 20}, {25, 1e12f}, {nan, 3}, {1e30f, -1e30f}}) {
        norm = 1.0f;
        textured.describe(x, y, 1.0f, d, norm);
        EXPECT_EQ(norm, 0.0f);
        EXPECT_EQ(std::count(d, d + 128, 0), 128);
    }
    textured.describe(1.0f, 1.0f, 2.0f, d, norm);  // only the part inside rows and columns 1 to size - 2
    EXPECT_GT(norm, 0.0f);
    // This point rounds to column 48 and row 38, the last ones inside the usable area of a 50 x 40
    // image.
    textured.describe(48.4f, 38.4f, 0.0f, d, norm);
    EXPECT_GT(norm, 0.0f);
}

// The descriptor written out plainly: every window pixel, every cell checked, in window order.
std::vector<std::uint8_t> plainDescriptor(tovalib::SiftExtractor& e, int width, int height, float x, float y, int f) {
    // Adding 0.5 and truncating rounds towards zero below -0.5: -5.0 becomes -4, where floor would
    // give -5. The test's points go down to -5, so the form matters.
    const auto xi = std::int64_t(double(x) + 0.5), yi = std::int64_t(double(y) + 0.5);
    float k = 1.0f;
    for (int i = 0; i < f; ++i) k *= e.levelRatio();
    // s is the width of a cell in pixels, 3.2 at level 0 and 6.4 at level 3. The radius is half
    // the diagonal of the 4 x 4 cells, rounded: 3.2 * 1.414 * 2 = 9.05 gives 9.
    const float s = k * 0.8f * 4.0f;
    const auto radius = std::int64_t(double(s) * std::sqrt(2.0) * 4.0 * 0.5 + 0.5);
    e.computeGradients(std::size_t(f));
    const auto& g = e.gradients(std::size_t(f));
    float hist[128] = {};
    // The window is cut to rows and columns 1 to size - 2. For a point far enough outside, the
    // lower bound exceeds the upper one, the loop does not run and the histogram stays zero.
    for (std::int64_t dy = std::max(-radius, 1 - yi); dy <= std::min(radius, height - yi - 2); ++dy) {
        for (std::int64_t dx = std::max(-radius, 1 - xi); dx <= std::min(radius, width - xi - 2); ++dx) {
            const tovalib::GradientRecord& r = g[std::size_t((yi + dy) * width + xi + dx)];
            // Offsets are measured from the exact point, not from the rounded pixel, and the 0.5
            // puts cell centres on whole numbers from -2 to 1. A pixel exactly at the point gets
            // -0.5 and is shared equally by cells -1 and 0.
            const float cx = (float(dx) + (float(xi) - x)) / s - 0.5f;
            const float cy = (float(dy) + (float(yi) - y)) / s - 0.5f;
            const float bx = std::floor(cx), by = std::floor(cy), fx = cx - bx, fy = cy - by;
            const float b = r.magnitude * r.binWeight;
            // Multiplying a bin's share by this ratio turns it into the neighbour's share; the
            // small constant keeps the division finite when the bin's weight is 0.
            const float ratio = r.neighbourWeight / (r.binWeight + 0.000001f);
            const float w[4] = {b * (1 - fx) * (1 - fy), b * fx * (1 - fy), b * (1 - fx) * fy, b * fx * fy};
            const int cxs[4] = {int(bx), int(bx) + 1, int(bx), int(bx) + 1};
            const int cys[4] = {int(by), int(by), int(by) + 1, int(by) + 1};
            for (int q = 0; q < 4; ++q) {
                // The share of a cell outside the grid is dropped, not passed on to the cells
                // inside.
                if (cxs[q] < -2 || cxs[q] > 1 || cys[q] < -2 || cys[q] > 1) continue;
                // A row of cells takes 32 floats and a cell 8, so cell (-2, -2) starts at 0 and
                // cell (1, 1) at 120.
                float* bins = &hist[(cys[q] + 2) * 32 + (cxs[q] + 2) * 8];
                bins[r.bin] += w[q];
                bins[r.neighbourBin] += w[q] * ratio;
            }
        }
    }
    float sum = 0.0f;
    for (const float v : hist) sum += v * v;
    const float norm = std::sqrt(sum);
    std::vector<std::uint8_t> out(128, 0);
    // Weak patches, with a norm of at most 0.5, keep the zero descriptor and are not scaled up.
    if (norm <= 0.5f) return out;
    float sum2 = 0.0f;
    for (float& v : hist) {
        // Capping at 0.2 limits how much a few strong gradients count, and the second norm
        // restores unit length. Sixteen equal values of 0.25 are capped to 0.2, have the norm 0.8
        // and end as 0.25 * 255 + 0.5, stored as 64.
        v = std::min(v / norm, 0.2f);
        sum2 += v * v;
    }
    for (int i = 0; i < 128; ++i) out[std::size_t(i)] = std::uint8_t(hist[i] / std::sqrt(sum2) * 255.0f + 0.5f);
    return out;
}

TEST(SiftExtractor, DescriptorsMatchThePlainComputation) {
    const int w = 90, h = 70;
    std::vector<std::uint8_t> px(std::size_t(w * h), 0);
    // The texture stays between 28 and 228 and is surrounded by a black frame, so the points meet
    // texture, the frame's edge, flat ground and the outside of the image.
    for (int y = 10; y < h - 10; ++y)
        for (int x = 12; x < w - 12; ++x)
            px[std::size_t(y * w + x)] = std::uint8_t(128 + 100 * std::sin(0.3 * x) * std::cos(0.23 * y + 0.02 * x * x / 10));
    auto e = extractorFor(px, w, h);
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> px_x(-5.0f, float(w) + 5.0f), px_y(-5.0f, float(h) + 5.0f);
    int described = 0;
    for (int i = 0; i < 200; ++i) {
        const float x = px_x(rng), y = px_y(rng);
        const int level = i % 6;
        std::uint8_t d[128];
        float norm = 0.0f;
        e.describe(x, y, float(level), d, norm);
        ASSERT_EQ(std::vector<std::uint8_t>(d, d + 128), plainDescriptor(e, w, h, x, y, level))
            << x << ", " << y << " level " << level;
        described += norm > 0.0f;
    }
    // More than half of the points must give a real descriptor; otherwise the comparison could
    // pass on zeros alone.
    EXPECT_GT(described, 100);
}

// Runs the tasks last to first, so that a task depending on another's output would show.
const tovalib::ParallelFor kBackwards = [](std::size_t count, const std::function<void(std::size_t)>& task) {
    // Comparing before the decrement lets the unsigned index reach task 0 and runs nothing for a
    // count of 0.
    for (std::size_t i = count; i-- > 0;) task(i);
};

TEST(Parallel, SplitResizeAndScaleSpaceEqualTheWholeOnes) {
    for (const cv::Size size : {cv::Size(250, 250), cv::Size(97, 61), cv::Size(300, 410)}) {
        SCOPED_TRACE(testing::Message() << size);
        const cv::Mat src = randomImage(173, 229);
        EXPECT_TRUE(sameImage(resize_antialias(src, size, kBackwards), resize_antialias(src, size)));
    }
    const int w = 77, h = 101;
    std::vector<std::uint8_t> px(std::size_t(w * h));
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t((i * 37 + i / 77 * 11) % 256);
    const auto whole = extractorFor(px, w, h);
    tovalib::SiftExtractor split(std::uint64_t(w), std::uint64_t(h), 3);
    split.allocate();
    // The runner is set before the base level is built, so that this step can be split as well as
    // the later levels.
    split.setParallel(kBackwards);
    split.buildBaseLevel(std::uint64_t(w), std::uint64_t(h), px.data());
    split.buildLevels();
    for (std::size_t j = 0; j < whole.levelCount(); ++j) {
        EXPECT_EQ(split.level(j), whole.level(j)) << "level " << j;
    }
    // Gradients computed in row tasks give the same descriptors.
    auto serial = extractorFor(px, w, h);
    for (std::size_t j = 0; j < whole.levelCount(); ++j) {
        // Here the gradients are computed ahead of the descriptors, while the serial extractor
        // gets them within describe.
        split.computeGradients(j);
        for (const auto& [x, y] : std::vector<std::pair<float, float>>{{38.5f, 50.2f}, {10.0f, 90.7f}, {70.1f, 3.3f}}) {
            std::uint8_t a[128], b[128];
            float normA = 0.0f, normB = 0.0f;
            split.describe(x, y, float(j), a, normA);
            serial.describe(x, y, float(j), b, normB);
            EXPECT_TRUE(std::equal(a, a + 128, b)) << "level " << j << " at " << x << ", " << y;
            EXPECT_EQ(normA, normB);
        }
    }
}

// Levels left out by buildLevels are built when a descriptor first needs them, from the same image.
TEST(SiftExtractor, LevelsAreBuiltWhenFirstNeeded) {
    std::vector<std::uint8_t> px(70 * 60);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t((i * 29 + i / 70 * 13) % 256);
    auto whole = extractorFor(px, 70, 60);
    tovalib::SiftExtractor lazy(70, 60, 3);
    lazy.allocate();
    lazy.buildBaseLevel(70, 60, px.data());
    lazy.buildLevels(2);
    // Level 4 is asked for first, then a lower level, the last one and the base, so the result
    // must not depend on levels being requested in rising order.
    for (const int level : {4, 1, 5, 0}) {
        SCOPED_TRACE(level);
        std::uint8_t a[128], b[128];
        float normA = 0.0f, normB = 0.0f;
        lazy.describe(35.4f, 29.6f, float(level), a, normA);
        whole.describe(35.4f, 29.6f, float(level), b, normB);
        EXPECT_TRUE(std::equal(a, a + 128, b));
        EXPECT_GT(normA, 0.0f);
        // The level is compared after describe because that call is what builds it if it was left
        // out.
        EXPECT_EQ(lazy.level(std::size_t(level)), whole.level(std::size_t(level)));
    }
}

// The six levels are numbered 0 to 5, so -7 is treated as 0 and 100 as 5. The last check shows
// that the level has an effect at all; without it, an ignored argument would pass.
TEST(SiftExtractor, ScaleLevelsOutsideTheOctaveAreClamped) {
    std::vector<std::uint8_t> px(60 * 60);
    for (std::size_t i = 0; i < px.size(); ++i) px[i] = std::uint8_t((i * 53 + i / 60 * 7) % 256);
    auto e = extractorFor(px, 60, 60);
    std::uint8_t low[128], lowest[128], high[128], highest[128];
    float norm = 0.0f;
    e.describe(30, 30, 0.0f, low, norm);
    e.describe(30, 30, -7.0f, lowest, norm);
    e.describe(30, 30, 5.0f, high, norm);
    e.describe(30, 30, 100.0f, highest, norm);
    EXPECT_TRUE(std::equal(low, low + 128, lowest));
    EXPECT_TRUE(std::equal(high, high + 128, highest));
    EXPECT_FALSE(std::equal(low, low + 128, high));
}

}  // namespace
