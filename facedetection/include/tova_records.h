// The records and status codes that cross the boundary of the face library, in both directions.
#pragma once

#include <cstdint>

namespace tovalib {

// The caller's image, borrowed for one call: three bytes per pixel (red, green, blue). The library reads
// the pixels in place, never writes them and keeps no pointer to them after the call.
struct Image {
    int width;
    int height;
    int stride;  // bytes from one row's start to the next; 0 means packed rows of width * 3 bytes
    const std::uint8_t* data;
};

// A face rectangle in pixels of the image; width is right - left, height bottom - top.
template <typename T>
struct Rectangle {
    T left;
    T top;
    T right;
    T bottom;
};

// One detected face: a box of whole pixels and the face probability of the cascade's last stage.
class Detection {
public:
    float left;
    float top;
    float right;
    float bottom;
    float score;
};

// The settings of one detection; the caller sets every field.
class CascadeParameter {
public:
    float maxUpscale;
    int referenceSize;
    float minFaceRatio;
    int maxLevels;
    float levelScale;
    int windowSize;
};

enum Status : int {
    STATUS_OK = 0,
    STATUS_LOAD_FAILED = -3,  // a cascade stage, the calibration network or the landmark model failed to load
    STATUS_NOT_LOADED = -6,   // no loaded cascade, or no usable landmark model
    STATUS_IMAGE_ERROR = -10, // the image library raised an error, or the image or rectangle is unusable
};

}  // namespace tovalib
