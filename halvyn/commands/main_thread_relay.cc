// The relay's dispatcher behind a lock: host threads copy it out, the main thread replaces it.
#include "main_thread_relay.h"

#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

#include "norvik/dispatcher.h"

namespace kst::cef {
namespace {

// Trivially destructible: host threads may come by at any time, before the relay opens, after it
// closed and while the process's statics are being destroyed. The dispatcher
// exists only while the relay is open, so nothing of it outlives the plug-in's unload.
struct Relay {
  std::mutex mutex;
  std::thread::id mainThread;
  std::shared_ptr<norvik::thread::Dispatcher>* dispatcher = nullptr;
};
Relay gRelay;
static_assert(std::is_trivially_destructible_v<Relay>);

Relay& TheRelay() { return gRelay; }

class WorkTask : public norvik::thread::Dispatcher::Task {
 public:
  explicit WorkTask(std::function<void()> work) : work_(std::move(work)) {}
  void Run() override {
    try {
      work_();
    } catch (...) {
    }
  }

 private:
  std::function<void()> work_;
};

}  // namespace

void OpenMainThreadRelay() {
  Relay& relay = TheRelay();
  std::lock_guard<std::mutex> lock(relay.mutex);
  relay.mainThread = std::this_thread::get_id();
  if (!relay.dispatcher)
    relay.dispatcher = new std::shared_ptr<norvik::thread::Dispatcher>(norvik::thread::Dispatcher::Create(true));
}

bool RunOnMainThread(std::function<void()> work) {
  Relay& relay = TheRelay();
  std::shared_ptr<norvik::thread::Dispatcher> dispatcher;
  bool here;
  {
    std::lock_guard<std::mutex> lock(relay.mutex);
    here = relay.mainThread == std::this_thread::get_id();
    if (relay.dispatcher) dispatcher = *relay.dispatcher;
  }
  if (here) {
    work();
    return true;
  }
  if (!dispatcher) return false;
  return dispatcher->Post(norvik::thread::Dispatcher::MakeTask<WorkTask>(std::move(work)),
                          norvik::thread::InlineOrAsync);
}

void CloseMainThreadRelay() {
  Relay& relay = TheRelay();
  std::shared_ptr<norvik::thread::Dispatcher> dispatcher;
  {
    std::lock_guard<std::mutex> lock(relay.mutex);
    std::unique_ptr<std::shared_ptr<norvik::thread::Dispatcher>> held(std::exchange(relay.dispatcher, nullptr));
    if (held) dispatcher = std::move(*held);
  }
  // A host thread that copied it before still holds it: Shutdown makes its post fail, and the last
  // holder frees it.
  if (dispatcher) dispatcher->Shutdown();
}

}  // namespace kst::cef
