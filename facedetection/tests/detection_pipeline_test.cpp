// The detection pipeline's steps with their exact arithmetic, calibration, and non-maximum suppression.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "cascade.h"
#include "default_cascade.h"
#include "detect_test_support.h"

namespace {

using tovalib::CascadeParameter;
using tovalib::FaceCandidate;

CascadeParameter params(int referenceSize, float minFaceRatio, float maxUpscale = 1.0f, int maxLevels = 10,
                        float levelScale = 2.0f, int windowSize = 12) {
    return {maxUpscale, referenceSize, minFaceRatio, maxLevels, levelScale, windowSize};
}

std::vector<int> boxes(const std::vector<FaceCandidate>& list) {
    std::vector<int> out;
    for (const auto& c : list) {
        out.insert(out.end(), {c.x, c.y, c.w, c.h});
    }
    return out;
}

TEST(Suppression, TableOfOverlaps) {
    const FaceCandidate a{0, 0, 10, 10, 0.9f};
    struct Case {
        const char* what;
        std::vector<FaceCandidate> in;
        std::size_t iouKept;      // suppressByIoU at 0.5
        std::size_t minAreaKept;  // suppressByMinArea at 0.25
    };
    const std::vector<Case> cases = {
        {"empty", {}, 0, 0},
        {"one", {a}, 1, 1},
        {"half shifted", {a, {5, 0, 10, 10, 0.8f}}, 2, 1},
        {"union exactly 0.5", {a, {0, 0, 10, 20, 0.8f}}, 2, 1},
        {"touching", {a, {10, 0, 10, 10, 0.8f}}, 2, 2},
        {"nested", {{0, 0, 40, 40, 0.7f}, {10, 10, 5, 5, 0.95f}}, 2, 1},
        {"equal boxes and scores", {a, a}, 1, 1},
        {"zero width", {a, {2, 2, 0, 5, 0.95f}}, 2, 2},
        {"below the floor ends the walk", {a, {50, 50, 5, 5, -0.1f}, {80, 80, 5, 5, -0.2f}}, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(tovalib::suppressByIoU(c.in, 0.0f, 0.5f).size(), c.iouKept);
        EXPECT_EQ(tovalib::suppressByMinArea(c.in, 0.0f, 0.25f).size(), c.minAreaKept);
    }
    // Kept in descending score; the higher-scored of nested boxes survives.
    const auto nested = tovalib::suppressByMinArea(cases[5].in, 0.0f, 0.25f);
    EXPECT_EQ(nested[0].w, 5);
    const auto touching = tovalib::suppressByIoU({{10, 0, 10, 10, 0.1f}, a}, 0.0f, 0.0f);
    EXPECT_EQ(boxes(touching), (std::vector<int>{0, 0, 10, 10, 10, 0, 10, 10}));
}

TEST(Suppression, PerSizeGroupsByWidthInOrderOfAppearance) {
    const std::vector<FaceCandidate> in = {
        {0, 0, 24, 24, 0.5f}, {100, 0, 26, 26, 0.99f}, {200, 0, 24, 24, 0.6f}, {202, 0, 24, 24, 0.4f}};
    const auto out = tovalib::suppressPerSize(in, 0.0f, 0.5f);
    EXPECT_EQ(boxes(out), (std::vector<int>{200, 0, 24, 24, 0, 0, 24, 24, 100, 0, 26, 26}));
}

TEST(Pipeline, ScaleFactorAndMappingBack) {
    tovalib::ScaledImage s;
    ASSERT_EQ(tovalib::firstImageSize(640, 480, params(384, 0.03125f), s), tovalib::STATUS_OK);
    EXPECT_EQ(s.factor, 0.6f);
    EXPECT_EQ(s.width, 384);
    EXPECT_EQ(s.height, 288);
    std::vector<FaceCandidate> list = {{100, 100, 100, 12, 1.0f}};
    tovalib::mapBack(list, s.factor);
    EXPECT_EQ(boxes(list), (std::vector<int>{166, 166, 166, 20}));

    ASSERT_EQ(tovalib::firstImageSize(200, 150, params(384, 0.03125f, 1.5f), s), tovalib::STATUS_OK);
    EXPECT_EQ(s.factor, 1.5f);
    EXPECT_EQ(s.width, 300);

    // No smallest face, no window, a shrinking pyramid, or a scale beyond any input: refused.
    for (const CascadeParameter& p : {params(384, 0.001f), params(384, 0.0f), params(384, 0.03125f, 1.0f, 3, 0.5f),
                                      params(384, 0.03125f, 1.0f, 3, 2.0f, 0),
                                      params(384, 0.03125f, std::numeric_limits<float>::infinity()),
                                      params(1 << 30, 1e-9f, 1e30f, 3, 2.0f, 1 << 30),
                                      params(384, 0.03125f, 1.0f, 100, 1.0f),
                                      params(384, 0.03125f, 1.0f, 3, 2.0f, std::numeric_limits<int>::max()),
                                      params(std::numeric_limits<int>::max(), 1e-9f),
                                      params(384, 0.03125f, 1.0f, 3, std::numeric_limits<float>::quiet_NaN())}) {
        EXPECT_EQ(tovalib::firstImageSize(200, 150, p, s), tovalib::STATUS_IMAGE_ERROR);
    }
    // Settings that play no part are not looked at: no upscaling of a large image, one level only.
    EXPECT_EQ(tovalib::firstImageSize(640, 480, params(384, 0.03125f, 0.0f, 1, 0.0f), s), tovalib::STATUS_OK);
    EXPECT_EQ(s.width, 384);
}

struct ScanNet {
    tovatest::TempDir dir;
    tovalib::CascadeStage stage;
    explicit ScanNet(int side, int cell = 6) {
        stage = tovalib::loadFirstStageFromText(tovatest::scanDefinition(side, cell),
                                                tovatest::writeFile(dir.path / "w", tovatest::scanWeights(cell)));
    }
};

TEST(Pipeline, CellsMapToWindowsOfTheLevel) {
    ScanNet scan(64);
    const cv::Mat level(30, 30, CV_8UC3, cv::Scalar(90, 100, 110));
    const auto list = tovalib::scanPyramid(*scan.stage.net, level, params(30, 0.4f, 1.0f, 1));
    ASSERT_EQ(list.size(), 25u);
    for (int col = 0; col < 5; ++col) {
        EXPECT_EQ(list[std::size_t(col)].x, (std::vector<int>{0, 4, 9, 13, 17})[std::size_t(col)]);
    }
    EXPECT_EQ(list[5].y, 4);
    EXPECT_EQ(list[24].w, 12);
    EXPECT_EQ(list[24].score, 0.5f);
}

TEST(Pipeline, PyramidStopsAtTheFirstLevelThatCannotHoldTheWindow) {
    ScanNet scan(100);
    const cv::Mat first(100, 100, CV_8UC3, cv::Scalar(128, 128, 128));
    const auto list = tovalib::scanPyramid(*scan.stage.net, first, params(100, 0.12f));
    // Levels 100, 50 and 25 give 16 x 16, 8 x 8 and 4 x 4 cells; 12 x 12 is not above the window plus one.
    ASSERT_EQ(list.size(), 256u + 64u + 16u);
    EXPECT_EQ(list[0].w, 12);
    EXPECT_EQ(list[256].w, 24);
    EXPECT_EQ(list[320].w, 48);
    EXPECT_EQ(list.back().x, int(float(int(3.0f / (3.0f / 12.0f) + 0.5f)) * 4.0f));
    EXPECT_TRUE(tovalib::scanPyramid(*scan.stage.net, first, params(100, 0.12f, 1.0f, 0)).empty());
    // A first level no larger than the window plus one is not scanned either.
    const cv::Mat small(13, 40, CV_8UC3, cv::Scalar(0, 0, 0));
    EXPECT_TRUE(tovalib::scanPyramid(*scan.stage.net, small, params(100, 0.12f)).empty());
}

TEST(Pipeline, AScaleTooCloseToOneToShrinkEndsThePyramid) {
    ScanNet scan(100);
    const cv::Mat first(100, 100, CV_8UC3, cv::Scalar(128, 128, 128));
    // Level 1 is a pixel smaller; level 2 would be the same size again.
    const auto two = tovalib::scanPyramid(*scan.stage.net, first, params(100, 0.12f, 1.0f, 2, 1.0000001f));
    const auto many = tovalib::scanPyramid(*scan.stage.net, first, params(100, 0.12f, 1.0f, 50, 1.0000001f));
    EXPECT_EQ(many.size(), two.size());
    EXPECT_GT(two.size(), 256u);
}

TEST(Pipeline, ThresholdKeepsOnlyScoresAbove) {
    std::vector<FaceCandidate> list = {{0, 0, 1, 1, 0.5f}, {1, 0, 1, 1, 0.8f},
                                       {2, 0, 1, 1, std::numeric_limits<float>::quiet_NaN()}, {3, 0, 1, 1, 0.81f}};
    tovalib::keepAboveThreshold(list, 0.8f);
    EXPECT_EQ(boxes(list), (std::vector<int>{3, 0, 1, 1}));
}

// A calibration network that picks "move right by a sixth" when the red of its crop lies right of the
// centre and "move left" when it lies left; otherwise the first three classes tie and class 0 keeps the box.
struct CalibrationNet {
    tovatest::TempDir dir;
    tovalib::CascadeStage stage;
    CalibrationNet() {
        tovatest::LayerWeights fc = tovatest::fcLayer("fc", 19, 3 * 24 * 24);
        for (int n = 0; n < 19; ++n) {
            fc.blobs[1].at(0, 0, 0, n) = n == 0 || n == 2 || n == 4 ? 0.0f : -100.0f;
        }
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 24; ++x) {
                const float side = x < 12 ? -0.01f : 0.01f;
                // Plane 2 holds the red byte, plane 1 the green one.
                for (auto [plane, sign] : {std::pair{2, 1.0f}, std::pair{1, -1.0f}}) {
                    const int i = (plane * 24 + y) * 24 + x;
                    fc.blobs[0].at(0, 0, 2, i) = sign * side;
                    fc.blobs[0].at(0, 0, 4, i) = -sign * side;
                }
            }
        }
        stage = tovalib::loadStageFromText(tovatest::fcDefinition(24, 19),
                                           tovatest::writeFile(dir.path / "w", tovatest::encodeWeights({fc})),
                                           std::vector<float>(1728, 0.0f));
        stage.offsetsScales = tovalib::builtInCalibrationPatterns();
        tovalib::checkCalibrationStage(stage);
    }
};

TEST(Calibration, MovesTowardAnOffCentreSquareWithinTheImage) {
    CalibrationNet net;
    cv::Mat image(60, 100, CV_8UC3, cv::Scalar(128, 128, 128));
    image(cv::Rect(40, 20, 8, 8)).setTo(cv::Scalar(255, 0, 0));  // red, green, blue bytes
    image(cv::Rect(88, 20, 8, 8)).setTo(cv::Scalar(255, 0, 0));
    image(cv::Rect(12, 40, 8, 8)).setTo(cv::Scalar(255, 0, 0));
    const std::vector<FaceCandidate> in = {
        {24, 12, 24, 24, 0.7f},  // square right of centre: moves right by 4
        {72, 12, 24, 24, 0.6f},  // would end exactly at the right edge: stays
        {71, 12, 24, 24, 0.5f},  // ends a pixel earlier: moves
        {10, 30, 24, 24, 0.4f},  // square left of centre: moves left by 4
        {0, 0, 24, 24, 0.3f},    // grey only: class 0 keeps it
    };
    const auto out = tovalib::calibrateCandidates(net.stage, image, in);
    EXPECT_EQ(boxes(out), (std::vector<int>{28, 12, 24, 24, 72, 12, 24, 24, 75, 12, 24, 24, 6, 30, 24, 24, 0, 0, 24, 24}));
    EXPECT_EQ(out[0].score, 0.7f);
    EXPECT_THROW(tovalib::calibrateCandidates(net.stage, image, {{90, 50, 24, 24, 0.5f}}), cv::Exception);
}

TEST(Calibration, ScaleChangesTheSideByTheFloatArithmetic) {
    const auto patterns = tovalib::builtInCalibrationPatterns();
    EXPECT_EQ(int(float(24) / patterns[9].scale), 26);
    EXPECT_EQ(int(float(24) / patterns[10].scale), 22);
    EXPECT_EQ(24 - int(float(24) * (float(-4) / float(24))), 28);
}

}  // namespace
