// What a windowless browser paints: the page's declared background colour and its declared regions,
// drawn without layout, so the pixels are a function of the page alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cef_values.h"

namespace cef_impl {

struct PaintRegion {
  int x = 0, y = 0, width = 0, height = 0;  // device-independent pixels
  uint32_t argb = 0;
};

struct PaintSpec {
  bool has_background = false;
  uint32_t background = 0;  // ARGB, not premultiplied
  std::vector<PaintRegion> regions;
};

// More regions than this are not painted.
constexpr size_t kMaxPaintRegions = 4096;

CefRefPtr<CefListValue> PaintSpecToList(const PaintSpec& spec);
// False for anything but the form PaintSpecToList writes.
bool PaintSpecFromList(CefRefPtr<CefListValue> list, PaintSpec& spec);

// CSS colours: #rgb, #rgba, #rrggbb, #rrggbbaa, rgb(), rgba(), transparent and a few names.
bool ParseCssColor(const std::string& text, uint32_t& argb);

// |out| becomes width x height BGRA pixels, premultiplied: |base| (ARGB), then the page background and
// the regions drawn over it in order, scaled by |scale|.
void Rasterize(const PaintSpec& spec, uint32_t base, int width, int height, double scale,
               std::vector<uint8_t>& out);

}  // namespace cef_impl
