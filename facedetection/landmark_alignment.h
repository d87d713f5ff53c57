// Landmark alignment by supervised descent: the per-call unit and the steps of the descent.
#pragma once

#include <array>
#include <vector>

#include <opencv2/core.hpp>

#include "sdm_model.h"

namespace tovalib {

// Face box in pixels of the image it belongs to.
struct FaceBox {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
};

// x0, y0, x1, y1, ...
using Shape = std::vector<float>;

// Indices of the 68-point markup averaged into the 5 points: eyes, nose tip, mouth corners.
extern const std::array<std::vector<int>, 5> landmarkGroups5;

}  // namespace tovalib

namespace SDMCore {

class TrainUnit {
public:
    virtual ~TrainUnit() = default;
    virtual void prepare(int size) = 0;
    virtual void normalise(int size) = 0;
    virtual void scaleBox() = 0;
    virtual void unscaleShapes() = 0;
};

// The state of one alignment call: the grey face image, its box, and the shapes scaled with it.
class GeneralUnit : public TrainUnit {
public:
    cv::Mat grey;
    tovalib::FaceBox box;
    tovalib::Shape referenceShape;
    float factor = 0.0f;
    tovalib::Shape alignedShape;

    void prepare(int size) override { normalise(size); }
    // Scales grey, shapes and box so that the box becomes `size` pixels wide.
    void normalise(int size) override;
    void scaleBox() override;
    void unscaleShapes() override;
};

}  // namespace SDMCore

namespace tovalib {

// Aligned shape in the coordinates of unit.grey as it was before the call.
Shape alignShape(SDMCore::GeneralUnit& unit, const SdmModel& model);
// How many threads one descent may spread its starts over; 1 (the default) keeps it on the calling
// thread. The result is the same for every count.
void setDescentThreads(unsigned count);
unsigned descentThreads();
// Coordinate-wise median of the shapes descended from every start.
Shape descend(const SdmModel& model, const cv::Mat& grey, const std::vector<Shape>& starts);
void descentStep(const sdm::pca_map& map, const std::vector<float>& features, const sdm::matrix& bias, Shape& shape);
Shape placeShapeInBox(const Shape& shape, const FaceBox& box);
// Pads `grey` with zeros so that the shape fits (at least 0.4 of the width); returns the pad width.
int padForShape(const cv::Mat& grey, const Shape& shape, cv::Mat& out);
std::vector<float> reduceTo5Points(const Shape& shape68);

// True when the model can align 68 points.
bool usableFor68Points(const SdmModel* model);

}  // namespace tovalib
