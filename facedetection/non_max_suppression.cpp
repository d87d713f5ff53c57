// Greedy non-maximum suppression over candidate boxes, by intersection over union or over the smaller area.
#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

#include "face_candidate.h"

namespace tovalib {

namespace {

// Visits candidates from the highest score down and keeps one unless an already kept box overlaps
// it by more than the limit. The public functions share a single greedy loop and differ in how
// overlap is measured or how candidates are grouped first. Results are copies in the order they
// were kept, so the input list stays unchanged.
enum class Measure { IoU, MinArea };

// Intersection in pixels, 0 when the boxes do not overlap (edges are exclusive).
float intersection(const FaceCandidate& p, const FaceCandidate& q) {
    const int iw = std::min(q.x + q.w, p.x + p.w) - std::max(q.x, p.x);
    const int ih = std::min(q.y + q.h, p.y + p.h) - std::max(q.y, p.y);
    if (iw <= 0 || ih <= 0) {
        return 0.0f;
    }
    return float(iw * ih);
}

bool suppresses(const FaceCandidate& kept, const FaceCandidate& p, Measure measure, float overlap) {
    const float a = intersection(p, kept);
    // A positive intersection implies that both boxes have positive sides, so the divisions below
    // never meet a zero area.
    if (!(a > 0.0f)) {
        return false;
    }
    float ratio = 0.0f;
    if (measure == Measure::IoU) {
        ratio = a / (float(kept.w * kept.h + p.w * p.h) - a);
    } else {
        // Dividing by the smaller area catches nesting: a 10x10 box inside a 40x40 one gives 1.0
        // here, but only 100 / 1600 = 0.0625 as IoU.
        ratio = std::max(a / float(p.w * p.h), a / float(kept.w * kept.h));
    }
    // An overlap exactly at the limit does not suppress.
    return ratio > overlap;
}

std::vector<FaceCandidate> suppress(const std::vector<FaceCandidate>& list, float scoreFloor, float overlap,
                                    Measure measure) {
    std::vector<std::pair<std::size_t, float>> order;
    order.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Scores are negated so that an ascending sort puts the best first.
        order.emplace_back(i, -list[i].score);
    }
    // Not-a-number scores go last, so that the ordering stays strict.
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) {
        return std::isnan(b.second) ? !std::isnan(a.second) : a.second < b.second;
    });
    std::vector<FaceCandidate> kept;
    for (const auto& entry : order) {
        const FaceCandidate& p = list[entry.first];
        if (p.score < scoreFloor) {
            break;
        }
        const bool dropped = std::any_of(kept.begin(), kept.end(),
                                         [&](const FaceCandidate& q) { return suppresses(q, p, measure, overlap); });
        if (!dropped) {
            kept.push_back(p);
        }
    }
    return kept;
}

}  // namespace

std::vector<FaceCandidate> suppressByIoU(const std::vector<FaceCandidate>& list, float scoreFloor, float overlap) {
    return suppress(list, scoreFloor, overlap, Measure::IoU);
}

std::vector<FaceCandidate> suppressByMinArea(const std::vector<FaceCandidate>& list, float scoreFloor,
                                             float overlap) {
    return suppress(list, scoreFloor, overlap, Measure::MinArea);
}

std::vector<FaceCandidate> suppressPerSize(const std::vector<FaceCandidate>& list, float scoreFloor, float overlap) {
    std::map<int, std::size_t> groupOfWidth;
    std::vector<std::vector<FaceCandidate>> groups;
    for (const FaceCandidate& c : list) {
        // The index is used only if the width is new, so widths 24, 48, 24 fill groups 0, 1, 0.
        // Output follows first appearance, not overall score.
        const auto [it, opened] = groupOfWidth.emplace(c.w, groups.size());
        if (opened) {
            groups.emplace_back();
        }
        groups[it->second].push_back(c);
    }
    std::vector<FaceCandidate> out;
    for (const auto& group : groups) {
        const std::vector<FaceCandidate> kept = suppressByIoU(group, scoreFloor, overlap);
        out.insert(out.end(), kept.begin(), kept.end());
    }
    return out;
}

}  // namespace tovalib
