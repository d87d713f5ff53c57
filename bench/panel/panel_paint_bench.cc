// Off-screen paint to presented frame for a 1920 by 1080 panel whose paint dirties 5 % of its area:
// the renderer's dirty-rectangle upload and draw, against one glTexSubImage2D of the dirty area (the
// floor) and a full-frame upload (the ceiling). The panel's window keeps its frame across a swap, so the
// renderer draws only the dirty area; the same paint drawn whole, as on a format that does not keep the
// frame, and the paint with the whole frame dirty show what the draw costs: on a software rasteriser a
// full-screen quad outweighs either upload. Every iteration ends with glFinish.
#include <windows.h>

#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/fastest_runs.h"
#include "common/summary.h"
#include "win/opengl_renderer.h"
#include "win/win_view_support.h"

#ifndef GL_BGRA
#define GL_BGRA 0x80E1
#endif
#ifndef GL_UNSIGNED_INT_8_8_8_8_REV
#define GL_UNSIGNED_INT_8_8_8_8_REV 0x8367
#endif

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
// 432 x 240 = 103 680 pixels, 5 % of the panel.
const CefRect kDirty(700, 400, 432, 240);

struct Scene {
  HWND window = nullptr;
  HDC dc = nullptr;
  // The plug-in's own off-screen context, so the pixel format is the one panels get.
  std::unique_ptr<kst::cef::OffscreenContext> context;
  std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t{kWidth} * kHeight, 0x80336699u);
  GLuint texture = 0;
};
Scene* gScene = nullptr;

bool SetUp(Scene& s) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = DefWindowProcW;
  wc.lpszClassName = u"PanelPaintBench";
  RegisterClassExW(&wc);
  s.window = CreateWindowExW(0, u"PanelPaintBench", u"", WS_POPUP, 0, 0, kWidth, kHeight, nullptr, nullptr,
                             nullptr, nullptr);
  std::string error;
  s.context = kst::cef::OffscreenContext::Create(s.window, &error);
  if (!s.context) {
    std::fprintf(stderr, "off-screen context: %s failed\n", error.c_str());
    return false;
  }
  s.dc = s.context->GetDC();
  if (!wglMakeCurrent(s.dc, s.context->GetContext())) return false;
  glGenTextures(1, &s.texture);
  glBindTexture(GL_TEXTURE_2D, s.texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWidth, kHeight, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
               s.pixels.data());
  return true;
}

// The panel renderer's paint of |dirty|, drawn and presented when |draw|.
void RendererPaint(benchmark::State& state, const CefRect& dirty, bool draw) {
  kst::cef::OpenGlRenderer& renderer = *gScene->context->GetRenderer();
  const norvik::Size<double> size(kWidth, kHeight);
  renderer.OnPaint(PET_VIEW, {}, gScene->pixels.data(), size, 1.0);  // the first paint uploads all
  if (draw) {
    renderer.Render(size, true, {}, false);
    SwapBuffers(gScene->dc);
  }
  for (auto _ : state) {
    renderer.OnPaint(PET_VIEW, {dirty}, gScene->pixels.data(), size, 1.0);
    if (draw) {
      renderer.Render(size, true, {}, false);
      SwapBuffers(gScene->dc);
    }
    glFinish();
  }
  renderer.Cleanup();
}

void BM_RendererDirtyPaint(benchmark::State& state) { RendererPaint(state, kDirty, true); }
BENCHMARK(BM_RendererDirtyPaint)->Unit(benchmark::kMillisecond)->Repetitions(3);

void BM_RendererDirtyUpload(benchmark::State& state) { RendererPaint(state, kDirty, false); }
BENCHMARK(BM_RendererDirtyUpload)->Unit(benchmark::kMillisecond)->Repetitions(3);

void BM_RendererDirtyPaintDrawnWhole(benchmark::State& state) {
  kst::cef::OpenGlRenderer& renderer = *gScene->context->GetRenderer();
  const bool preserved = renderer.IsFramePreserved();
  renderer.SetFramePreserved(false);
  RendererPaint(state, kDirty, true);
  renderer.SetFramePreserved(preserved);
}
BENCHMARK(BM_RendererDirtyPaintDrawnWhole)->Unit(benchmark::kMillisecond)->Repetitions(3);

void BM_RendererFullPaint(benchmark::State& state) {
  RendererPaint(state, CefRect(0, 0, kWidth, kHeight), true);
}
BENCHMARK(BM_RendererFullPaint)->Unit(benchmark::kMillisecond)->Repetitions(3);

void BM_DirtyAreaUpload(benchmark::State& state) {
  glBindTexture(GL_TEXTURE_2D, gScene->texture);
  for (auto _ : state) {
    glPixelStorei(GL_UNPACK_ROW_LENGTH, kWidth);
    glPixelStorei(GL_UNPACK_SKIP_PIXELS, kDirty.x);
    glPixelStorei(GL_UNPACK_SKIP_ROWS, kDirty.y);
    glTexSubImage2D(GL_TEXTURE_2D, 0, kDirty.x, kDirty.y, kDirty.width, kDirty.height, GL_BGRA,
                    GL_UNSIGNED_INT_8_8_8_8_REV, gScene->pixels.data());
    glFinish();
  }
  glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
  glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
}
BENCHMARK(BM_DirtyAreaUpload)->Unit(benchmark::kMillisecond)->Repetitions(3);

void BM_FullFrameUpload(benchmark::State& state) {
  glBindTexture(GL_TEXTURE_2D, gScene->texture);
  for (auto _ : state) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, kWidth, kHeight, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                    gScene->pixels.data());
    glFinish();
  }
}
BENCHMARK(BM_FullFrameUpload)->Unit(benchmark::kMillisecond)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Scene scene;
  if (!SetUp(scene)) {
    std::fprintf(stderr, "no OpenGL context for the panel\n");
    return 1;
  }
  gScene = &scene;
  bench::FastestRunReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const auto ours = reporter.Seconds("BM_RendererDirtyPaint");
  const auto upload = reporter.Seconds("BM_RendererDirtyUpload");
  const auto whole = reporter.Seconds("BM_RendererDirtyPaintDrawnWhole");
  const auto fullPaint = reporter.Seconds("BM_RendererFullPaint");
  const auto floor = reporter.Seconds("BM_DirtyAreaUpload");
  const auto ceiling = reporter.Seconds("BM_FullFrameUpload");
  if (ours && upload && fullPaint && floor && ceiling && *floor > 0 && *ceiling > 0 && *fullPaint > 0) {
    std::printf(
        "\nfastest repetition, ms\n  renderer: 5%% dirty paint to frame %8.3f  its upload alone %8.3f  "
        "whole frame dirty %8.3f\n  bare: dirty-area upload %8.3f  full-frame upload %8.3f\n",
        *ours * 1e3, *upload * 1e3, *fullPaint * 1e3, *floor * 1e3, *ceiling * 1e3);
    if (whole)
      std::printf("  the same paint drawn whole (a format that does not keep the frame): %8.3f\n",
                  *whole * 1e3);
    // Wall time beyond the thread's own CPU time is glFinish waiting for the rasteriser's threads, which
    // copy the dirty area into the window (run with LP_NUM_THREADS=0 to see that work on this thread).
    if (const auto cpu = reporter.CpuSeconds("BM_RendererDirtyPaint"))
      std::printf(
          "  the paint's thread: %.3f ms CPU of %.3f ms wall; the rest is glFinish waiting for the\n"
          "  rasteriser's threads to copy the dirty area into the window\n",
          *cpu * 1e3, *ours * 1e3);
    bench::SummaryRow("off-screen 5% dirty paint to frame", bench::Duration(*ours),
                      "one glTexSubImage2D of the dirty area " + bench::Duration(*floor), *ours / *floor,
                      "floor");
    bench::SummaryRow("off-screen 5% dirty paint to frame (wall)", bench::Duration(*ours),
                      "full-frame upload " + bench::Duration(*ceiling), *ours / *ceiling, "<= 1");
    bench::SummaryRow("off-screen 5% dirty upload (renderer)", bench::Duration(*upload),
                      "one glTexSubImage2D of the dirty area " + bench::Duration(*floor), *upload / *floor,
                      "<= 1.25");
    bench::SummaryRow("off-screen 5% dirty paint to frame", bench::Duration(*ours),
                      "same with the whole frame dirty " + bench::Duration(*fullPaint), *ours / *fullPaint,
                      "< 1");
  }
  glDeleteTextures(1, &scene.texture);
  wglMakeCurrent(nullptr, nullptr);
  scene.context.reset();
  DestroyWindow(scene.window);
  benchmark::Shutdown();
  return 0;
}
