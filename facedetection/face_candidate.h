// Candidate face boxes of the detector and the non-maximum suppression that thins them.
#pragma once

#include <vector>

namespace tovalib {

// An integer box with exclusive right and bottom edges and the probability of the stage that scored it last.
struct FaceCandidate {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    float score = 0.0f;
};

// Greedy suppression by descending score: a candidate below `scoreFloor` ends the walk; a candidate whose
// overlap with an already kept one is strictly above `overlap` is dropped. The input is left as it was.
// Overlap as intersection over union.
std::vector<FaceCandidate> suppressByIoU(const std::vector<FaceCandidate>& list, float scoreFloor, float overlap);
// Overlap as intersection over the smaller of the two areas.
std::vector<FaceCandidate> suppressByMinArea(const std::vector<FaceCandidate>& list, float scoreFloor,
                                             float overlap);
// suppressByIoU within each group of equal width; groups in order of first appearance.
std::vector<FaceCandidate> suppressPerSize(const std::vector<FaceCandidate>& list, float scoreFloor, float overlap);

}  // namespace tovalib
