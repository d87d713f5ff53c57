// The relay's dispatcher behind a lock: host threads copy it out, the main thread replaces it.
#include "main_thread_relay.h"

#include <memory>
#include <mutex>
#include <thread>

#include "norvik/dispatcher.h"

namespace kst::cef {
namespace {

struct Relay {
  std::mutex mutex;
  std::shared_ptr<norvik::thread::Dispatcher> dispatcher;
  std::thread::id mainThread;
};

// Never destroyed: a host thread may still come by after static destruction began.
Relay& TheRelay() {
  static auto* relay = new Relay;
  return *relay;
}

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
  if (!relay.dispatcher) relay.dispatcher = norvik::thread::Dispatcher::Create(true);
}

bool RunOnMainThread(std::function<void()> work) {
  Relay& relay = TheRelay();
  std::shared_ptr<norvik::thread::Dispatcher> dispatcher;
  bool here;
  {
    std::lock_guard<std::mutex> lock(relay.mutex);
    here = relay.mainThread == std::this_thread::get_id();
    dispatcher = relay.dispatcher;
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
    dispatcher = std::move(relay.dispatcher);
    relay.dispatcher.reset();
  }
  // A host thread that copied it before still holds it: Shutdown makes its post fail, and the last
  // holder frees it.
  if (dispatcher) dispatcher->Shutdown();
}

}  // namespace kst::cef
