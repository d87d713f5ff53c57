// The descent's own steps, and a model learned here from the project's descriptors that finds landmarks.
#include <cblas.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "landmark_alignment.h"
#include "sift_extractor.h"
#include "tova.h"
#include "tova_test_support.h"

using namespace tovatest;

namespace {

TEST(LandmarkDescent, PlaceShapeInBox) {
    const tovalib::FaceBox box{10, 20, 100, 50};
    EXPECT_EQ(tovalib::placeShapeInBox({0.5f, 0.5f, 0.0f, 1.0f}, box), (std::vector<float>{60, 45, 10, 70}));
    EXPECT_EQ(tovalib::placeShapeInBox({0.5f}, box), (std::vector<float>{0}));
}

TEST(LandmarkDescent, PadCoversTheStartShape) {
    const cv::Mat grey(40, 50, CV_8UC1, cv::Scalar(200));
    struct Case {
        const char* what;
        std::vector<float> shape;
        int pad;
    };
    const Case cases[] = {
        {"inside: 0.4 of the width", {10, 10, 49, 39}, 20},
        {"left of the image", {-30, 5}, 30},
        {"below the image", {10, 39 + 25}, 25},
        {"far away: capped at the image size", {-1e9f, 5}, 50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cv::Mat out;
        ASSERT_EQ(tovalib::padForShape(grey, c.shape, out), c.pad);
        EXPECT_EQ(out.size(), cv::Size(50 + 2 * c.pad, 40 + 2 * c.pad));
        EXPECT_EQ(out.at<std::uint8_t>(0, 0), 0);
        EXPECT_EQ(out.at<std::uint8_t>(c.pad, c.pad), 200);
    }
}

TEST(LandmarkDescent, DescentStepAddsBiasOnlyOfTheShapesLength) {
    sdm::pca_map map;
    map.mean = sdm::matrix(1, 2);
    map.projection = sdm::matrix(2, 4);
    map.projection.fill(0.5f);
    const std::vector<float> features = {1.0f, 3.0f};  // delta: 2 for every value
    sdm::matrix bias(1, 4);
    bias.fill(10.0f);
    std::vector<float> shape = {1, 2, 3, 4};
    tovalib::descentStep(map, features, bias, shape);
    EXPECT_EQ(shape, (std::vector<float>{13, 14, 15, 16}));
    sdm::matrix otherBias(1, 3);
    otherBias.fill(10.0f);
    tovalib::descentStep(map, features, otherBias, shape);
    EXPECT_EQ(shape, (std::vector<float>{15, 16, 17, 18}));
}

// A face of 68 Gaussian dots. The rectangle covers most of the 250 x 250 image, so there is no crop and
// no resize, and a face size of 240 (the model box's width) keeps the scale: the model box is
// (15, 28, 240, 247) in image pixels and the dots sit where the mean shape puts them in it.
struct DotFace {
    static constexpr float kSigma = 2.5f;
    static constexpr int kLevel = 1;
    tovalib::Rectangle<float> rect{25, 0, 225, 190};
    tovalib::FaceBox box{15, 28, 240, 247};
    std::vector<float> mean = gridMeanShape(0.1f, 0.9f, 0.08f, 0.85f);
    std::vector<float> truth = tovalib::placeShapeInBox(mean, box);
    TestImage image = dotImage(250, 250, truth, kSigma);
};

// Fits one 128 -> 2 ridge regressor from descriptors at displaced dots to the displacement back, and
// replicates it for every landmark.
RawModel learnModel(const DotFace& face, int iterations) {
    cv::Mat rgb(face.image.height, face.image.width, CV_8UC3, const_cast<std::uint8_t*>(face.image.pixels.data()));
    cv::Mat grey, padded;
    cv::cvtColor(rgb, grey, cv::COLOR_RGB2GRAY);
    const int pad = tovalib::padForShape(grey, face.truth, padded);
    tovalib::SiftExtractor extractor(std::uint64_t(padded.cols), std::uint64_t(padded.rows), 3);
    extractor.allocate();
    extractor.buildBaseLevel(std::uint64_t(padded.cols), std::uint64_t(padded.rows), padded.ptr<std::uint8_t>());
    extractor.buildLevels();

    constexpr int kPerDot = 40;
    cv::Mat x(kPoints * kPerDot, 128, CV_32F), y(kPoints * kPerDot, 2, CV_32F);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> shift(-7.0f, 7.0f);
    std::uint8_t d[128];
    float norm = 0.0f;
    for (int k = 0; k < kPoints; ++k) {
        for (int s = 0; s < kPerDot; ++s) {
            const int row = k * kPerDot + s;
            const float dx = shift(rng), dy = shift(rng);
            extractor.describe(face.truth[2 * k] + float(pad) + dx, face.truth[2 * k + 1] + float(pad) + dy,
                               float(DotFace::kLevel), d, norm);
            for (int i = 0; i < 128; ++i) x.at<float>(row, i) = float(d[i]) * 0.00390625f;
            y.at<float>(row, 0) = -dx;
            y.at<float>(row, 1) = -dy;
        }
    }
    cv::Mat mu;
    cv::reduce(x, mu, 0, cv::REDUCE_AVG);
    const cv::Mat centred = x - cv::repeat(mu, x.rows, 1);
    const cv::Mat w = (centred.t() * centred + cv::Mat::eye(128, 128, CV_32F) * 0.5f).inv(cv::DECOMP_CHOLESKY) *
                      (centred.t() * y);

    RawModel model = identityModel(iterations, 240, face.mean);
    model.scales = {DotFace::kLevel};
    for (auto& map : model.maps) {
        for (int k = 0; k < kPoints; ++k) {
            for (int i = 0; i < 128; ++i) {
                map.mean.values[std::size_t(128 * k + i)] = mu.at<float>(0, i);
                for (int c = 0; c < 2; ++c) {
                    map.projection.values[std::size_t(128 * k + i) * 2 * kPoints + std::size_t(2 * k + c)] =
                        w.at<float>(i, c);
                }
            }
        }
    }
    return model;
}

TEST(LearnedModel, DescentFromDisplacedStartsFindsTheDots) {
    const DotFace face;
    TempDir dir;
    dir.write("learned", learnModel(face, 4).bytes());
    ASSERT_EQ(tovalib::loadSDMModel(dir.dir(), "learned"), tovalib::STATUS_OK);

    // Moving the face rectangle by whole pixels moves every start point by the same amount.
    const std::pair<float, float> displacements[] = {{4, -3}, {-5, 2}, {3, 5}, {-2, -5}};
    for (const auto& [dx, dy] : displacements) {
        SCOPED_TRACE(testing::Message() << dx << ", " << dy);
        tovalib::Rectangle<float> moved = face.rect;
        moved.left += dx;
        moved.right += dx;
        moved.top += dy;
        moved.bottom += dy;
        std::vector<float> out;
        ASSERT_EQ(tovalib::align68Points(face.image.view(), moved, out), tovalib::STATUS_OK);
        float before = 0.0f, after = 0.0f;
        for (int k = 0; k < kPoints; ++k) {
            before += std::hypot(dx, dy);
            after += std::hypot(out[2 * k] - face.truth[2 * k], out[2 * k + 1] - face.truth[2 * k + 1]);
        }
        EXPECT_LE(after, 0.3f * before) << "mean error " << after / kPoints << " from " << before / kPoints;
    }
    tovalib::unloadSDMModel();
}

// Starts spread over threads give the very bytes of the serial descent, whatever the split.
TEST(LearnedModel, DescentOnSeveralThreadsEqualsTheSerialOne) {
    const DotFace face;
    TempDir dir;
    dir.write("learned", learnModel(face, 3).bytes());
    ASSERT_EQ(tovalib::loadSDMModel(dir.dir(), "learned"), tovalib::STATUS_OK);
    tovalib::Rectangle<float> moved = face.rect;
    moved.left += 4;
    moved.right += 4;
    moved.top -= 3;
    moved.bottom -= 3;
    std::vector<float> serial;
    ASSERT_EQ(tovalib::align68Points(face.image.view(), moved, serial), tovalib::STATUS_OK);
    for (unsigned threads : {2u, 4u, 9u, 16u}) {
        SCOPED_TRACE(threads);
        tovalib::setDescentThreads(threads);
        std::vector<float> out;
        ASSERT_EQ(tovalib::align68Points(face.image.view(), moved, out), tovalib::STATUS_OK);
        EXPECT_EQ(0, std::memcmp(out.data(), serial.data(), serial.size() * sizeof(float)));
        EXPECT_EQ(out.size(), serial.size());
    }
    tovalib::setDescentThreads(1);
    tovalib::unloadSDMModel();
}

// The learned model with small values added to every weight (seeded), so that each output sums
// thousands of products whose rounding depends on their order.
RawModel perturbedModel(const DotFace& face, unsigned seed) {
    RawModel model = learnModel(face, 2);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> small(-1e-4f, 1e-4f);
    for (RawMap& map : model.maps) {
        for (float& v : map.projection.values) v += small(rng);
    }
    return model;
}

// The regressors' products follow one order of operations, so the matrix library's own thread count
// (which changes its values, and follows the machine's cores by default) does not move a point.
TEST(LearnedModel, ResultDoesNotDependOnTheMatrixLibrarysThreads) {
    const DotFace face;
    TempDir dir;
    dir.write("learned", perturbedModel(face, 23).bytes());
    ASSERT_EQ(tovalib::loadSDMModel(dir.dir(), "learned"), tovalib::STATUS_OK);
    std::vector<float> one, several;
    openblas_set_num_threads(1);
    ASSERT_EQ(tovalib::align68Points(face.image.view(), face.rect, one), tovalib::STATUS_OK);
    openblas_set_num_threads(4);
    ASSERT_EQ(tovalib::align68Points(face.image.view(), face.rect, several), tovalib::STATUS_OK);
    openblas_set_num_threads(1);
    ASSERT_EQ(one.size(), several.size());
    EXPECT_EQ(0, std::memcmp(one.data(), several.data(), one.size() * sizeof(float)));
    tovalib::unloadSDMModel();
}

// The points of one face under small random regressors, recorded bit for bit (the first point and a hash
// of all 136 floats), on one thread and on three: any change to the arithmetic of the descent shows here.
TEST(LandmarkDescent, RandomModelGivesTheRecordedPoints) {
    RawModel random = randomModel();
    TempDir dir;
    dir.write("random", random.bytes());
    ASSERT_EQ(tovalib::loadSDMModel(dir.dir(), "random"), tovalib::STATUS_OK);
    const TestImage img = textureImage(250, 250);
    for (const unsigned threads : {1u, 3u}) {
        SCOPED_TRACE(threads);
        tovalib::setDescentThreads(threads);
        std::vector<float> out;
        ASSERT_EQ(tovalib::align68Points(img.view(), {25, 25, 225, 225}, out), tovalib::STATUS_OK);
        ASSERT_EQ(out.size(), 136u);
        std::uint64_t hash = 0xcbf29ce484222325u;
        for (const float v : out) {
            std::uint32_t bits = 0;
            std::memcpy(&bits, &v, sizeof bits);
            for (int b = 0; b < 4; ++b) {
                hash = (hash ^ ((bits >> (8 * b)) & 0xffu)) * 0x100000001b3u;
            }
        }
        EXPECT_EQ(out[0], 37.776363372802734f);
        EXPECT_EQ(out[1], 79.07660675048828f);
        EXPECT_EQ(hash, 0x42ca0c07924a6e15u);
    }
    tovalib::setDescentThreads(1);
    tovalib::unloadSDMModel();
}

// A face small in a larger image is cut out and resampled; with the starts on threads the resampling, the
// scale space and the regressors' products are split too, and several callers share the helper threads
// (one waits for none: it runs its own tasks). Every result keeps the bytes of the serial descent.
TEST(LearnedModel, ConcurrentThreadedDescentsEqualTheSerialOnes) {
    const DotFace face;
    TempDir dir;
    dir.write("learned", perturbedModel(face, 17).bytes());
    ASSERT_EQ(tovalib::loadSDMModel(dir.dir(), "learned"), tovalib::STATUS_OK);
    TestImage wide(600, 500);
    for (int y = 0; y < 250; ++y) {
        std::copy_n(&face.image.pixels[std::size_t(y) * 750], 750, &wide.pixels[std::size_t(y + 150) * 1800 + 3 * 200]);
    }
    const tovalib::Rectangle<float> rects[] = {{228, 152, 423, 338}, {222, 146, 428, 345}};
    std::vector<float> serial[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(tovalib::align68Points(wide.view(), rects[i], serial[i]), tovalib::STATUS_OK);
    }
    ASSERT_NE(serial[0], serial[1]);
    tovalib::setDescentThreads(3);
    std::vector<std::thread> callers;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 3; ++t) {
        callers.emplace_back([&, t] {
            for (int i = 0; i < 3; ++i) {
                std::vector<float> out;
                const int which = (t + i) % 2;
                if (tovalib::align68Points(wide.view(), rects[which], out) != tovalib::STATUS_OK ||
                    out.size() != serial[which].size() ||
                    std::memcmp(out.data(), serial[which].data(), out.size() * sizeof(float)) != 0) {
                    ++mismatches;
                }
            }
        });
    }
    for (std::thread& t : callers) t.join();
    EXPECT_EQ(mismatches.load(), 0);
    tovalib::setDescentThreads(1);
    tovalib::unloadSDMModel();
}

// The buffers one alignment leaves behind for the next of the same size carry nothing into its result:
// descriptors of the base level alone would find the same points in both images if they did.
TEST(LearnedModel, AlignmentDoesNotDependOnThePreviousImage) {
    const DotFace face;
    TempDir dir;
    RawModel model = learnModel(face, 2);
    model.scales = {0};
    dir.write("learned", model.bytes());
    ASSERT_EQ(tovalib::loadSDMModel(dir.dir(), "learned"), tovalib::STATUS_OK);
    const TestImage other = textureImage(250, 250);
    std::vector<float> first, between, again;
    ASSERT_EQ(tovalib::align68Points(face.image.view(), face.rect, first), tovalib::STATUS_OK);
    ASSERT_EQ(tovalib::align68Points(other.view(), face.rect, between), tovalib::STATUS_OK);
    ASSERT_EQ(tovalib::align68Points(face.image.view(), face.rect, again), tovalib::STATUS_OK);
    EXPECT_NE(first, between);
    EXPECT_EQ(0, std::memcmp(first.data(), again.data(), first.size() * sizeof(float)));
    tovalib::unloadSDMModel();
}

}  // namespace
