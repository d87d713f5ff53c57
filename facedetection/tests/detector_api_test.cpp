// The detector through libtova.so: loading from a model directory and from the built-in definitions, the
// status codes, shared handles, and red squares found end to end by a first stage of the built-in topology.
#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include <gtest/gtest.h>

#include "detect_test_support.h"
#include "tova.h"

namespace {

using tovalib::Detection;
using tovalib::Detector;
using tovalib::DetectorParams;
using tovatest::BlobData;
using tovatest::LayerWeights;

tovalib::CascadeParameter squareParams() {
    return {1.0f, 192, 0.0625f, 2, 2.0f, 12};
}

// A first stage of the built-in topology that finds red 5 x 5 squares: colour differences in the first
// convolution (red minus green, red minus blue, from the centre tap only), a centre-minus-border sum over
// the pooled 5 x 5 grid of each window, and a biased last layer.
std::string redSquareStage() {
    LayerWeights conv1 = tovatest::convLayer("conv1", 16, 3, 3);
    // Input planes: 0 blue, 1 green, 2 red.
    conv1.blobs[0].at(0, 2, 1, 1) = 1.0f;
    conv1.blobs[0].at(0, 1, 1, 1) = -1.0f;
    conv1.blobs[0].at(1, 2, 1, 1) = 1.0f;
    conv1.blobs[0].at(1, 0, 1, 1) = -1.0f;
    LayerWeights fc4 = tovatest::convLayer("fc4-conv", 16, 16, 5);
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < 5; ++i) {
            for (int j = 0; j < 5; ++j) {
                const bool inner = i >= 1 && i <= 3 && j >= 1 && j <= 3;
                fc4.blobs[0].at(0, c, i, j) = (inner ? 1.0f : -2.0f) / 510.0f;
            }
        }
    }
    fc4.blobs[1].at(0, 0, 0, 0) = -8.5f;
    LayerWeights fcf = tovatest::convLayer("fcf-conv", 2, 16, 1);
    fcf.blobs[0].at(1, 0, 0, 0) = 20.0f;
    fcf.blobs[1].at(0, 0, 0, 1) = -5.0f;
    return tovatest::encodeWeights({conv1, fc4, fcf});
}

// Later stages that pass every crop with a face probability of about 0.99999.
std::string passStage(std::vector<LayerWeights> layers, int classes = 2, int winner = 1) {
    LayerWeights& last = layers.back();
    last.blobs[1].at(0, 0, 0, winner) = 12.0f;
    (void)classes;
    return tovatest::encodeWeights(layers);
}

struct BuiltInModel {
    tovatest::TempDir temp;
    std::string base;

    BuiltInModel() {
        base = (temp.path / "x/y/z/").string();
        std::filesystem::create_directories(base);
        const auto cascades = temp.path / "Tova/public/cascades";
        using tovatest::convLayer;
        using tovatest::fcLayer;
        tovatest::writeFile(cascades / "x16Net-demo/proto-full", redSquareStage());
        tovatest::writeFile(cascades / "x32Net/proto",
                            passStage({convLayer("x32-conv1", 32, 3, 5), convLayer("x16-conv1", 16, 3, 3),
                                       fcLayer("x16-fc4", 16, 400), fcLayer("x32-fc4", 64, 3200), fcLayer("fcf", 2, 80)}));
        tovatest::writeFile(cascades / "x64Net/proto",
                            passStage({convLayer("x64-conv1", 64, 3, 5), convLayer("x64-conv2", 64, 64, 5),
                                       fcLayer("x64-fc4", 256, 5184), convLayer("x32-conv1", 32, 3, 5),
                                       convLayer("x16-conv1", 16, 3, 3), fcLayer("x16-fc4", 16, 400),
                                       fcLayer("x32-fc4", 64, 3200), fcLayer("fcf", 2, 336)}));
        // Class 0 (no move) wins the calibration.
        tovatest::writeFile(cascades / "x32Net-x32-3Scales-200/proto",
                            passStage({convLayer("x28-conv1", 32, 3, 5), fcLayer("x28-fc4", 64, 3200), fcLayer("fcf", 19, 64)},
                                      19, 0));
    }
};

// A grey picture with red 5 x 5 squares placed on the first stage's cell grid, and squares of other
// colours that must not be found.
struct SquaresPicture {
    static constexpr std::array<std::array<int, 2>, 4> kRed = {{{22, 22}, {94, 28}, {52, 94}, {154, 112}}};
    tovatest::TestImage image{192, 144, 0, 128};

    SquaresPicture() {
        for (const auto& at : kRed) {
            paint(at[0], at[1], 255, 0, 0);
        }
        paint(124, 28, 0, 255, 0);
        paint(34, 76, 255, 255, 255);
        paint(172, 16, 255, 255, 0);
        paint(76, 64, 0, 0, 255);
        paint(100, 100, 255, 0, 255);
    }
    void paint(int x0, int y0, int r, int g, int b) {
        for (int y = y0; y < y0 + 5; ++y) {
            for (int x = x0; x < x0 + 5; ++x) {
                std::uint8_t* p = image.at(x, y);
                p[0] = std::uint8_t(r);
                p[1] = std::uint8_t(g);
                p[2] = std::uint8_t(b);
            }
        }
    }
};

std::vector<std::array<float, 5>> values(const std::vector<Detection>& faces) {
    std::vector<std::array<float, 5>> out;
    for (const auto& d : faces) {
        out.push_back({d.left, d.top, d.right, d.bottom, d.score});
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(DetectorApi, BuiltInTopologyFindsEachRedSquareOnce) {
    BuiltInModel model;
    Detector detector;
    ASSERT_EQ(detector.loadBuiltIn(model.base), tovalib::STATUS_OK);
    ASSERT_TRUE(detector.is_loaded());
    const SquaresPicture picture;
    std::vector<Detection> faces;
    ASSERT_EQ(tovalib::detect(picture.image.view(), detector, faces, squareParams()), tovalib::STATUS_OK);
    ASSERT_EQ(faces.size(), SquaresPicture::kRed.size());
    std::vector<bool> found(SquaresPicture::kRed.size(), false);
    for (const Detection& d : faces) {
        SCOPED_TRACE(::testing::Message() << d.left << "," << d.top << "," << d.right << "," << d.bottom);
        EXPECT_GT(d.score, 0.98f);
        EXPECT_EQ(d.right - d.left, d.bottom - d.top);
        for (std::size_t k = 0; k < found.size(); ++k) {
            const float cx = float(SquaresPicture::kRed[k][0]) + 2.5f;
            const float cy = float(SquaresPicture::kRed[k][1]) + 2.5f;
            if (d.left <= cx && cx < d.right && d.top <= cy && cy < d.bottom) {
                EXPECT_FALSE(found[k]) << "square " << k << " found twice";
                found[k] = true;
            }
        }
    }
    EXPECT_EQ(std::count(found.begin(), found.end(), true), 4);

    // Packed rows given as stride 0 or as width * 3, and rows with extra bytes, give the same faces; a
    // second call appends behind what the vector held.
    const auto padded = picture.image.withExtraRowBytes(7, 0xEE);
    for (const tovalib::Image& view : {picture.image.view(true), padded.view()}) {
        std::vector<Detection> again;
        ASSERT_EQ(tovalib::detect(view, detector, again, squareParams()), tovalib::STATUS_OK);
        EXPECT_EQ(values(again), values(faces));
    }
    const std::size_t before = faces.size();
    const std::vector<std::array<float, 5>> first = values(faces);
    ASSERT_EQ(tovalib::detect(picture.image.view(), detector, faces, squareParams()), tovalib::STATUS_OK);
    ASSERT_EQ(faces.size(), 2 * before);
    EXPECT_EQ(values({faces.begin(), faces.begin() + std::ptrdiff_t(before)}), first);
}

TEST(DetectorApi, StatusCodesAtTheBoundary) {
    const SquaresPicture picture;
    std::vector<Detection> faces = {{1, 2, 3, 4, 0.5f}};
    Detector empty;
    EXPECT_FALSE(empty.is_loaded());
    EXPECT_EQ(empty.getDetector(), nullptr);
    EXPECT_EQ(tovalib::detect(picture.image.view(), empty, faces, squareParams()), tovalib::STATUS_NOT_LOADED);
    empty.unload();

    // A failed load leaves an empty handle, not one that looks loaded.
    Detector failed;
    const DetectorParams none;
    EXPECT_EQ(std::string(none.baseDir), "");
    EXPECT_EQ(none.option, 1);
    EXPECT_EQ(tovalib::loadDetector(failed, none), tovalib::STATUS_LOAD_FAILED);
    EXPECT_FALSE(failed.is_loaded());
    EXPECT_EQ(tovalib::detect(picture.image.view(), failed, faces, squareParams()), tovalib::STATUS_NOT_LOADED);
    tovatest::TempDir elsewhere;
    EXPECT_EQ(failed.loadBuiltIn(elsewhere.dir() + "/"), tovalib::STATUS_LOAD_FAILED);
    EXPECT_FALSE(failed.is_loaded());
    // The library's own folder holds no weights here.
    EXPECT_EQ(tovalib::loadDetector(failed), tovalib::STATUS_LOAD_FAILED);
    EXPECT_EQ(faces.size(), 1u);

    tovatest::ModelDir dir;
    dir.writeComplete();
    const std::string base = dir.base();
    const char* baseText = base.c_str();
    const char* listText = "list.txt";
    Detector detector;
    ASSERT_EQ(tovalib::loadDetector(detector, DetectorParams(baseText, listText)), tovalib::STATUS_OK);
    const void* cascade = detector.getDetector();

    struct Case {
        const char* what;
        tovalib::Image image;
        tovalib::Status status;
    };
    std::vector<std::uint8_t> pixels(64 * 48 * 3, 100);
    const std::vector<Case> cases = {
        {"negative width", {-1, 10, 0, pixels.data()}, tovalib::STATUS_IMAGE_ERROR},
        {"negative height", {10, -1, 0, pixels.data()}, tovalib::STATUS_IMAGE_ERROR},
        {"no pixels pointer", {10, 10, 0, nullptr}, tovalib::STATUS_IMAGE_ERROR},
        {"rows shorter than the width", {64, 48, 64 * 3 - 1, pixels.data()}, tovalib::STATUS_IMAGE_ERROR},
        {"negative stride", {64, 48, -192, pixels.data()}, tovalib::STATUS_IMAGE_ERROR},
        {"no columns", {0, 48, 0, nullptr}, tovalib::STATUS_OK},
        {"no rows", {64, 0, 0, pixels.data()}, tovalib::STATUS_OK},
        {"plain grey", {64, 48, 0, pixels.data()}, tovalib::STATUS_OK},
    };
    const tovalib::CascadeParameter p = {1.0f, 64, 0.1875f, 3, 1.5f, 12};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<Detection> out = {{1, 2, 3, 4, 0.5f}};
        EXPECT_EQ(tovalib::detect(c.image, detector, out, p), c.status);
        if (c.status != tovalib::STATUS_OK || c.image.width == 0 || c.image.height == 0) {
            EXPECT_EQ(out.size(), 1u);
        } else {
            EXPECT_GT(out.size(), 1u);
            EXPECT_EQ(out[0].left, 1.0f);
        }
    }
    // Parameters the first stage cannot serve: a level wider than its declared 64 x 64, no smallest face.
    std::vector<Detection> out;
    const tovalib::Image grey = {64, 48, 0, pixels.data()};
    EXPECT_EQ(tovalib::detect(grey, detector, out, {2.0f, 64, 0.1875f, 3, 1.5f, 12}), tovalib::STATUS_OK);
    EXPECT_EQ(tovalib::detect(grey, detector, out, {1.0f, 64, 0.1f, 3, 1.5f, 12}), tovalib::STATUS_IMAGE_ERROR);
    EXPECT_EQ(tovalib::detect(grey, detector, out, {1.0f, 64, 0.0f, 3, 1.5f, 12}), tovalib::STATUS_IMAGE_ERROR);
    EXPECT_EQ(detector.getDetector(), cascade);

    // Loading a loaded handle again lets the old cascade go first; a failed reload leaves it empty.
    EXPECT_EQ(tovalib::loadDetector(detector, none), tovalib::STATUS_LOAD_FAILED);
    EXPECT_FALSE(detector.is_loaded());
    EXPECT_EQ(detector.getDetector(), nullptr);
    EXPECT_EQ(tovalib::detect(grey, detector, out, p), tovalib::STATUS_NOT_LOADED);
}

// Four stages, so that the calibration runs after the second and the third: a pattern that moves every box
// a sixth of its side right and down moves the faces found.
TEST(DetectorApi, CalibrationMovesTheFacesOfAFourStageCascade) {
    std::vector<std::uint8_t> pixels(64 * 48 * 3, 100);
    const tovalib::Image grey = {64, 48, 0, pixels.data()};
    const tovalib::CascadeParameter p = {1.0f, 64, 0.1875f, 3, 1.5f, 12};
    std::vector<std::vector<std::array<float, 5>>> results;
    for (const char* pattern : {"0 0 1\n", "-4 -4 1\n"}) {
        SCOPED_TRACE(pattern);
        tovatest::ModelDir dir;
        dir.writeFirstStage("cascades/a");
        for (const char* stage : {"cascades/b", "cascades/c", "cascades/d"}) {
            dir.writeLaterStage(stage);
        }
        dir.writeCalibration(pattern);
        dir.writeList("list.txt", "cascades/a 0.4\ncascades/b 0.5\ncascades/c 0.5\ncascades/d 0.5\n");
        const std::string base = dir.base();
        Detector detector;
        ASSERT_EQ(detector.load(DetectorParams(base.c_str(), "list.txt")), tovalib::STATUS_OK);
        std::vector<Detection> faces;
        ASSERT_EQ(tovalib::detect(grey, detector, faces, p), tovalib::STATUS_OK);
        ASSERT_FALSE(faces.empty());
        results.push_back(values(faces));
    }
    EXPECT_NE(results[0], results[1]);
    const auto smallestLeft = [](const std::vector<std::array<float, 5>>& faces) {
        float left = faces[0][0];
        for (const auto& f : faces) {
            left = std::min(left, f[0]);
        }
        return left;
    };
    EXPECT_GT(smallestLeft(results[1]), smallestLeft(results[0]));
}

// Settings at the ends of their ranges are refused or answered, never overflow (the sanitizers watch).
TEST(DetectorApi, ExtremeSettingsStayDefined) {
    tovatest::ModelDir dir;
    dir.writeComplete();
    const std::string base = dir.base();
    Detector detector;
    ASSERT_EQ(detector.load(DetectorParams(base.c_str(), "list.txt")), tovalib::STATUS_OK);
    std::vector<std::uint8_t> pixels(64 * 48 * 3, 100);
    const tovalib::Image grey = {64, 48, 0, pixels.data()};
    const int bigInt = std::numeric_limits<int>::max();
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const float upscale : {1e-30f, 1.0f, 1e30f, inf}) {
        for (const int reference : {1, 64, bigInt}) {
            for (const float ratio : {1e-30f, 0.1875f, 1.0f, 1e9f, 1e30f, nan}) {
                for (const int levels : {-1, 3, bigInt}) {
                    for (const float scale : {-1.0f, 1.0f, 1.0000001f, 1.5f, 1e30f}) {
                        for (const int window : {-1, 1, 12, bigInt}) {
                            std::vector<Detection> out;
                            const tovalib::Status status =
                                tovalib::detect(grey, detector, out, {upscale, reference, ratio, levels, scale, window});
                            EXPECT_TRUE(status == tovalib::STATUS_OK || status == tovalib::STATUS_IMAGE_ERROR);
                        }
                    }
                }
            }
        }
    }
}

// The no-argument load takes the built-in weights relative to the folder libtova.so was loaded from: a
// copy of the library beside a model, loaded by a child of this test, finds it.
TEST(DetectorApi, NoArgumentLoadLooksBesideTheLibrary) {
    if (const char* expected = std::getenv("TOVA_TEST_LIBRARY_FOLDER")) {
        Dl_info info{};
        ASSERT_NE(dladdr(reinterpret_cast<const void*>(&tovalib::unloadSDMModel), &info), 0);
        ASSERT_EQ(std::filesystem::path(info.dli_fname).parent_path(), std::filesystem::path(expected));
        Detector detector;
        EXPECT_EQ(tovalib::loadDetector(detector), tovalib::STATUS_OK);
        EXPECT_TRUE(detector.is_loaded());
        return;
    }
    BuiltInModel model;
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<const void*>(&tovalib::unloadSDMModel), &info), 0);
    const std::filesystem::path library(info.dli_fname);
    const std::filesystem::path folder = std::filesystem::path(model.base).parent_path();
    std::filesystem::copy_file(library, folder / library.filename());
    const std::string command = "TOVA_TEST_LIBRARY_FOLDER='" + folder.string() + "' LD_LIBRARY_PATH='" + folder.string() +
                                "' '" + std::filesystem::read_symlink("/proc/self/exe").string() +
                                "' --gtest_filter=DetectorApi.NoArgumentLoadLooksBesideTheLibrary > /dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    // Without the weights beside it the same copy fails.
    std::filesystem::remove_all(model.temp.path / "Tova");
    EXPECT_NE(std::system(command.c_str()), 0);
}

TEST(DetectorApi, CopiesShareTheCascadeUntilTheLastLetsGo) {
    tovatest::ModelDir dir;
    dir.writeComplete();
    const std::string base = dir.base();
    const DetectorParams params(base.c_str(), "list.txt");
    std::vector<std::uint8_t> pixels(64 * 48 * 3, 100);
    const tovalib::Image grey = {64, 48, 0, pixels.data()};
    const tovalib::CascadeParameter p = {1.0f, 64, 0.1875f, 3, 1.5f, 12};

    Detector a;
    ASSERT_EQ(a.load(params), tovalib::STATUS_OK);
    Detector b;
    ASSERT_EQ(b.load(params), tovalib::STATUS_OK);
    {
        Detector copy(a);
        EXPECT_EQ(copy.getDetector(), a.getDetector());
        b = a;  // b's own cascade goes, a's is shared three ways
        EXPECT_EQ(b.getDetector(), a.getDetector());
        b = b;
        a.unload();
        EXPECT_FALSE(a.is_loaded());
        std::vector<Detection> out;
        EXPECT_EQ(tovalib::detect(grey, copy, out, p), tovalib::STATUS_OK);
    }
    std::vector<Detection> out;
    EXPECT_EQ(tovalib::detect(grey, b, out, p), tovalib::STATUS_OK);
    // Reloading a shared handle leaves the other holder's cascade alone.
    Detector c = b;
    ASSERT_EQ(tovalib::loadDetector(b, params), tovalib::STATUS_OK);
    EXPECT_NE(b.getDetector(), c.getDetector());
    EXPECT_EQ(tovalib::detect(grey, c, out, p), tovalib::STATUS_OK);
    tovalib::unloadDetector(c);
    EXPECT_EQ(c.getDetector(), nullptr);
}

}  // namespace
