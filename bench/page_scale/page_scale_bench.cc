// What a page's large requests cost the host per item: notifier groups and host-event notifiers
// subscribed and dropped, clipboard text written and read back, a clipboard read listing many format
// names, a menu of many items with shortcuts installed. Each figure compares the cost per item at the
// largest size with that at the smallest, in the calling thread's CPU time, which other work on the
// machine moves least.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <unistd.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "common/fastest_runs.h"
#include "commands/bench_plugin.h"
#include "common/summary.h"
#include "extension_manager.h"
#include "host_callbacks.h"
#include "host_session.h"
#include "imbrast/ib_sim.h"
#include "plugin_main.h"
#include "plugin_state.h"
#include "process_messages.h"
#include "settings.h"
#include "win32_standin_system.h"

namespace {

namespace sim = imbrast::sim;

using bench::Plugin;

std::unique_ptr<Plugin> gPlugin;

Plugin& ThePlugin() {
  if (!gPlugin) gPlugin = std::make_unique<Plugin>("bench-page-scale", true);
  return *gPlugin;
}

CefRefPtr<CefProcessMessage> Request(const std::string& name, int id, CefRefPtr<CefListValue> arguments) {
  CefRefPtr<CefProcessMessage> request = CefProcessMessage::Create(name);
  CefRefPtr<CefListValue> list = request->GetArgumentList();
  list->SetInt(0, id);
  for (size_t i = 0; i < arguments->GetSize(); ++i) list->SetValue(i + 1, arguments->GetValue(i));
  return request;
}

// One request as the browser delivers it, dispatched and run to its reply.
void Dispatch(Plugin& plugin, CefRefPtr<CefProcessMessage> request) {
  sim::ClearCallLog();
  kst::cef::DispatchRequestMessage(*kst::cef::GetActiveRegistry(), plugin.view, request);
  kst::RunIdleTasks();
}

CefRefPtr<CefProcessMessage> SetNotifier(const std::string& group, CefRefPtr<CefDictionaryValue> options,
                                         bool on) {
  CefRefPtr<CefListValue> arguments = CefListValue::Create();
  arguments->SetDictionary(0, options);
  arguments->SetString(1, group);
  arguments->SetBool(2, on);
  return Request("ksSetNotifier", -1, arguments);
}

// N groups subscribed one request each, then dropped one request each; items are the requests.
void BM_NotifierGroups(benchmark::State& state) {
  Plugin& plugin = ThePlugin();
  const int n = static_cast<int>(state.range(0));
  std::vector<std::string> groups;
  for (int i = 0; i < n; ++i) groups.push_back("com.example.group." + std::to_string(i));
  // Each request is made as the browser would deliver it, so that no more than one is alive at a time.
  for (auto _ : state) {
    for (const std::string& group : groups) Dispatch(plugin, SetNotifier(group, CefDictionaryValue::Create(), true));
    for (const std::string& group : groups) Dispatch(plugin, SetNotifier(group, CefDictionaryValue::Create(), false));
  }
  if (!plugin.view->GetSubscriptions().Empty()) state.SkipWithError("groups left subscribed");
  state.SetItemsProcessed(state.iterations() * 2 * n);
}

// One host-event subscription listing N events, registered with the host, then dropped; items are
// the events, each added and removed.
void BM_HostEventNotifiers(benchmark::State& state) {
  Plugin& plugin = ThePlugin();
  const int n = static_cast<int>(state.range(0));
  CefRefPtr<CefListValue> events = CefListValue::Create();
  for (int i = 0; i < n; ++i) events->SetString(i, "benchEvent" + std::to_string(i));
  CefRefPtr<CefDictionaryValue> options = CefDictionaryValue::Create();
  options->SetList("events", events);
  CefRefPtr<CefProcessMessage> on = SetNotifier("notifierGroupImbrast", options, true);
  CefRefPtr<CefProcessMessage> off = SetNotifier("notifierGroupImbrast", CefDictionaryValue::Create(), false);
  for (auto _ : state) {
    Dispatch(plugin, on);
    if (sim::NotifierCount() < static_cast<size_t>(n)) state.SkipWithError("the host holds too few notifiers");
    Dispatch(plugin, off);
  }
  state.SetItemsProcessed(state.iterations() * n);
}

// Mostly ASCII, with a two-byte and a three-byte character in every 64 bytes.
std::string Text(size_t bytes) {
  std::string line = "The quick brown fox jumps over the lazy dog, caf\xC3\xA9 \xE2\x9C\x93 0123456789 ";
  line.resize(63, '.');
  line += '\n';
  std::string text;
  text.reserve(bytes);
  while (text.size() + line.size() <= bytes) text += line;
  text.resize(bytes, 'x');
  return text;
}

CefRefPtr<CefProcessMessage> ClipboardWrite(const std::string& data) {
  CefRefPtr<CefDictionaryValue> options = CefDictionaryValue::Create();
  options->SetString("format", "string");
  options->SetString("data", data);
  CefRefPtr<CefListValue> arguments = CefListValue::Create();
  arguments->SetDictionary(0, options);
  return Request("osClipboardWrite", 1, arguments);
}

CefRefPtr<CefProcessMessage> ClipboardRead(const std::vector<std::string>& formats) {
  CefRefPtr<CefListValue> names = CefListValue::Create();
  for (size_t i = 0; i < formats.size(); ++i) names->SetString(i, formats[i]);
  CefRefPtr<CefDictionaryValue> options = CefDictionaryValue::Create();
  options->SetList("formats", names);
  CefRefPtr<CefListValue> arguments = CefListValue::Create();
  arguments->SetDictionary(0, options);
  return Request("osClipboardRead", 2, arguments);
}

// N MB of text written as "string" and read back; items are MB.
void BM_ClipboardText(benchmark::State& state) {
  Plugin& plugin = ThePlugin();
  const size_t megabytes = static_cast<size_t>(state.range(0));
  const std::string text = Text(megabytes << 20);
  CefRefPtr<CefProcessMessage> write = ClipboardWrite(text);
  CefRefPtr<CefProcessMessage> read = ClipboardRead({"string"});
  Dispatch(plugin, write);  // the heap grows to the text's size before the timing
  Dispatch(plugin, read);
  for (auto _ : state) {
    Dispatch(plugin, write);
    Dispatch(plugin, read);
  }
  // The reply: [id, error, result].
  CefRefPtr<CefListValue> reply = plugin.view->last ? plugin.view->last->GetArgumentList() : nullptr;
  CefRefPtr<CefDictionaryValue> answer = reply && reply->GetSize() == 3 ? reply->GetDictionary(2) : nullptr;
  if (!answer || answer->GetString("data").ToString().size() != text.size())
    state.SkipWithError("the text did not come back");
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(megabytes));
}

// One read listing N custom format names that nobody registered, before "string"; items are names.
void BM_ClipboardReadNames(benchmark::State& state) {
  Plugin& plugin = ThePlugin();
  const int n = static_cast<int>(state.range(0));
  std::vector<std::string> names;
  for (int i = 0; i < n; ++i) names.push_back("com.example.format." + std::to_string(i));
  names.push_back("string");
  Dispatch(plugin, ClipboardWrite("some text"));
  CefRefPtr<CefProcessMessage> read = ClipboardRead(names);
  const size_t before = win32_standin::RegisteredNameCount();
  for (auto _ : state) Dispatch(plugin, read);
  if (win32_standin::RegisteredNameCount() != before) state.SkipWithError("the read registered formats");
  state.SetItemsProcessed(state.iterations() * n);
}

// A menu bar whose one submenu holds N items, each with a shortcut the menu binds: control with a
// letter, or a function key.
CefRefPtr<CefDictionaryValue> MenuDescription(int n) {
  CefRefPtr<CefListValue> items = CefListValue::Create();
  for (int i = 0; i < n; ++i) {
    CefRefPtr<CefDictionaryValue> shortcut = CefDictionaryValue::Create();
    if (i % 2 == 0) {
      shortcut->SetInt("keyCode", 'A' + i / 2 % 26);
      shortcut->SetInt("modifiers", 2);
    } else {
      shortcut->SetInt("keyCode", 112 + i / 2 % 12);
    }
    CefRefPtr<CefDictionaryValue> item = CefDictionaryValue::Create();
    item->SetString("label", "Item " + std::to_string(i));
    item->SetString("command", "command." + std::to_string(i));
    item->SetDictionary("shortcut", shortcut);
    items->SetDictionary(i, item);
  }
  CefRefPtr<CefDictionaryValue> submenu = CefDictionaryValue::Create();
  submenu->SetString("label", "Many");
  submenu->SetList("submenu", items);
  CefRefPtr<CefListValue> bar = CefListValue::Create();
  bar->SetDictionary(0, submenu);
  CefRefPtr<CefDictionaryValue> description = CefDictionaryValue::Create();
  description->SetString("id", "bench");
  description->SetList("menu", bar);
  return description;
}

// One menu of N items installed as the host's menu, replacing the one before; items are menu items.
void BM_InstallMenu(benchmark::State& state) {
  Plugin& plugin = ThePlugin();
  const int n = static_cast<int>(state.range(0));
  CefRefPtr<CefListValue> arguments = CefListValue::Create();
  arguments->SetDictionary(0, CefDictionaryValue::Create());
  arguments->SetDictionary(1, MenuDescription(n));
  CefRefPtr<CefProcessMessage> install = Request("ibUiInstallMenu", 3, arguments);
  for (auto _ : state) Dispatch(plugin, install);
  if (sim::UI().menuShortcutCount != n) state.SkipWithError("the host did not get every shortcut");
  state.SetItemsProcessed(state.iterations() * n);
}

struct Figure {
  const char* name;   // benchmark name
  const char* label;  // summary figure
  const char* item;   // what one item is
  std::vector<int> sizes;
};

const Figure kFigures[] = {
    {"notifier_groups", "notifier groups added and removed, per group", "group", {1000, 10000, 64000}},
    {"host_event_notifiers", "host-event notifiers added and removed, per event", "event", {1000, 10000, 64000}},
    {"clipboard_text", "clipboard text written and read back, per MB", "MB", {1, 10, 40}},
    {"clipboard_read_names", "clipboard read listing unregistered names, per name", "name", {1000, 10000, 64000}},
    {"install_menu", "menu of one submenu with shortcuts installed, per item", "item", {1000, 8000, 32000}},
};

std::string Name(const Figure& f, int size) { return std::string(f.name) + "/" + std::to_string(size); }

void RegisterAll() {
  void (*const functions[])(benchmark::State&) = {BM_NotifierGroups, BM_HostEventNotifiers, BM_ClipboardText,
                                                  BM_ClipboardReadNames, BM_InstallMenu};
  for (size_t i = 0; i < std::size(kFigures); ++i)
    for (int size : kFigures[i].sizes)
      benchmark::RegisterBenchmark(Name(kFigures[i], size).c_str(), functions[i])
          ->Arg(size)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.2)
          ->Repetitions(3);
}

}  // namespace

int main(int argc, char** argv) {
  // Blocks of tens of megabytes stay in the heap between iterations instead of going back to the
  // system, so that the figures are the host's work and not the kernel's page faults.
  mallopt(M_MMAP_MAX, 0);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  benchmark::Initialize(&argc, argv);
  RegisterAll();
  bench::FastestRunReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nfastest repetition, thread CPU time per item at each size\n");
  for (const Figure& f : kFigures) {
    std::vector<double> perItem;
    for (int size : f.sizes) {
      auto seconds = reporter.CpuSeconds(Name(f, size));
      if (!seconds) break;
      // Notifier groups are dispatched twice each, once to add and once to remove.
      perItem.push_back(*seconds / size / (std::string(f.name) == "notifier_groups" ? 2 : 1));
      std::printf("  %-22s %6d: %s per %s\n", f.name, size, bench::Duration(perItem.back()).c_str(), f.item);
    }
    if (perItem.size() != f.sizes.size()) continue;
    const std::string largest = std::to_string(f.sizes.back()), smallest = std::to_string(f.sizes.front());
    bench::SummaryRow(f.label, "at " + largest + " " + bench::Duration(perItem.back()),
                      "at " + smallest + " " + bench::Duration(perItem.front()), perItem.back() / perItem.front(),
                      "<= 1.5");
  }
  benchmark::Shutdown();
  gPlugin.reset();  // shut down before the process-wide objects go
  return 0;
}
