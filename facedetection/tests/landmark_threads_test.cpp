// Alignments on several threads while the landmark model is loaded, replaced and unloaded.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tova.h"
#include "tova_test_support.h"

using namespace tovatest;

namespace {

// One thread runs through load, failed load, load and unload in a loop while two others align the
// same image. An alignment that overlaps a change has to end with exactly the points of one model,
// or with STATUS_NOT_LOADED; points mixed from both models would match neither recorded result.
TEST(LandmarkThreads, AlignmentKeepsTheModelItStartedWith) {
    TempDir dir;
    RawModel bias = identityModel(1, 120);
    bias.aux.push_back(RawMatrix::filled(1, 1));
    // The bias has the length of the shape, two values for each point, because the descent step
    // adds a bias of that length and no other. It is what sets the second model's result apart.
    bias.biases.push_back(RawMatrix::filled(1, 2 * kPoints, 2.0f));
    dir.write("identity", identityModel(1, 120).bytes());
    dir.write("bias", bias.bytes());

    const TestImage img = textureImage(250, 250);
    const tovalib::Rectangle<float> rect{25, 25, 225, 225};
    std::vector<float> identityResult, biasResult;
    ASSERT_EQ(tovalib::loadSDMModel(dir.dir(), "identity"), tovalib::STATUS_OK);
    ASSERT_EQ(tovalib::align68Points(img.view(), rect, identityResult), tovalib::STATUS_OK);
    ASSERT_EQ(tovalib::loadSDMModel(dir.dir(), "bias"), tovalib::STATUS_OK);
    ASSERT_EQ(tovalib::align68Points(img.view(), rect, biasResult), tovalib::STATUS_OK);
    // If both models gave the same points, the check in the aligners could not tell them apart.
    ASSERT_NE(identityResult, biasResult);

    std::atomic<bool> done{false};
    std::thread loader([&] {
        while (!done.load()) {
            EXPECT_EQ(tovalib::loadSDMModel(dir.dir(), "identity"), tovalib::STATUS_OK);
            EXPECT_EQ(tovalib::loadSDMModel(dir.dir(), "missing"), tovalib::STATUS_LOAD_FAILED);
            EXPECT_EQ(tovalib::loadSDMModel(dir.dir(), "bias"), tovalib::STATUS_OK);
            EXPECT_EQ(tovalib::unloadSDMModel(), tovalib::STATUS_OK);
        }
    });
    std::vector<std::thread> aligners;
    for (int t = 0; t < 2; ++t) {
        aligners.emplace_back([&] {
            for (int i = 0; i < 4; ++i) {
                std::vector<float> out;
                const tovalib::Status status = tovalib::align68Points(img.view(), rect, out);
                if (status == tovalib::STATUS_OK) {
                    EXPECT_TRUE(out == identityResult || out == biasResult);
                } else {
                    EXPECT_EQ(status, tovalib::STATUS_NOT_LOADED);
                }
            }
        });
    }
    // The aligners are joined before the flag is set, so the loader keeps changing the model as
    // long as alignments run.
    for (auto& t : aligners) t.join();
    done = true;
    loader.join();
    // The loader ends a cycle with an unload, but it may see the flag before its first cycle; then
    // the bias model is still loaded here.
    tovalib::unloadSDMModel();
}

}  // namespace
