// The plug-in started in the simulated host for the command benchmarks, with a browser view that keeps
// the last reply, and one batch request played through the command registry.
#pragma once

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "extension_manager.h"
#include "host_callbacks.h"
#include "host_session.h"
#include "imbrast/ib_sim.h"
#include "plugin_main.h"
#include "plugin_state.h"
#include "process_messages.h"
#include "settings.h"

namespace bench {

namespace sim = imbrast::sim;

class BenchView : public kst::cef::BrowserView {
 public:
  bool SendProcessMessage(CefRefPtr<CefProcessMessage> message) override {
    last = message;
    ++replies;
    return true;
  }
  CefRefPtr<CefProcessMessage> last;
  int replies = 0;
  IMPLEMENT_REFCOUNTING(BenchView);
};

// With |view|, a session whose one view is the page's, so that its host-event subscriptions reach the host.
class BenchSession : public kst::cef::HostSession {
 public:
  BenchSession(std::shared_ptr<kst::cef::ExtensionManager> registry, CefRefPtr<BenchView> view)
      : registry_(std::move(registry)), view_(std::move(view)) {}
  bool IsActive() const override { return active_; }
  std::shared_ptr<kst::cef::ExtensionManager> GetRegistry() const override { return registry_; }
  void ForEachBrowserView(const std::function<bool(kst::cef::BrowserView&)>& visitor) override {
    if (view_) visitor(*view_);
  }
  void Close() override { active_ = false; }

 private:
  bool active_ = true;
  std::shared_ptr<kst::cef::ExtensionManager> registry_;
  CefRefPtr<BenchView> view_;
};

class BenchRuntime : public kst::cef::RuntimeFactory {
 public:
  explicit BenchRuntime(CefRefPtr<BenchView> view) : view_(std::move(view)) {}
  std::shared_ptr<kst::cef::HostSession> StartHostSession(const kst::cef::RuntimeStartup& startup) override {
    return std::make_shared<BenchSession>(startup.registry, view_);
  }

 private:
  CefRefPtr<BenchView> view_;
};

// The plug-in started in the simulated host with one open panel, so that commands run.
struct Plugin {
  int pluginRef = 0;
  IBPluginMessage message{};
  std::filesystem::path folder;
  CefRefPtr<BenchView> view = new BenchView;

  // |sessionShowsView|: the session lists the view, as a runtime lists its open panels.
  explicit Plugin(const std::string& name, bool sessionShowsView = false) {
    sim::Reset();
    folder = std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "icudtl.dat") << "ICU data file";
    kst::SetPluginFolderForTest(folder.string() + "/");
    kst::ResetSettingsForTest();
    kst::cef::SetRuntimeFactory(std::make_shared<BenchRuntime>(sessionShowsView ? view : nullptr));
    message = IBPluginMessage{1, &pluginRef, 0, sim::BasicSuite()};
    PluginMain("KJ Interface", "Startup", &message);
    sim::RunIdle();
    reinterpret_cast<int32_t (*)(int32_t)>(sim::UI().callbacks.entries[0])(2);
    kst::cef::EnsureRuntime();
    int32_t panel = 0;
    kst::OnHostCreatePanel("p", nullptr, 0, 0, 1, 1, 1, nullptr, nullptr, &panel, 1, nullptr, 0);
  }
  ~Plugin() {
    PluginMain("KJ Interface", "Shutdown", &message);
    kst::cef::SetRuntimeFactory(nullptr);
    std::filesystem::remove_all(folder);
  }
};

// One batch request as the browser delivers it, dispatched and run to its reply.
inline void PlayBatch(Plugin& plugin, kst::cef::ExtensionManager& registry,
                      const CefRefPtr<CefListValue>& commands, int id) {
  sim::ClearCallLog();
  CefRefPtr<CefProcessMessage> request = CefProcessMessage::Create("ibDescBatchPlay");
  CefRefPtr<CefListValue> list = request->GetArgumentList();
  list->SetInt(0, id);
  list->SetList(1, commands->Copy());
  list->SetDictionary(2, CefDictionaryValue::Create());
  kst::cef::DispatchRequestMessage(registry, plugin.view, request);
  kst::RunIdleTasks();
  benchmark::DoNotOptimize(plugin.view->last);
}

}  // namespace bench
