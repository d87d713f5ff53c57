// A minimal plug-in for the host's own tests: it starts like the real one (suites, initialise,
// callback table, 'Idle' notifier, a Velt workspace handler) and reports what it sees to the host.
#include <dlfcn.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "imbrast/ib_suites.h"
#include "velt/velt.h"

namespace {

const IBBasicSuite* gBasic = nullptr;
IBPluginRef gRef = nullptr;
const IBExternalUISuite* gUI = nullptr;
const IBActionControlSuite* gAC = nullptr;
VELTHostEventTarget gTarget = nullptr;

int32_t OnHostState(int32_t state) {
  gUI->LogUsage("sample", "state", state == 2 ? "start" : "other");
  return 1;
}

double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A loaded machine: the host's main thread, at the lowest priority, shares its processor with six busy
// threads while it works 40 ms of its own time, which then takes it seconds of waiting.
void WorkStarved() {
  cpu_set_t one;
  CPU_ZERO(&one);
  CPU_SET(sched_getcpu(), &one);
  sched_setaffinity(0, sizeof one, &one);
  const int nice = getpriority(PRIO_PROCESS, 0);
  setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
  std::atomic<bool> done{false};
  std::vector<std::thread> busy;
  for (int i = 0; i < 6; ++i)
    busy.emplace_back([&] {
      setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), nice);
      while (!done.load(std::memory_order_relaxed)) {
      }
    });
  for (const double start = ThreadSeconds(); ThreadSeconds() - start < 0.04;) {
  }
  done = true;
  for (auto& t : busy) t.join();
  setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), nice);
}

void OnIdle(IBKey, IBDescriptor, void*) {
  gUI->LogUsage("sample", "idle", "tick");
  static bool starved = false;
  if (std::getenv("IMBRAST_SAMPLE_STARVED_IDLE") && !starved) {
    starved = true;
    WorkStarved();
  }
  // A plug-in that never gives the host's main thread back, for the host's watchdog.
  if (std::getenv("IMBRAST_SAMPLE_HOLDS_IDLE"))
    for (;;) pause();
}

int32_t OnWorkspace(uint32_t code, VELTCallContext, void*, VELTDictionary dict) {
  void* view = nullptr;
  if (VELTDictionaryGetValue(dict, IB_FOURCC('d', 'i', 'r', 'o'), IB_FOURCC('v', 'i', 'e', 'w'), sizeof view,
                             nullptr, &view) == 0)
    gUI->SetPanelWindow(view);
  return 7;
}

const VELTHandlerRecord kRecord = {nullptr, OnWorkspace};

// A plug-in whose worker outlives its shutdown, for the host's check of the threads left at the end. The
// library stays mapped, so the worker's code is still there while the host goes on to exit.
void LeaveAWorkerRunning() {
  Dl_info self{};
  if (::dladdr(reinterpret_cast<void*>(&LeaveAWorkerRunning), &self) && self.dli_fname)
    ::dlopen(self.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
  std::thread([] {
    pthread_setname_np(pthread_self(), "sample-worker");
    for (;;) pause();
  }).detach();
}

int32_t Startup() {
  if (gBasic->AcquireSuite(kIBExternalUISuiteName, 7, reinterpret_cast<const void**>(&gUI)) ||
      gBasic->AcquireSuite(kIBActionControlSuiteName, 6, reinterpret_cast<const void**>(&gAC)))
    return IB_FOURCC('T', 'I', 'n', 'i');
  IBExternalUIInit init{0, 0, 0, 0};
  if (gUI->Initialize(&init) || init.reply == 0) return IB_FOURCC('T', 'I', 'n', 'i');
  IBHostCallbackTable table{};
  table.version = 3;
  table.entries[0] = reinterpret_cast<void*>(&OnHostState);
  if (gUI->SetCallbackTable(&table)) return IB_FOURCC('f', 'b', 'a', 'r');
  gAC->AddNotifier(gRef, IB_FOURCC('I', 'd', 'l', 'e'), OnIdle, nullptr);
  VELTWidget workspace = nullptr;
  const uint32_t codes[] = {IB_FOURCC('a', 'c', 'f', '+')};
  if (VELTGetWorkspaceTarget(&workspace) || VELTWidgetGetHostEventTarget(workspace, &gTarget) ||
      VELTHostEventInstallHandler(gTarget, &kRecord, 1, codes))
    return IB_FOURCC('f', 'b', 'a', 'r');
  if (std::getenv("IMBRAST_SAMPLE_LEAVES_THREAD")) LeaveAWorkerRunning();
  return 0;
}

void Shutdown() {
  gAC->RemoveNotifier(gRef, IB_FOURCC('I', 'd', 'l', 'e'));
  VELTHostEventRemoveHandler(gTarget, &kRecord);
  IBHostCallbackTable empty{};
  empty.version = 3;
  gUI->SetCallbackTable(&empty);
  gBasic->ReleaseSuite(kIBExternalUISuiteName, 7);
  gBasic->ReleaseSuite(kIBActionControlSuiteName, 6);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t PluginMain(const char* caller, const char* selector,
                                                                     void* message) {
  auto* m = static_cast<IBPluginMessage*>(message);
  if (!m || !m->basicSuite || !m->pluginRef) return IB_FOURCC('f', 'b', 'a', 'r');
  gBasic = m->basicSuite;
  gRef = m->pluginRef;
  if (!gBasic->IsEqual(caller, "KJ Interface")) return 0;
  if (gBasic->IsEqual(selector, "Startup")) return Startup();
  if (gBasic->IsEqual(selector, "Shutdown")) Shutdown();
  return 0;
}
