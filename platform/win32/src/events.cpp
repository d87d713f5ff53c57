// Kernel event objects and the waits on them. Waits take real time, as Sleep does: they order threads,
// they do not measure anything the test clock stands for.
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "internal.h"

namespace w32 {
namespace {

struct Event {
  bool manualReset = false;
  bool signaled = false;
  std::u16string name;
};

struct EventTable {
  std::mutex mutex;
  std::condition_variable changed;  // any event was set
  std::map<HANDLE, std::shared_ptr<Event>> byHandle;
  std::map<std::u16string, std::weak_ptr<Event>> byName;
  uintptr_t nextHandle = 0x5000;
};

EventTable& Events() {
  static EventTable* table = new EventTable;
  return *table;
}

bool IsPseudoHandle(HANDLE h) { return h == GetCurrentThread() || h == GetCurrentProcess(); }

// The events behind the handles, or false (last error set) when one is not an event.
bool Resolve(EventTable& t, const HANDLE* handles, DWORD count, std::vector<std::shared_ptr<Event>>& out) {
  for (DWORD i = 0; i < count; ++i) {
    auto it = t.byHandle.find(handles[i]);
    if (it == t.byHandle.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return false;
    }
    out.push_back(it->second);
  }
  return true;
}

// The index satisfied now, consuming auto-reset signals, or -1. Waiting for all consumes nothing
// unless every event is signaled at once.
int TrySatisfy(std::vector<std::shared_ptr<Event>>& events, bool waitAll) {
  if (waitAll) {
    for (auto& e : events)
      if (!e->signaled) return -1;
    for (auto& e : events)
      if (!e->manualReset) e->signaled = false;
    return 0;
  }
  for (size_t i = 0; i < events.size(); ++i) {
    if (!events[i]->signaled) continue;
    if (!events[i]->manualReset) events[i]->signaled = false;
    return static_cast<int>(i);
  }
  return -1;
}

DWORD Wait(const HANDLE* handles, DWORD count, bool waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || !handles) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  EventTable& t = Events();
  std::unique_lock lock(t.mutex);
  // A wait holds the objects, so closing a handle meanwhile does not pull them from under it.
  std::vector<std::shared_ptr<Event>> events;
  if (!Resolve(t, handles, count, events)) return WAIT_FAILED;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    int index = TrySatisfy(events, waitAll);
    if (index >= 0) return WAIT_OBJECT_0 + static_cast<DWORD>(index);
    if (milliseconds == 0) return WAIT_TIMEOUT;
    if (milliseconds == INFINITE) {
      t.changed.wait(lock);
    } else if (t.changed.wait_until(lock, deadline) == std::cv_status::timeout) {
      index = TrySatisfy(events, waitAll);
      return index >= 0 ? WAIT_OBJECT_0 + static_cast<DWORD>(index) : WAIT_TIMEOUT;
    }
  }
}

template <typename F>
BOOL WithEvent(HANDLE h, F f) {
  EventTable& t = Events();
  std::lock_guard lock(t.mutex);
  auto it = t.byHandle.find(h);
  if (it == t.byHandle.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  f(*it->second);
  return TRUE;
}

}  // namespace
}  // namespace w32

using namespace w32;

HANDLE WINAPI CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
  EventTable& t = Events();
  std::lock_guard lock(t.mutex);
  std::shared_ptr<Event> event;
  std::u16string key = name ? std::u16string(name) : std::u16string();
  if (!key.empty()) event = t.byName[key].lock();
  bool existed = event != nullptr;
  if (!event) {
    event = std::make_shared<Event>();
    event->manualReset = manualReset;
    event->signaled = initialState;
    event->name = key;
    if (!key.empty()) t.byName[key] = event;
  }
  auto handle = reinterpret_cast<HANDLE>(t.nextHandle);
  t.nextHandle += 4;
  t.byHandle[handle] = event;
  // An existing named event keeps its own state and kind; the caller learns it was not made anew.
  SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return handle;
}

BOOL WINAPI SetEvent(HANDLE event) {
  BOOL ok = WithEvent(event, [](Event& e) { e.signaled = true; });
  if (ok) Events().changed.notify_all();
  return ok;
}

BOOL WINAPI ResetEvent(HANDLE event) {
  return WithEvent(event, [](Event& e) { e.signaled = false; });
}

DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  return Wait(&handle, 1, false, milliseconds);
}

DWORD WINAPI WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
  return Wait(handles, count, waitAll, milliseconds);
}

BOOL WINAPI CloseHandle(HANDLE handle) {
  if (IsPseudoHandle(handle)) return TRUE;
  EventTable& t = Events();
  std::lock_guard lock(t.mutex);
  auto it = t.byHandle.find(handle);
  if (it == t.byHandle.end()) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  std::shared_ptr<Event> event = std::move(it->second);
  t.byHandle.erase(it);
  if (!event->name.empty() && event.use_count() == 1) t.byName.erase(event->name);
  return TRUE;
}
