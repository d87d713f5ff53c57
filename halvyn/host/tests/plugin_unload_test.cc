// The real Halvyn.so loaded by the simulated host, run, shut down and unloaded, twice in one process:
// nothing of the plug-in may outlive its unload (its mapping, windows, classes, threads, timers, and,
// under the leak checker, its memory).
#include <dlfcn.h>
#include <elf.h>
#include <gtest/gtest.h>
#include <windows.h>
#include <wingdi.h>
// After windows.h, as on Windows.
#include <GL/gl.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "imbrast/ib_sim.h"
#include "velt/velt.h"
#include "win32_standin.h"

namespace {

namespace fs = std::filesystem;
namespace sim = imbrast::sim;

using CreatePanelProc = int32_t (*)(const char*, void*, double, double, double, double, double, int32_t,
                                    void*, void*, void*, uint8_t, uint8_t, uint8_t, const char*, int32_t*);
using ClosePanelProc = int32_t (*)(int32_t);
// The host's generic failure code, as the provider suite returns it.
constexpr int32_t kFbar = 0x66626172;

std::string ReadText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// What of a library is mapped into this process, by the lines of /proc/self/maps naming its file.
size_t MappedRegions(const fs::path& library) {
  std::istringstream maps(ReadText("/proc/self/maps"));
  size_t regions = 0;
  for (std::string line; std::getline(maps, line);) regions += line.find(library.string()) != std::string::npos;
  return regions;
}

std::set<std::string> Threads() {
  std::set<std::string> threads;
  for (const auto& entry : fs::directory_iterator("/proc/self/task")) {
    std::string name = ReadText(entry.path() / "comm");
    threads.insert(entry.path().filename().string() + " " + name.substr(0, name.find('\n')));
  }
  return threads;
}

std::set<std::string> Windows() {
  std::set<std::string> windows;
  for (const win32_standin::WindowRecord& w : win32_standin::LiveWindows()) {
    std::ostringstream line;
    line << "window " << w.hwnd << " of class " << std::string(w.className.begin(), w.className.end());
    windows.insert(line.str());
  }
  for (const win32_standin::ClassRecord& c : win32_standin::RegisteredClasses())
    windows.insert("class " + std::string(c.name.begin(), c.name.end()));
  return windows;
}

template <typename T>
std::vector<T> Added(const std::set<T>& before, const std::set<T>& after) {
  std::vector<T> added;
  for (const T& item : after)
    if (!before.count(item)) added.push_back(item);
  return added;
}

// The symbol bindings and flags in the library's file that make the loader keep it mapped for good.
std::vector<std::string> PinningMarks(const fs::path& library) {
  std::string bytes = ReadText(library);
  std::vector<std::string> marks;
  if (bytes.size() < sizeof(Elf64_Ehdr)) return {"no ELF header"};
  const auto* header = reinterpret_cast<const Elf64_Ehdr*>(bytes.data());
  const auto* sections = reinterpret_cast<const Elf64_Shdr*>(bytes.data() + header->e_shoff);
  for (int i = 0; i < header->e_shnum; ++i) {
    const Elf64_Shdr& section = sections[i];
    if (section.sh_type == SHT_DYNSYM) {
      const auto* symbols = reinterpret_cast<const Elf64_Sym*>(bytes.data() + section.sh_offset);
      const char* names = bytes.data() + sections[section.sh_link].sh_offset;
      for (size_t s = 0; s < section.sh_size / sizeof(Elf64_Sym); ++s)
        if (ELF64_ST_BIND(symbols[s].st_info) == STB_GNU_UNIQUE)
          marks.push_back(std::string("unique symbol ") + (names + symbols[s].st_name));
    } else if (section.sh_type == SHT_DYNAMIC) {
      const auto* entries = reinterpret_cast<const Elf64_Dyn*>(bytes.data() + section.sh_offset);
      for (size_t e = 0; e < section.sh_size / sizeof(Elf64_Dyn); ++e)
        if (entries[e].d_tag == DT_FLAGS_1 && (entries[e].d_un.d_val & DF_1_NODELETE))
          marks.push_back("DF_1_NODELETE");
    }
  }
  return marks;
}

class PluginUnload : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("halvyn-unload-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "www");
    fs::create_directories(folder_ / "logs");
    Link(std::getenv("HALVYN_PLUGIN"), "Halvyn.so");
    Link(std::getenv("HALVYN_HELPER"), "Vantrel Halvyn Helper");
    std::ofstream(folder_ / "icudtl.dat") << "ICU data file";
    for (const char* page : {"www/index.html", "www-shared/default-page/index.html"}) {
      fs::create_directories((folder_ / page).parent_path());
      std::ofstream(folder_ / page) << "<!doctype html><script>console.log('page up')</script>";
    }
    host_ = CreateWindowExW(0, u"Static", u"Imbrast", WS_POPUP | WS_VISIBLE, 0, 0, 800, 600, nullptr, nullptr,
                            nullptr, nullptr);
    ASSERT_TRUE(host_);
    DrawWithOpenGL();
  }
  void TearDown() override {
    DestroyWindow(host_);
    fs::remove_all(folder_);
  }

  // The host draws with OpenGL itself: the driver's display and its worker threads, which live as long
  // as the process, are there before the plug-in comes.
  void DrawWithOpenGL() {
    HDC dc = GetDC(host_);
    PIXELFORMATDESCRIPTOR pfd{};
    pfd.nSize = sizeof pfd;
    pfd.nVersion = 1;
    pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    pfd.iPixelType = PFD_TYPE_RGBA;
    pfd.cColorBits = 24;
    ASSERT_TRUE(SetPixelFormat(dc, ChoosePixelFormat(dc, &pfd), &pfd));
    HGLRC context = wglCreateContext(dc);
    ASSERT_TRUE(context);
    ASSERT_TRUE(wglMakeCurrent(dc, context));
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(context);
    ReleaseDC(host_, dc);
  }

  void Link(const char* from, const std::string& name) {
    ASSERT_NE(from, nullptr) << name;
    std::error_code error;
    fs::create_hard_link(from, folder_ / name, error);
    if (error) fs::copy_file(from, folder_ / name);
  }

  // The host's loop: window messages and idle turns until the console log holds `count` lines with
  // the text, or the time bound passes.
  bool RunUntilConsole(const std::string& text, size_t count) {
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < end) {
      MSG msg;
      while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
      sim::RunIdle();
      std::string log = ReadText(folder_ / "logs" / "console.log");
      size_t seen = 0;
      for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++seen;
      if (seen >= count) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // One plug-in life: load, start, the application frame's panel and a provider's panel, shutdown and
  // unload. The browser engine starts once per process: in a later life the panels are refused.
  void Life(int life) {
    SCOPED_TRACE("life " + std::to_string(life));
    const bool engine = life == 1;
    sim::Reset();
    velt::sim::Reset();
    sim::UI().folders[5] = (folder_ / "logs").string();
    fs::remove(folder_ / "logs" / "console.log");
    const fs::path library = folder_ / "Halvyn.so";
    const std::set<std::string> threads = Threads(), windows = Windows();
    {
      sim::LoadedPlugin plugin;
      ASSERT_TRUE(plugin.Load(library.string())) << plugin.error();
      ASSERT_EQ(plugin.Call("Startup"), 0);
      // The user activates a document view and the host lays out its workspace: the runtime starts
      // with the application frame's panel.
      sim::UI().startPending = 1;
      velt::sim::SendEvent(velt::sim::Workspace(), IB_FOURCC('a', 'c', 'f', '+'), velt::sim::AdoptWidget(host_));
      velt::sim::SendEvent(velt::sim::Workspace(), IB_FOURCC('w', 'l', 'c', 'p'));
      if (engine) {
        EXPECT_TRUE(RunUntilConsole("page up", 1)) << ReadText(folder_ / "logs" / "debug.log");
      }
      auto provider = static_cast<void* const*>(sim::FindAddedSuite("Imbrast HTML UI Provider Suite", 2));
      ASSERT_NE(provider, nullptr);
      int32_t id = 0;
      const int32_t created = reinterpret_cast<CreatePanelProc>(provider[0])(
          "", nullptr, 10, 10, 200, 100, 1.0, 0, nullptr, nullptr, nullptr, 1, 0, 1, "{}", &id);
      EXPECT_EQ(created, engine ? 0 : kFbar);
      if (engine) {
        EXPECT_TRUE(RunUntilConsole("page up", 2)) << ReadText(folder_ / "logs" / "debug.log");
        EXPECT_EQ(reinterpret_cast<ClosePanelProc>(provider[1])(id), 0);
      }
      EXPECT_EQ(plugin.Call("Shutdown"), 0);
      plugin.Unload();
    }
    EXPECT_EQ(MappedRegions(library), 0u) << "the plug-in is still mapped";
    void* still = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    EXPECT_EQ(still, nullptr) << "the loader still holds the plug-in";
    if (still) ::dlclose(still);
    for (const std::string& added : Added(threads, Threads())) ADD_FAILURE() << "thread left: " << added;
    for (const std::string& added : Added(windows, Windows())) ADD_FAILURE() << "left: " << added;
    EXPECT_TRUE(win32_standin::ThreadTimers().empty());
    EXPECT_EQ(sim::CountLiveHandles().Total(), 0u);
  }

  fs::path folder_;
  HWND host_ = nullptr;
};

TEST_F(PluginUnload, NothingMarksTheLibraryToStayMapped) {
  EXPECT_EQ(PinningMarks(std::getenv("HALVYN_PLUGIN")), std::vector<std::string>());
}

TEST_F(PluginUnload, TwoLivesInOneProcessEachLeaveNothingBehind) {
  for (int life = 1; life <= 2; ++life) {
    Life(life);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
