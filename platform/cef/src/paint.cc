// Paint descriptions of pages and their rasterisation into premultiplied BGRA.
#include "paint.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <map>

namespace cef_impl {
namespace {

// Turns CSS colour text into ARGB values, carries a page's paint description through a flat
// CefListValue, and draws it into a pixel buffer. PaintSpecToList and PaintSpecFromList must agree
// on one layout: a background flag, a background colour, then five values for each region.
// Rasterize paints the base colour, the page background and the regions in that order through
// FillRect, which clips, and Blend, which composites one pixel. Colours stay straight ARGB until
// Blend premultiplies them.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
  return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

// The length of |h| must be a multiple of |width|, or the inner loop would index past its end;
// ParseCssColor checks the length first.
bool HexDigits(const std::string& h, std::vector<int>& out, size_t width) {
  for (size_t i = 0; i < h.size(); i += width) {
    int v = 0;
    for (size_t j = 0; j < width; ++j) {
      char c = h[i + j];
      if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
      v = v * 16 + (std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    // A single digit stands for itself doubled, and 17 is 0x11: '8' gives 8 * 17 = 136 = 0x88, and
    // 'f' gives 255.
    out.push_back(width == 1 ? v * 17 : v);
  }
  return true;
}

uint32_t Pack(int a, int r, int g, int b) {
  auto c = [](int v) { return static_cast<uint32_t>(std::clamp(v, 0, 255)); };
  return c(a) << 24 | c(r) << 16 | c(g) << 8 | c(b);
}

// Source-over of a straight ARGB colour onto a premultiplied BGRA pixel.
void Blend(uint8_t* px, uint32_t argb) {
  uint32_t a = argb >> 24, r = (argb >> 16) & 255, g = (argb >> 8) & 255, b = argb & 255;
  // Adding 127 rounds the division by 255 to nearest. White at alpha 128 over opaque black gives
  // 128 in each colour channel and 128 + 127 = 255 in alpha, so an opaque pixel stays opaque.
  auto pm = [a](uint32_t c) { return (c * a + 127) / 255; };
  uint32_t inv = 255 - a;
  px[0] = static_cast<uint8_t>(pm(b) + (px[0] * inv + 127) / 255);
  px[1] = static_cast<uint8_t>(pm(g) + (px[1] * inv + 127) / 255);
  px[2] = static_cast<uint8_t>(pm(r) + (px[2] * inv + 127) / 255);
  px[3] = static_cast<uint8_t>(a + (px[3] * inv + 127) / 255);
}

void FillRect(std::vector<uint8_t>& out, int width, int height, int x0, int y0, int x1, int y1,
              uint32_t argb) {
  // Clamping keeps the pixel index inside |out|; a rectangle wholly outside, or with its edges
  // reversed, leaves the loops empty.
  x0 = std::clamp(x0, 0, width);
  x1 = std::clamp(x1, 0, width);
  y0 = std::clamp(y0, 0, height);
  y1 = std::clamp(y1, 0, height);
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) Blend(&out[(static_cast<size_t>(y) * width + x) * 4], argb);
  }
}

}  // namespace

bool ParseCssColor(const std::string& input, uint32_t& argb) {
  std::string t = Trim(input);
  std::transform(t.begin(), t.end(), t.begin(), [](unsigned char c) { return std::tolower(c); });
  static const std::map<std::string, uint32_t> names = {
      {"transparent", 0x00000000}, {"white", 0xFFFFFFFF}, {"black", 0xFF000000}, {"red", 0xFFFF0000},
      {"green", 0xFF008000},       {"lime", 0xFF00FF00},  {"blue", 0xFF0000FF},  {"yellow", 0xFFFFFF00},
      {"gray", 0xFF808080},        {"grey", 0xFF808080},  {"orange", 0xFFFFA500}};
  if (auto it = names.find(t); it != names.end()) {
    argb = it->second;
    return true;
  }
  if (!t.empty() && t[0] == '#') {
    std::string h = t.substr(1);
    std::vector<int> v;
    size_t n = h.size();
    if ((n == 3 || n == 4) && HexDigits(h, v, 1)) {
      argb = Pack(n == 4 ? v[3] : 255, v[0], v[1], v[2]);
      return true;
    }
    if ((n == 6 || n == 8) && HexDigits(h, v, 2)) {
      // CSS writes alpha last while Pack takes it first: "#ff000080" becomes 0x80FF0000.
      argb = Pack(n == 8 ? v[3] : 255, v[0], v[1], v[2]);
      return true;
    }
    return false;
  }
  double r, g, b, a = 1;
  char close = 0;
  // A count of 5 means that the character after alpha was read too, so a missing parenthesis is
  // noticed.
  if (std::sscanf(t.c_str(), "rgba(%lf ,%lf ,%lf ,%lf %c", &r, &g, &b, &a, &close) == 5 && close == ')') {
    // Written as a negation so that NaN, which %lf can read, is refused as well.
    if (!(a >= 0 && a <= 1)) return false;
    argb = Pack(static_cast<int>(std::lround(a * 255)), static_cast<int>(r), static_cast<int>(g),
                static_cast<int>(b));
    return true;
  }
  if (std::sscanf(t.c_str(), "rgb(%lf ,%lf ,%lf %c", &r, &g, &b, &close) == 4 && close == ')') {
    argb = Pack(255, static_cast<int>(r), static_cast<int>(g), static_cast<int>(b));
    return true;
  }
  return false;
}

CefRefPtr<CefListValue> PaintSpecToList(const PaintSpec& spec) {
  auto list = CefListValue::Create();
  list->SetBool(0, spec.has_background);
  // Colours travel as doubles because an opaque one, from 0xFF000000 up, does not fit the list's
  // signed 32-bit integers; a double holds it exactly.
  list->SetDouble(1, spec.background);
  size_t i = 2;
  // Regions past the limit are dropped here, since PaintSpecFromList refuses a longer list as a
  // whole.
  for (size_t r = 0; r < spec.regions.size() && r < kMaxPaintRegions; ++r) {
    const auto& g = spec.regions[r];
    list->SetInt(i++, g.x);
    list->SetInt(i++, g.y);
    list->SetInt(i++, g.width);
    list->SetInt(i++, g.height);
    list->SetDouble(i++, g.argb);
  }
  return list;
}

// Fills |spec| while it checks, so after a false return it may be partly overwritten and should
// not be used.
bool PaintSpecFromList(CefRefPtr<CefListValue> list, PaintSpec& spec) {
  // The test for fewer than 2 entries comes first because the unsigned subtraction would otherwise
  // wrap around.
  if (!list || list->GetSize() < 2 || (list->GetSize() - 2) % 5 != 0) return false;
  if ((list->GetSize() - 2) / 5 > kMaxPaintRegions) return false;
  auto color = [&](size_t i, uint32_t& out) {
    if (list->GetType(i) != VTYPE_DOUBLE) return false;
    double d = list->GetDouble(i);
    // Accepts whole numbers within 32 bits only, so the cast below is exact; the negated form also
    // refuses NaN.
    if (!(d >= 0 && d <= 4294967295.0) || d != std::floor(d)) return false;
    out = static_cast<uint32_t>(d);
    return true;
  };
  if (list->GetType(0) != VTYPE_BOOL || !color(1, spec.background)) return false;
  spec.has_background = list->GetBool(0);
  spec.regions.clear();
  for (size_t i = 2; i < list->GetSize(); i += 5) {
    PaintRegion g;
    for (size_t k = 0; k < 4; ++k) {
      if (list->GetType(i + k) != VTYPE_INT) return false;
    }
    g.x = list->GetInt(i);
    g.y = list->GetInt(i + 1);
    g.width = list->GetInt(i + 2);
    g.height = list->GetInt(i + 3);
    if (!color(i + 4, g.argb)) return false;
    spec.regions.push_back(g);
  }
  return true;
}

void Rasterize(const PaintSpec& spec, uint32_t base, int width, int height, double scale,
               std::vector<uint8_t>& out) {
  width = std::max(width, 0);
  height = std::max(height, 0);
  out.assign(static_cast<size_t>(width) * height * 4, 0);
  FillRect(out, width, height, 0, 0, width, height, base);
  if (spec.has_background) FillRect(out, width, height, 0, 0, width, height, spec.background);
  auto px = [scale](double v) {
    // Edges are rounded, not sizes, so regions that touch still touch after scaling: at 1.5, x 1
    // with width 1 covers pixels 2 to 3, and its neighbour at x 2 starts at 3. The clamp keeps the
    // conversion to int in range.
    double s = std::round(v * scale);
    return static_cast<int>(std::clamp(s, -1e9, 1e9));
  };
  for (const auto& g : spec.regions) {
    if (g.width <= 0 || g.height <= 0) continue;
    // The sum is made in double because x plus width could overflow an int. Later regions are
    // drawn over earlier ones.
    FillRect(out, width, height, px(g.x), px(g.y), px(static_cast<double>(g.x) + g.width),
             px(static_cast<double>(g.y) + g.height), g.argb);
  }
}

}  // namespace cef_impl
