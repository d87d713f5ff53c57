// The landmark interface of libtova.so as a host uses it: model load and unload, 68- and 5-point alignment.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "tova.h"
#include "tova_test_support.h"

using namespace tovatest;
using tovalib::Rectangle;
using tovalib::Status;

namespace {

// Drives the landmark functions against model files that are written once for the suite into a
// shared temporary folder. The loaded model belongs to the process, not to a test, so each test
// starts by unloading it and then loads the file it needs. Identity models put points where a
// short formula predicts them, and the random model makes the result depend on the pixels. Calls
// that are refused get an output vector with known contents, which shows whether they touched it.
class LandmarkApi : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir_ = new TempDir;
        for (const int faceSize : {100, 120, 150, 183, 200}) {
            dir_->write("identity" + std::to_string(faceSize), identityModel(1, faceSize).bytes());
        }
        RawModel bias = identityModel(2, 120);
        // One auxiliary matrix, there so that the biases take effect; the second file leaves it
        // out.
        bias.aux.push_back(RawMatrix::filled(2, 2, 1.0f));
        for (int j = 0; j < 2; ++j) {
            RawMatrix b = RawMatrix::filled(1, 2 * kPoints);
            for (int k = 0; k < kPoints; ++k) {
                // Coordinates alternate x, y: even places move every point right by 1.5, odd
                // places move it up by 0.75.
                b.values[2 * std::size_t(k)] = 1.5f;
                b.values[2 * std::size_t(k) + 1] = -0.75f;
            }
            bias.biases.push_back(b);
        }
        dir_->write("bias", bias.bytes());
        // Cleared after the first file is written, so the two files differ in nothing but the
        // auxiliary matrix.
        bias.aux.clear();
        dir_->write("bias-without-aux", bias.bytes());

        dir_->write("random", randomModel().bytes());
    }
    static void TearDownTestSuite() {
        // The suite's last model would otherwise stay loaded for whatever runs next in the
        // process.
        tovalib::unloadSDMModel();
        delete dir_;
        dir_ = nullptr;
    }
    // Keeps the tests independent of their order.
    void SetUp() override { tovalib::unloadSDMModel(); }

    static Status load(const std::string& name) { return tovalib::loadSDMModel(dir_->dir(), name); }

    // Static because the suite's set-up runs before any test object exists.
    static TempDir* dir_;
};
TempDir* LandmarkApi::dir_ = nullptr;

// Where the identity model puts a mean-shape point: the box grown to 1.2 w x 1.3 h and moved down 0.15 h.
float expectedX(const Rectangle<float>& r, float u) {
    const float w = r.right - r.left;
    // For edges at 25 and 225, w is 200: u = 0 gives 25 - 10 = 15 and u = 1 gives 15 + 240 = 255.
    return r.left - 0.05f * w + 1.2f * w * u;
}
float expectedY(const Rectangle<float>& r, float v) {
    const float h = r.bottom - r.top;
    // For edges at 25 and 225, h is 200: v = 0 gives 25 + 30 = 55 and v = 1 gives 55 + 260 = 315,
    // so a point may lie below the rectangle and even below the image.
    return r.top + 0.15f * h + 1.3f * h * v;
}

TEST_F(LandmarkApi, WithoutModelAlignmentAnswersNotLoadedAndLeavesOutput) {
    const TestImage img = textureImage(250, 250);
    std::vector<float> out(3, 42.0f);
    EXPECT_EQ(tovalib::align68Points(img.view(), {25, 25, 225, 225}, out), tovalib::STATUS_NOT_LOADED);
    EXPECT_EQ(tovalib::align5Points(img.view(), {25, 25, 225, 225}, out), tovalib::STATUS_NOT_LOADED);
    EXPECT_EQ(out, std::vector<float>(3, 42.0f));
    // SetUp has already unloaded, so both calls find no model; unloading nothing still counts as
    // success.
    EXPECT_EQ(tovalib::unloadSDMModel(), tovalib::STATUS_OK);
    EXPECT_EQ(tovalib::unloadSDMModel(), tovalib::STATUS_OK);
}

// Aligns before and after three different failed loads and expects equal points, so a load has to
// succeed completely before it replaces the current model.
TEST_F(LandmarkApi, FailedLoadKeepsTheModelLoadedBefore) {
    const TestImage img = textureImage(250, 250);
    const Rectangle<float> rect{25, 25, 225, 225};
    ASSERT_EQ(load("identity120"), tovalib::STATUS_OK);
    std::vector<float> before;
    ASSERT_EQ(tovalib::align68Points(img.view(), rect, before), tovalib::STATUS_OK);

    std::string truncated = identityModel(1, 150).bytes();
    // A single missing byte at the end must be enough for a refusal. The model is built for face
    // size 150, not 120, so it is not just a copy of the loaded one.
    truncated.resize(truncated.size() - 1);
    dir_->write("truncated", truncated);
    EXPECT_EQ(load("does-not-exist"), tovalib::STATUS_LOAD_FAILED);
    EXPECT_EQ(tovalib::loadSDMModel(dir_->dir() + "/no-such-dir", "identity120"), tovalib::STATUS_LOAD_FAILED);
    EXPECT_EQ(load("truncated"), tovalib::STATUS_LOAD_FAILED);

    std::vector<float> after;
    ASSERT_EQ(tovalib::align68Points(img.view(), rect, after), tovalib::STATUS_OK);
    // Exact equality is fair here: the same model and pixels go through the same arithmetic.
    EXPECT_EQ(after, before);

    ASSERT_EQ(tovalib::unloadSDMModel(), tovalib::STATUS_OK);
    EXPECT_EQ(tovalib::align68Points(img.view(), rect, after), tovalib::STATUS_NOT_LOADED);
}

// Loading and aligning have different demands. These files load successfully, yet alignment
// answers as if no model were there, because it needs 68 points and at least one map.
TEST_F(LandmarkApi, ModelWithoutSixtyEightPointsOrMapsAnswersNotLoaded) {
    struct Case {
        const char* name;
        RawModel model;
    };
    // Zero maps, and the scales are emptied to match, so the file still loads.
    RawModel noMaps = identityModel(0, 100);
    noMaps.scales.clear();
    const Case cases[] = {
        {"empty", RawModel{}},
        {"mean shape without maps", noMaps},
        {"five points", identityModel(1, 100, std::vector<float>(10, 0.5f))},
    };
    const TestImage img = textureImage(250, 250);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dir_->write("model", c.model.bytes());
        ASSERT_EQ(load("model"), tovalib::STATUS_OK);
        std::vector<float> out(7, 1.0f);
        EXPECT_EQ(tovalib::align68Points(img.view(), {25, 25, 225, 225}, out), tovalib::STATUS_NOT_LOADED);
        EXPECT_EQ(tovalib::align5Points(img.view(), {25, 25, 225, 225}, out), tovalib::STATUS_NOT_LOADED);
        EXPECT_EQ(out.size(), 7u);
    }
}

// Compares each point with expectedX and expectedY for faces that are cropped, clamped at an edge,
// resized or partly outside. The tolerance allows for working in a smaller image: when the image
// is halved, two working pixels are four image pixels.
TEST_F(LandmarkApi, IdentityModelPlacesTheMeanShapeInTheFaceBox) {
    struct Case {
        const char* what;
        int width, height;
        Rectangle<float> rect;
        const char* model;
        float tolerance;  // two pixels of the 250 x 250 working image, in image pixels
    };
    const Case cases[] = {
        {"no crop, no resize", 250, 250, {25, 25, 225, 225}, "identity120", 2.0f},
        {"small face: crop twice its size, resize", 1000, 800, {400, 300, 500, 400}, "identity150", 2.0f},
        {"crop clamped at the top-left corner", 640, 480, {10, 8, 90, 88}, "identity183", 2.0f},
        {"crop clamped at the bottom-right corner", 640, 480, {560, 400, 635, 475}, "identity200", 2.0f},
        {"large face: no crop, the image halved", 500, 400, {100, 100, 400, 300}, "identity120", 4.0f},
        {"face partly outside the image", 250, 250, {-40, -30, 200, 210}, "identity150", 2.0f},
    };
    // The expected places hold only if the identity models carry this same mean shape.
    const std::vector<float> mean = gridMeanShape();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(load(c.model), tovalib::STATUS_OK);
        const TestImage img = textureImage(c.width, c.height);
        // Starts longer than the result, so the size of 136, two values for each of 68 points,
        // shows that old contents were replaced and not added to.
        std::vector<float> out(500, -1.0f);
        ASSERT_EQ(tovalib::align68Points(img.view(), c.rect, out), tovalib::STATUS_OK);
        ASSERT_EQ(out.size(), 136u);
        float worst = 0.0f;
        for (int k = 0; k < kPoints; ++k) {
            worst = std::max(worst, std::fabs(out[2 * k] - expectedX(c.rect, mean[2 * k])));
            worst = std::max(worst, std::fabs(out[2 * k + 1] - expectedY(c.rect, mean[2 * k + 1])));
        }
        EXPECT_LE(worst, c.tolerance);
    }
}

// All three models use face size 120, so the image is scaled alike and differences between the
// results come from the biases.
TEST_F(LandmarkApi, BiasesShiftEveryPointOnlyWhileAuxiliaryMatricesExist) {
    const TestImage img = textureImage(250, 250);
    const Rectangle<float> rect{25, 25, 225, 225};  // no crop or resize; faceSize 120 halves the image
    std::vector<float> identity, biased, ignored;
    ASSERT_EQ(load("identity120"), tovalib::STATUS_OK);
    ASSERT_EQ(tovalib::align68Points(img.view(), rect, identity), tovalib::STATUS_OK);
    ASSERT_EQ(load("bias"), tovalib::STATUS_OK);
    ASSERT_EQ(tovalib::align68Points(img.view(), rect, biased), tovalib::STATUS_OK);
    ASSERT_EQ(load("bias-without-aux"), tovalib::STATUS_OK);
    ASSERT_EQ(tovalib::align68Points(img.view(), rect, ignored), tovalib::STATUS_OK);

    // Two iterations of (1.5, -0.75) at half scale: (6, -3) in image pixels.
    for (int k = 0; k < kPoints; ++k) {
        EXPECT_NEAR(biased[2 * k] - identity[2 * k], 6.0f, 1e-3f);
        EXPECT_NEAR(biased[2 * k + 1] - identity[2 * k + 1], -3.0f, 1e-3f);
    }
    // The model without auxiliary matrices runs two iterations and identity120 one, yet the points
    // are equal: its biases are ignored and a further identity step moves nothing.
    EXPECT_EQ(ignored, identity);
}

// Each output pair is the plain average of its group: two groups have six points and three have
// one, which is taken over as it is. The order of the groups is the order of the pairs in the
// output.
TEST_F(LandmarkApi, FivePointsAreTheGroupMeansOfTheSixtyEight) {
    ASSERT_EQ(load("random"), tovalib::STATUS_OK);
    const TestImage img = textureImage(1000, 800);
    const Rectangle<float> rect{400, 300, 500, 400};
    // The 500 old values must be gone afterwards, leaving five pairs.
    std::vector<float> all, five(500, 0.0f);
    ASSERT_EQ(tovalib::align68Points(img.view(), rect, all), tovalib::STATUS_OK);
    ASSERT_EQ(tovalib::align5Points(img.view(), rect, five), tovalib::STATUS_OK);
    ASSERT_EQ(five.size(), 10u);
    const std::vector<std::vector<int>> groups = {{36, 37, 38, 39, 40, 41}, {42, 43, 44, 45, 46, 47}, {30}, {48}, {54}};
    for (std::size_t g = 0; g < groups.size(); ++g) {
        float x = 0.0f, y = 0.0f;
        for (const int k : groups[g]) {
            x += all[2 * std::size_t(k)];
            y += all[2 * std::size_t(k) + 1];
        }
        // A small tolerance, because the sums here may round differently from the library's own.
        EXPECT_NEAR(five[2 * g], x / float(groups[g].size()), 1e-3f) << "group " << g;
        EXPECT_NEAR(five[2 * g + 1], y / float(groups[g].size()), 1e-3f) << "group " << g;
    }
}

TEST_F(LandmarkApi, HonoursRowStrideAndRepeatsExactly) {
    ASSERT_EQ(load("random"), tovalib::STATUS_OK);
    const TestImage packed = textureImage(300, 220, 3);
    // A row holds 300 x 3 = 900 bytes of pixels, so the padded rows are 917 bytes apart. Code that
    // ignored the stride would start each row 17 bytes further off and read 0xFF filler as
    // picture.
    const TestImage padded = packed.withExtraRowBytes(17, 0xFF);
    const Rectangle<float> rect{100, 60, 180, 140};
    std::vector<float> fromZero, fromPacked, fromPadded, again;
    ASSERT_EQ(tovalib::align68Points(packed.view(true), rect, fromZero), tovalib::STATUS_OK);
    ASSERT_EQ(tovalib::align68Points(packed.view(), rect, fromPacked), tovalib::STATUS_OK);
    ASSERT_EQ(tovalib::align68Points(padded.view(), rect, fromPadded), tovalib::STATUS_OK);
    // The same input a second time, to show that nothing carried over from the earlier call
    // changes the points.
    ASSERT_EQ(tovalib::align68Points(padded.view(), rect, again), tovalib::STATUS_OK);
    EXPECT_EQ(fromPacked, fromZero);
    EXPECT_EQ(fromPadded, fromZero);
    EXPECT_EQ(again, fromPadded);

    // The model really looks at the pixels: another picture moves the points.
    const TestImage other = textureImage(300, 220, 4);
    std::vector<float> fromOther;
    ASSERT_EQ(tovalib::align68Points(other.view(), rect, fromOther), tovalib::STATUS_OK);
    EXPECT_NE(fromOther, fromZero);
}

TEST_F(LandmarkApi, RefusesUnusableImagesAndRectangles) {
    // With no model loaded every case would answer STATUS_NOT_LOADED and say nothing about its
    // image or rectangle.
    ASSERT_EQ(load("identity100"), tovalib::STATUS_OK);
    const TestImage img = textureImage(1000, 200);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        tovalib::Image image;
        Rectangle<float> rect;
    };
    // Each case spoils one thing. NaN needs care because every ordering comparison with it is
    // false, so a test such as "width < 1" lets it through. The huge rectangle is 2,000,000 pixels
    // wide; scaling it down to a face of about 100 leaves less than a tenth of a pixel of the
    // 1000-pixel image. A row needs 1000 x 3 = 3000 bytes, so a stride of 2999 is one short.
    const Case cases[] = {
        {"narrower than a pixel", img.view(), {100, 50, 100.5f, 150}},
        {"lower than a pixel", img.view(), {100, 50, 200, 50.9f}},
        {"right edge left of left edge", img.view(), {200, 50, 100, 150}},
        {"not a number", img.view(), {nan, 50, 200, 150}},
        {"infinite", img.view(), {100, 50, std::numeric_limits<float>::infinity(), 150}},
        {"wholly right of the image", img.view(), {1100, 50, 1110, 60}},
        {"wholly left of the image", img.view(), {-300, 50, -250, 100}},
        {"wholly below the image", img.view(), {100, 500, 150, 550}},
        {"far away", img.view(), {-1e30f, -1e30f, -1e29f, -1e29f}},
        {"so large that the face image shrinks to nothing", img.view(), {-1e6f, -1e6f, 1e6f, 1e6f}},
        {"no pixels", {1000, 200, 0, nullptr}, {100, 50, 200, 150}},
        {"zero width", {0, 200, 0, img.pixels.data()}, {100, 50, 200, 150}},
        {"stride shorter than a row", {1000, 200, 2999, img.pixels.data()}, {100, 50, 200, 150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Both calls share this vector, and its old contents must survive both refusals.
        std::vector<float> out(3, 7.0f);
        EXPECT_EQ(tovalib::align68Points(c.image, c.rect, out), tovalib::STATUS_IMAGE_ERROR);
        EXPECT_EQ(tovalib::align5Points(c.image, c.rect, out), tovalib::STATUS_IMAGE_ERROR);
        EXPECT_EQ(out, std::vector<float>(3, 7.0f));
    }
}

}  // namespace
