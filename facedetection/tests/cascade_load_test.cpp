// Loading a cascade from a model directory: the list file's lines, stage files, means, patterns, and the
// refusals of stages the pipeline could not run.
#include <gtest/gtest.h>

#include <cstdlib>

#include "cascade.h"
#include "default_cascade.h"
#include "detect_test_support.h"

namespace {

using tovalib::Cascade;
using tovatest::ModelDir;

// Walks one valid model through load: a first stage, two later stages and a calibration, then
// checks what the cascade holds afterwards. The list text packs its odd line forms between real
// stages, so a line wrongly taken for a stage, or a stage wrongly skipped, changes the count of 3
// or shifts the thresholds.
TEST(CascadeLoad, ListFileGivesStagesInOrderWithThresholds) {
    ModelDir dir;
    dir.writeFirstStage("cascades/a");
    dir.writeLaterStage("cascades/b");
    dir.writeLaterStage("cascades/c");
    dir.writeCalibration();
    // Comment, blank and whitespace-only lines name no stage; carriage returns end lines; a third token is
    // ignored; the last line has no line break.
    dir.writeList("list.txt", "# a comment\r\ncascades/a 0.4\r\n\n   \ncascades/b 0.8 extra\ncascades/c 0.5");
    Cascade cascade;
    ASSERT_EQ(cascade.load(dir.base().c_str(), "list.txt"), tovalib::STATUS_OK);
    // Asserted rather than expected, because the checks below index stages 0 to 2 and would read
    // past the end of a shorter vector.
    ASSERT_EQ(cascade.stages.size(), 3u);
    EXPECT_EQ(cascade.stages[0].threshold, 0.4f);
    EXPECT_EQ(cascade.stages[1].threshold, 0.8f);
    EXPECT_EQ(cascade.stages[2].threshold, 0.5f);
    // The first stage loads without a mean, while a later stage carries 192 values, 3 planes of 8
    // x 8.
    EXPECT_TRUE(cascade.stages[0].mean.empty());
    EXPECT_EQ(cascade.stages[1].mean.size(), 192u);
    // Load leaves the two kinds of stage in different states: the flag is already down on the
    // first stage's net and still up on the later one.
    EXPECT_FALSE(cascade.stages[0].net->firstRunPending());
    EXPECT_TRUE(cascade.stages[1].net->firstRunPending());
    EXPECT_EQ(cascade.calibration.offsetsScales.size(), 19u);
    // The list has no line for the calibration, so no threshold is read for it and the field is 0.
    EXPECT_EQ(cascade.calibration.threshold, 0.0f);
    EXPECT_TRUE(cascade.loaded && cascade.stagesLoaded && cascade.calibrationLoaded);
    // A loaded cascade answers at once and leaves the lock free.
    EXPECT_EQ(cascade.load("/nonexistent/", "none"), tovalib::STATUS_OK);
    // try_lock succeeds only if the early return released the mutex. The test then owns it and
    // must unlock it, or the next load in this process would find it held.
    EXPECT_TRUE(tovalib::loadMutex().try_lock());
    tovalib::loadMutex().unlock();
}

// Each case writes a model directory that load must refuse. Beyond the status, the cases pin how
// far loading got: a bad list or stage leaves stagesLoaded false, whereas a bad calibration is met
// after the stages are in place and leaves it true.
TEST(CascadeLoad, RefusedModelsFailWithoutLoading) {
    struct Case {
        const char* what;
        std::function<void(const ModelDir&)> write;
        // Expected value of the cascade's flag after the failure, not an input to load.
        bool stagesLoaded;
    };
    // Cases up to "no mean file" fail in the list or a stage; from "no calibration" on, the stages
    // are sound and the calibration alone is at fault.
    const std::vector<Case> cases = {
        {"no list file", [](const ModelDir&) {}, false},
        {"only comments", [](const ModelDir& d) { d.writeCalibration(); d.writeList("list.txt", "# a\n#b 0.3\n"); }, false},
        {"missing threshold",
         [](const ModelDir& d) { d.writeFirstStage("cascades/a"); d.writeCalibration(); d.writeList("list.txt", "cascades/a\n"); },
         false},
        {"threshold not a number",
         [](const ModelDir& d) { d.writeFirstStage("cascades/a"); d.writeCalibration(); d.writeList("list.txt", "cascades/a x\n"); },
         false},
        {"blank before a comment is a stage line",
         [](const ModelDir& d) { d.writeFirstStage("cascades/a"); d.writeCalibration(); d.writeList("list.txt", " #cascades/a 0.4\n"); },
         false},
        {"missing weights",
         [](const ModelDir& d) {
             d.writeFirstStage("cascades/a");
             // The definition stays in place, so the refusal has to come from the absent weights.
             std::filesystem::remove(d.temp.path / "cascades/a/proto-full");
             d.writeCalibration();
             d.writeList("list.txt", "cascades/a 0.4\n");
         },
         false},
        {"definition does not parse",
         [](const ModelDir& d) {
             d.writeFirstStage("cascades/a");
             tovatest::writeFile(d.temp.path / "cascades/a/prototxt-full", "layers { nonsense");
             d.writeCalibration();
             d.writeList("list.txt", "cascades/a 0.4\n");
         },
         false},
        {"first stage with groups",
         [](const ModelDir& d) {
             // Definition and weights are both made with 3 groups and agree with each other, which
             // leaves the grouping itself as the reason for refusal.
             tovatest::writeFile(d.temp.path / "cascades/a/prototxt-full", tovatest::scanDefinition(64, 6, 3));
             tovatest::writeFile(d.temp.path / "cascades/a/proto-full", tovatest::scanWeights(6, 0.0f, 3));
             d.writeCalibration();
             d.writeList("list.txt", "cascades/a 0.4\n");
         },
         false},
        {"weights that do not fit",
         [](const ModelDir& d) {
             d.writeFirstStage("cascades/a");
             // The definition is still the one writeFirstStage wrote; the weights are well formed
             // but sized for 5, so the sizes have to be compared.
             tovatest::writeFile(d.temp.path / "cascades/a/proto-full", tovatest::scanWeights(5));
             d.writeCalibration();
             d.writeList("list.txt", "cascades/a 0.4\n");
         },
         false},
        {"empty weight file",
         [](const ModelDir& d) {
             d.writeFirstStage("cascades/a");
             // Unlike the removed file above, this one exists and opens, so the refusal depends on
             // its content.
             tovatest::writeFile(d.temp.path / "cascades/a/proto-full", "");
             d.writeCalibration();
             d.writeList("list.txt", "cascades/a 0.4\n");
         },
         false},
        {"another stage's weight file",
         [](const ModelDir& d) {
             d.writeFirstStage("cascades/a");
             // These weights decode properly but belong to a fully connected layer, which the
             // first stage's definition does not have.
             tovatest::writeFile(d.temp.path / "cascades/a/proto-full", tovatest::fcWeights(8, 2, {0.0f, 1.0f}));
             d.writeCalibration();
             d.writeList("list.txt", "cascades/a 0.4\n");
         },
         false},
        {"weights for only some layers",
         [](const ModelDir& d) {
             d.writeFirstStage("cascades/a");
             d.writeLaterStage("cascades/b");
             // Two weighted layers in a row: "hidden" with 4 outputs feeds "fc" with 2.
             tovatest::writeFile(d.temp.path / "cascades/b/prototxt-deploy",
                                 tovatest::inputHeader("fc", 8, 8) + tovatest::fcText("hidden", "data", 4) +
                                     tovatest::fcText("fc", "hidden", 2) + tovatest::softmaxText("fc"));
             // The 2 x 4 weights fit "fc" exactly, but "hidden" gets none. Checking just the
             // layers present in the weight file would let this net through. The first stage is
             // valid here, so the case also shows that one bad later stage keeps stagesLoaded
             // false.
             tovatest::writeFile(d.temp.path / "cascades/b/proto", tovatest::encodeWeights({tovatest::fcLayer("fc", 2, 4)}));
             d.writeCalibration();
             d.writeList("list.txt", "cascades/a 0.4\ncascades/b 0.5\n");
         },
         false},
        {"mean shorter than the input",
         [](const ModelDir& d) {
             d.writeFirstStage("cascades/a");
             // One value short of the 192 a later stage needs. The file itself reads without
             // trouble, so it is the count that must be checked against the input.
             d.writeLaterStage("cascades/b", 191);
             d.writeCalibration();
             d.writeList("list.txt", "cascades/a 0.4\ncascades/b 0.5\n");
         },
         false},
        {"no mean file",
         [](const ModelDir& d) {
             d.writeFirstStage("cascades/a");
             d.writeLaterStage("cascades/b");
             // An empty mean is accepted for the first stage but not for a later one.
             std::filesystem::remove(d.temp.path / "cascades/b/mean");
             d.writeCalibration();
             d.writeList("list.txt", "cascades/a 0.4\ncascades/b 0.5\n");
         },
         false},
        {"no calibration",
         [](const ModelDir& d) { d.writeFirstStage("cascades/a"); d.writeList("list.txt", "cascades/a 0.4\n"); },
         true},
        {"no calibration patterns",
         [](const ModelDir& d) { d.writeFirstStage("cascades/a"); d.writeCalibration(""); d.writeList("list.txt", "cascades/a 0.4\n"); },
         true},
        {"pattern of a tiny scale",
         [](const ModelDir& d) { d.writeFirstStage("cascades/a"); d.writeCalibration("0 0 1e-30\n"); d.writeList("list.txt", "cascades/a 0.4\n"); },
         true},
        {"pattern of a huge scale",
         [](const ModelDir& d) { d.writeFirstStage("cascades/a"); d.writeCalibration("0 0 17\n"); d.writeList("list.txt", "cascades/a 0.4\n"); },
         true},
        {"pattern of a huge shift",
         [](const ModelDir& d) { d.writeFirstStage("cascades/a"); d.writeCalibration("0 -2000000000 1\n"); d.writeList("list.txt", "cascades/a 0.4\n"); },
         true},
        {"pattern shifting beyond sixteen inputs",
         [](const ModelDir& d) { d.writeFirstStage("cascades/a"); d.writeCalibration("385 0 1\n"); d.writeList("list.txt", "cascades/a 0.4\n"); },
         true},
        {"more patterns than classes",
         [](const ModelDir& d) {
             d.writeFirstStage("cascades/a");
             // The built-in set has 19 patterns, so the added line makes 20, and the last would
             // have no class of the calibration net to go with it.
             d.writeCalibration(tovatest::builtInPatternsText() + "0 0 1\n");
             d.writeList("list.txt", "cascades/a 0.4\n");
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new directory and a new cascade per case: files left by an earlier case could supply
        // what this one omits, and a cascade that had loaded would answer OK without reading
        // anything.
        ModelDir dir;
        c.write(dir);
        Cascade cascade;
        EXPECT_EQ(cascade.load(dir.base().c_str(), "list.txt"), tovalib::STATUS_LOAD_FAILED);
        EXPECT_FALSE(cascade.loaded);
        EXPECT_EQ(cascade.stagesLoaded, c.stagesLoaded);
        EXPECT_FALSE(cascade.calibrationLoaded);
        // Failure paths must release the mutex as well, wherever in the load they leave.
        EXPECT_TRUE(tovalib::loadMutex().try_lock());
        tovalib::loadMutex().unlock();
    }
}

// Counterpart of the refused patterns: the limits themselves are accepted. Shifts of -384 and 384
// pass where 385 fails, and scales of 16 and 0.0625 (1/16) pass where 17 and 1e-30 fail.
TEST(CascadeLoad, PatternsAtTheirBoundsLoad) {
    ModelDir dir;
    dir.writeFirstStage("cascades/a");
    dir.writeCalibration("-384 384 16\n0 0 0.0625\n");  // sixteen inputs of 24 pixels
    dir.writeList("list.txt", "cascades/a 0.4\n");
    Cascade cascade;
    EXPECT_EQ(cascade.load(dir.base().c_str(), "list.txt"), tovalib::STATUS_OK);
}

// The host's stderr stays clean unless TOVA_LOG asks for the diagnostics, which then read without source
// locations.
TEST(CascadeLoad, DiagnosticsAreQuietUnlessAsked) {
    // "1" comes last on purpose of the check: after two quiet failures in the same process, the
    // message appears only if the variable is not remembered from the first one.
    for (const char* setting : {"", "0", "1"}) {
        SCOPED_TRACE(setting);
        setenv("TOVA_LOG", setting, 1);
        ModelDir dir;
        dir.writeCalibration();
        // The named stage directory does not exist, so loading stops at its definition, the first
        // file looked for, and the message names that path.
        dir.writeList("list.txt", "cascades/missing 0.4\n");
        Cascade cascade;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(cascade.load(dir.base().c_str(), "list.txt"), tovalib::STATUS_LOAD_FAILED);
        // Ends the capture begun before load, so it has to run before the checks print anything of
        // their own.
        const std::string text = ::testing::internal::GetCapturedStderr();
        if (std::string(setting) == "1") {
            EXPECT_EQ(text, "tova: cascade load failed: file not found: " + dir.base() + "cascades/missing/prototxt-full\n");
            EXPECT_EQ(text.find(".cpp"), std::string::npos) << text;
        } else {
            EXPECT_EQ(text, "");
        }
    }
    // The variable belongs to the whole process and would otherwise stay at "1" for the tests that
    // follow.
    unsetenv("TOVA_LOG");
}

// Both readers keep what they parsed before the bad token and report no error, so it is left to
// load to reject a result of the wrong size.
TEST(CascadeLoad, MeanAndPatternFilesReadUpToTheFirstBadToken) {
    tovatest::TempDir dir;
    const auto path = [&](const char* name) { return (dir.path / name).string(); };
    tovatest::writeFile(dir.path / "mean3", "1.5 2\n3.25");
    // The 4 is a valid number but follows the word, so it is lost: the result is 1, 2.
    tovatest::writeFile(dir.path / "meanWord", "1 2 word 4");
    // Spaces and line breaks separate tokens alike, and a pattern takes three of them. The
    // trailing 7 starts a third pattern that is never completed and is dropped, leaving two.
    tovatest::writeFile(dir.path / "patterns", "1 2 0.5\n-3 4 1.25\n7");
    EXPECT_EQ(tovalib::readMeanFile(path("mean3")), (std::vector<float>{1.5f, 2.0f, 3.25f}));
    EXPECT_EQ(tovalib::readMeanFile(path("meanWord")), (std::vector<float>{1.0f, 2.0f}));
    // A file that cannot be opened gives the same empty result as one without numbers.
    EXPECT_TRUE(tovalib::readMeanFile(path("none")).empty());
    const auto patterns = tovalib::readOffsetsScales(path("patterns"));
    ASSERT_EQ(patterns.size(), 2u);
    EXPECT_EQ(patterns[1].dx, -3);
    EXPECT_EQ(patterns[1].dy, 4);
    EXPECT_EQ(patterns[1].scale, 1.25f);
}

TEST(BuiltInCascade, RecordHoldsThePatternsMeansAndThresholds) {
    const auto patterns = tovalib::builtInCalibrationPatterns();
    ASSERT_EQ(patterns.size(), 19u);
    EXPECT_EQ(patterns[10].dx, -1);
    EXPECT_EQ(patterns[10].dy, -1);
    // The quotient is formed in double and then rounded to float, so the exact comparison needs
    // the stored scale to be rounded from the same value.
    EXPECT_EQ(patterns[10].scale, float(13.0 / 12.0));
    EXPECT_EQ(patterns[9].dx, 1);
    EXPECT_EQ(patterns[9].scale, float(11.0 / 12.0));
    tovalib::DefaultCascadeRecord r;
    tovalib::fillDefaultCascadeRecord(r);
    // Sizes are 3 planes of a square input: 1728 is 3 x 24 x 24, 6912 is 3 x 48 x 48 and 432 is 3
    // x 12 x 12.
    EXPECT_EQ(r.stage2Mean.size(), 1728u);
    EXPECT_EQ(r.stage3Mean.size(), 6912u);
    EXPECT_EQ(r.calibrationMean.size(), 1728u);
    EXPECT_EQ(r.stage1Mean.size(), 432u);
    // Compared with a double literal without tolerance, so the means must be held in double
    // precision; a value passed through float would differ.
    EXPECT_EQ(r.stage2Mean[0], 93.297);
    EXPECT_EQ(r.stage3Mean[3], 92.9048);
    EXPECT_EQ(r.calibrationMean[4], 130.35);                // rest of plane 0: its average
    // Values are stored plane after plane. A plane of 24 x 24 has 576 values, so index 583 is the
    // eighth value of plane 1; for stage 3 a plane has 2304.
    EXPECT_EQ(r.calibrationMean[576 + 7], 105.12);          // plane 1
    EXPECT_EQ(r.stage3Mean[2 * 2304 + 100], 91.22);         // plane 2
    EXPECT_EQ(float(r.stageThresholds[2]), 0.98f);
}

TEST(BuiltInCascade, MissingWeightsOrNoBaseFail) {
    tovatest::TempDir dir;
    Cascade cascade;
    // The path lies inside a fresh temporary directory, so no weights can be found below it.
    EXPECT_EQ(cascade.loadBuiltIn(dir.dir() + "/a/b/c/"), tovalib::STATUS_LOAD_FAILED);
    EXPECT_FALSE(cascade.loaded);
    Cascade other;
    EXPECT_EQ(other.loadBuiltIn(""), tovalib::STATUS_LOAD_FAILED);
    EXPECT_FALSE(tovalib::libraryFolder().empty());
}

}  // namespace
