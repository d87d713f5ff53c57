// Detectors on several threads: loads run one after the other under the process-wide lock, and detectors
// holding different cascades find the same faces at once as they do alone.
#include <thread>

#include <gtest/gtest.h>

#include "detect_test_support.h"
#include "tova.h"

namespace {

// Takes one detection on the test's own thread as the yardstick, then has three threads each load
// a detector and detect three times on one shared image. Each thread counts its mismatches in a
// slot of its own. The slots are read after all threads have been joined.
TEST(DetectorThreads, LoadAndDetectOnSeveralThreads) {
    tovatest::ModelDir dir;
    dir.writeComplete();
    const std::string base = dir.base();
    const tovalib::DetectorParams params(base.c_str(), "list.txt");
    const tovatest::TestImage image = tovatest::textureImage(64, 48);
    const tovalib::CascadeParameter p = {1.0f, 64, 0.1875f, 3, 1.5f, 12};

    tovalib::Detector alone;
    ASSERT_EQ(alone.load(params), tovalib::STATUS_OK);
    std::vector<tovalib::Detection> expected;
    ASSERT_EQ(tovalib::detect(image.view(), alone, expected, p), tovalib::STATUS_OK);
    // With no face here, the comparisons below would pass without comparing anything.
    ASSERT_FALSE(expected.empty());

    constexpr int kThreads = 3;
    // One slot per thread, and the vector keeps its size, so the threads need no lock.
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            tovalib::Detector detector;
            failures[std::size_t(t)] += detector.load(params) != tovalib::STATUS_OK;
            for (int round = 0; round < 3; ++round) {
                std::vector<tovalib::Detection> faces;
                failures[std::size_t(t)] += tovalib::detect(image.view(), detector, faces, p) != tovalib::STATUS_OK;
                failures[std::size_t(t)] += faces.size() != expected.size();
                // Bounded by both sizes, so a wrong count adds a failure without an index past
                // either end.
                for (std::size_t i = 0; i < faces.size() && i < expected.size(); ++i) {
                    failures[std::size_t(t)] += faces[i].left != expected[i].left || faces[i].score != expected[i].score;
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures, std::vector<int>(kThreads, 0));
}

}  // namespace
