// The exported interface of the face library libtova.so: landmark model and landmark alignment.
#pragma once

#include <string>
#include <vector>

#include "tova_export.h"
#include "tova_records.h"

namespace tovalib {

// Landmark model. One model serves the whole process. Loading reads directory + "/" + fileName and
// replaces the model only when the whole file was read and is consistent; otherwise the model that was
// loaded before stays and the call answers STATUS_LOAD_FAILED. Alignments already running keep the model
// they started with, so loading and unloading may happen on any thread at any time.
TOVA_EXPORT Status loadSDMModel(const std::string& directory, const std::string& fileName);
// Drops the process-wide landmark model; always STATUS_OK.
TOVA_EXPORT Status unloadSDMModel();

// Landmark alignment inside a face rectangle (usually one that detection found). On STATUS_OK `points`
// holds x0, y0, x1, y1, ... in pixels of the image: 136 values for align68Points, 10 for align5Points
// (eye centres, nose tip, mouth corners). STATUS_NOT_LOADED without a usable model; STATUS_IMAGE_ERROR for
// an unusable image or rectangle (narrower or lower than one pixel, or cropping outside the image). On an
// error `points` is left as it was. No image-library exception leaves these calls. Thread-safe.
TOVA_EXPORT Status align68Points(const Image& image, const Rectangle<float>& rect, std::vector<float>& points);
TOVA_EXPORT Status align5Points(const Image& image, const Rectangle<float>& rect, std::vector<float>& points);

}  // namespace tovalib
