// With TOVA_LOG set, every failure of the interface writes one line naming its reason in the library's
// own words; without it, nothing at all.
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "detect_test_support.h"
#include "tova.h"
#include "tova_test_support.h"

namespace {

using tovalib::Status;
using tovatest::ModelDir;

// Keeps a table of failing calls, each with the status and the text it must produce, and runs the
// whole table once for each of three TOVA_LOG values. The test first writes the broken and the
// working model folders, loads one good detector and clears the landmark model; the table relies
// on all of that. Calls that need a landmark model load it and unload it again, because the model
// is shared by the whole process and other entries expect none. The status must be the same
// whether or not a line is written.
struct Case {
    const char* name;
    std::function<Status()> call;
    Status status;
    std::string line;  // without "tova: " and the line feed
};

// Loads into a fresh detector each time, so a failed load cannot disturb the fixture's loaded one.
// A null list is passed on as it is, which is how the case without a list file gets its error.
Status loadList(const ModelDir& dir, const char* list) {
    // Held in a named string so that the pointer taken from it stays valid until the load returns.
    const std::string base = dir.base();
    const char* baseText = base.c_str();
    tovalib::Detector detector;
    return detector.load(tovalib::DetectorParams(baseText, list));
}

// Every name and value the calls use lives as long as the returned cases.
struct Fixture {
    ModelDir dir;
    ModelDir badPatterns;  // a calibration stage whose patterns scale by 100
    // Built from dir, so dir has to be declared above it: members are initialised in the order of
    // their declaration.
    std::string base = dir.base();
    tovatest::TempDir models;
    // Empty until the test loads list.txt into it; the table must not be run before that.
    tovalib::Detector loaded;
    tovalib::CascadeParameter params = {1.0f, 64, 0.1875f, 3, 1.5f, 12};
    // The size shows up as "100 x 100" in the expected text for parameters out of range, and the
    // rectangle outside the image depends on it too.
    tovatest::TestImage image = tovatest::textureImage(100, 100);
};

std::vector<Case> cases(const Fixture& fixture) {
    // The lambdas capture these names by reference and run after this function has returned. That
    // works because each name is itself a reference to a member of the fixture; a local copy in
    // its place would be gone by then.
    const ModelDir& dir = fixture.dir;
    const std::string& base = fixture.base;
    const tovatest::TempDir& models = fixture.models;
    const tovalib::Detector& loaded = fixture.loaded;
    const tovalib::CascadeParameter& params = fixture.params;
    const tovatest::TestImage& image = fixture.image;
    return {
        {"no list file given",
         [&] { return loadList(dir, nullptr); }, tovalib::STATUS_LOAD_FAILED,
         "cascade load failed: no model folder or no list file given"},
        {"list file missing", [&] { return loadList(dir, "none.txt"); }, tovalib::STATUS_LOAD_FAILED,
         "cascade load failed: cannot read the cascade list " + base + "none.txt"},
        {"list names no stage", [&] { return loadList(dir, "empty.txt"); }, tovalib::STATUS_LOAD_FAILED,
         "cascade load failed: the cascade list " + base + "empty.txt names no stage"},
        {"stage without threshold", [&] { return loadList(dir, "nothreshold.txt"); }, tovalib::STATUS_LOAD_FAILED,
         "cascade load failed: cascade list " + base + "nothreshold.txt: stage cascades/a has no threshold"},
        {"stage folder missing", [&] { return loadList(dir, "missing.txt"); }, tovalib::STATUS_LOAD_FAILED,
         "cascade load failed: file not found: " + base + "cascades/missing/prototxt-full"},
        {"weight file missing", [&] { return loadList(dir, "noweights.txt"); }, tovalib::STATUS_LOAD_FAILED,
         "cascade load failed: file not found: " + base + "cascades/noweights/proto-full"},
        {"first convolution of two groups", [&] { return loadList(dir, "grouped.txt"); }, tovalib::STATUS_LOAD_FAILED,
         "cascade load failed: network scan: the first convolution must have a single group"},
        {"mean too short", [&] { return loadList(dir, "shortmean.txt"); }, tovalib::STATUS_LOAD_FAILED,
         "cascade load failed: network fc: mean of 10 values for an input of 192"},
        {"definition that does not parse", [&] { return loadList(dir, "garbled.txt"); }, tovalib::STATUS_LOAD_FAILED,
         "cascade load failed: Failed to parse NetParameter file: " + base +
             "cascades/garbled/prototxt-full: line 1 column 7: Expected string, got: }"},
        {"weights of another layer", [&] { return loadList(dir, "otherweights.txt"); }, tovalib::STATUS_LOAD_FAILED,
         "cascade load failed: weight file " + base + "cascades/otherweights/proto-full holds no weights for layer conv"},
        {"calibration pattern out of range", [&] { return loadList(fixture.badPatterns, "list.txt"); },
         tovalib::STATUS_LOAD_FAILED, "cascade load failed: calibration pattern with scale 100"},
        {"built-in weights missing", [&] { tovalib::Detector d; return d.loadBuiltIn(base + "a/b/c/"); },
         tovalib::STATUS_LOAD_FAILED,
         "built-in cascade load failed: file not found: " + base + "a/b/c/../../../Tova/public/cascades/x16Net-demo/proto-full"},
        {"built-in without a folder", [&] { tovalib::Detector d; return d.loadBuiltIn(""); }, tovalib::STATUS_LOAD_FAILED,
         "built-in cascade load failed: no folder for its weight files (the library's own folder is unknown)"},
        {"detect without a cascade",
         [&] { std::vector<tovalib::Detection> f; return tovalib::detect(image.view(), tovalib::Detector(), f, params); },
         tovalib::STATUS_NOT_LOADED, "detect: no cascade is loaded"},
        {"detect on an unusable image",
         [&] { std::vector<tovalib::Detection> f; return tovalib::detect({-1, 5, 0, nullptr}, loaded, f, params); },
         tovalib::STATUS_IMAGE_ERROR, "detect: unusable image (-1 x 5 pixels, rows of 0 bytes, no pixels)"},
        {"detect with parameters out of range",
         [&] {
             std::vector<tovalib::Detection> f;
             // Changed in a copy, so the other calls keep the usable parameters.
             tovalib::CascadeParameter bad = params;
             bad.referenceSize = 0;
             return tovalib::detect(image.view(), loaded, f, bad);
         },
         tovalib::STATUS_IMAGE_ERROR,
         "detect: the cascade cannot serve these parameters for a 100 x 100 image (sizes, ratios and scales out of range)"},
        {"landmark model missing", [&] { return tovalib::loadSDMModel(models.dir(), "none"); }, tovalib::STATUS_LOAD_FAILED,
         "landmark model load failed: cannot open " + models.dir() + "/none"},
        {"landmark model cut short", [&] { return tovalib::loadSDMModel(models.dir(), "short"); },
         tovalib::STATUS_LOAD_FAILED,
         "landmark model load failed: " + models.dir() + "/short is cut short or its parts do not fit together"},
        {"align68Points without a model",
         [&] { std::vector<float> p; return tovalib::align68Points(image.view(), {10, 10, 90, 90}, p); },
         tovalib::STATUS_NOT_LOADED, "landmark alignment: no landmark model is loaded"},
        {"align5Points without a model",
         [&] { std::vector<float> p; return tovalib::align5Points(image.view(), {10, 10, 90, 90}, p); },
         tovalib::STATUS_NOT_LOADED, "landmark alignment: no landmark model is loaded"},
        {"align on an image without pixels",
         [&] {
             std::vector<float> p;
             // Without a loaded model the answer would be STATUS_NOT_LOADED, and the image would
             // not be what the call fails on.
             tovalib::loadSDMModel(models.dir(), "random");
             // The status is kept before unloading, since unloading returns a status of its own.
             const Status s = tovalib::align68Points({10, 10, 30, nullptr}, {1, 1, 9, 9}, p);
             // The table runs three times, so a model left loaded here would break the cases
             // without a model in the next round.
             tovalib::unloadSDMModel();
             return s;
         },
         tovalib::STATUS_IMAGE_ERROR, "landmark alignment: the image has no pixels"},
        {"align in a rectangle under a pixel",
         [&] {
             std::vector<float> p;
             tovalib::loadSDMModel(models.dir(), "random");
             // The width is 10.5 - 10 = 0.5 pixel while the height is 80, so the width alone
             // causes the refusal.
             const Status s = tovalib::align68Points(image.view(), {10, 10, 10.5f, 90}, p);
             tovalib::unloadSDMModel();
             return s;
         },
         tovalib::STATUS_IMAGE_ERROR, "landmark alignment: the face rectangle is narrower or lower than one pixel"},
        {"align in a rectangle outside the image",
         [&] {
             std::vector<float> p;
             tovalib::loadSDMModel(models.dir(), "random");
             // The rectangle is 20 pixels wide and starts at 150 in an image that ends at 100.
             // Even a margin of another 20 pixels on each side would start at 130, still outside.
             const Status s = tovalib::align68Points(image.view(), {150, 150, 170, 170}, p);
             tovalib::unloadSDMModel();
             return s;
         },
         tovalib::STATUS_IMAGE_ERROR, "landmark alignment: the face rectangle's surroundings lie outside the image"},
    };
}

TEST(Diagnostics, EachFailureWritesItsOneLineOnlyWhenAsked) {
    Fixture fixture;
    const ModelDir& dir = fixture.dir;
    dir.writeFirstStage("cascades/a");
    dir.writeLaterStage("cascades/b");
    // The 10 is the length of the mean that the expected line sets against an input of 192.
    dir.writeLaterStage("cascades/short", 10);
    dir.writeCalibration();
    // Both files of this stage are written, so the load cannot stop at a missing file before it
    // reaches the check of the groups.
    tovatest::writeFile(dir.temp.path / "cascades/grouped" / "prototxt-full", tovatest::scanDefinition(64, 6, 3));
    tovatest::writeFile(dir.temp.path / "cascades/grouped" / "proto-full", tovatest::scanWeights(6, 0.0f, 3));
    // The definition is written without its weights, so proto-full is the file reported as
    // missing.
    tovatest::writeFile(dir.temp.path / "cascades/noweights" / "prototxt-full", tovatest::scanDefinition(64, 6));
    tovatest::writeFile(dir.temp.path / "cascades/garbled" / "prototxt-full", "name: }");
    tovatest::writeFile(dir.temp.path / "cascades/otherweights" / "prototxt-full", tovatest::scanDefinition(64, 6));
    // A readable weight file whose single layer is named "other", while the definition asks for
    // "conv"; the mismatch of names is what fails.
    tovatest::writeFile(dir.temp.path / "cascades/otherweights" / "proto-full",
                        tovatest::encodeWeights({tovatest::convLayer("other", 2, 3, 6)}));
    fixture.badPatterns.writeFirstStage("cascades/a");
    // The third number is the scale that the expected line quotes. These patterns get a folder of
    // their own because list.txt in dir has to stay loadable.
    fixture.badPatterns.writeCalibration("0 0 100\n");
    fixture.badPatterns.writeList("list.txt", "cascades/a 0.4\n");
    // A comment and a blank line: the list can be read, but neither line counts as a stage.
    dir.writeList("empty.txt", "# no stage here\n\n");
    // The stage folder itself is complete, which leaves the absent number as the reason for the
    // failure.
    dir.writeList("nothreshold.txt", "cascades/a\n");
    dir.writeList("missing.txt", "cascades/missing 0.4\n");
    dir.writeList("noweights.txt", "cascades/noweights 0.4\n");
    dir.writeList("grouped.txt", "cascades/grouped 0.4\n");
    // The first stage is good, so this load fails at its second one.
    dir.writeList("shortmean.txt", "cascades/a 0.4\ncascades/short 0.8\n");
    dir.writeList("list.txt", "cascades/a 0.4\ncascades/b 0.8\n");
    dir.writeList("garbled.txt", "cascades/garbled 0.4\n");
    dir.writeList("otherweights.txt", "cascades/otherweights 0.4\n");
    const std::string model = tovatest::randomModel().bytes();
    fixture.models.write("random", model);
    // The first half of a valid model, so the file opens and starts correctly but ends too early.
    fixture.models.write("short", model.substr(0, model.size() / 2));
    const char* base = fixture.base.c_str();
    // The calls on an unusable image and with bad parameters need a loaded cascade, or they would
    // answer STATUS_NOT_LOADED.
    ASSERT_EQ(fixture.loaded.load(tovalib::DetectorParams(base, "list.txt")), tovalib::STATUS_OK);
    // Another test in the same process may have left a model loaded.
    tovalib::unloadSDMModel();

    // Only "1" turns the lines on; "0" and an empty value mean silence. As the value changes
    // within one process, the library has to notice the change and cannot keep the first value it
    // read.
    for (const char* setting : {"1", "0", ""}) {
        SCOPED_TRACE(testing::Message() << "TOVA_LOG=" << setting);
        setenv("TOVA_LOG", setting, 1);
        for (const Case& c : cases(fixture)) {
            SCOPED_TRACE(c.name);
            // The capture covers just the call, and the whole text is compared, so a second line
            // or a missing line feed fails as well.
            testing::internal::CaptureStderr();
            const Status status = c.call();
            const std::string text = testing::internal::GetCapturedStderr();
            EXPECT_EQ(status, c.status);
            EXPECT_EQ(text, std::string(setting) == "1" ? "tova: " + c.line + "\n" : "");
        }
    }
    // Leaves the variable unset for tests that run later in this process.
    unsetenv("TOVA_LOG");
}

}  // namespace
