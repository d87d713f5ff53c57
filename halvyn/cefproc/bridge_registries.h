// The native bridge's registries: completion callbacks under request ids, and the notifiers of each
// browser's notifier groups. Render thread only, no locks.
#pragma once

#include <climits>
#include <map>
#include <string>
#include <utility>

#include "cef_v8.h"

namespace zel {

// A page function kept for a later answer, with the context it was made in and the browser that made it.
struct PageCallback {
  CefRefPtr<CefV8Context> context;
  CefRefPtr<CefV8Value> function;
  int browserId = 0;
  std::string stack;  // the page's stack where it made the call, for the errors of its answer
};

class CallbackRegistry {
 public:
  // Files |callback| under the next request id and returns the id.
  int Register(PageCallback callback);
  // Consumes a request id without filing anything (a request that wants no reply).
  int NextId();
  // Takes the entry of |id| when it was filed for |browserId|; an entry of another browser stays.
  bool Take(int id, int browserId, PageCallback& callback);
  // Drops the entry of |id| (a request that was never sent).
  void Remove(int id);
  // Drops every entry of |context|, and entries without a context.
  void RemoveContext(CefRefPtr<CefV8Context> context);
  bool Contains(int id) const { return entries_.count(id) != 0; }
  size_t Size() const { return entries_.size(); }
  // The id the next request follows (0 at start), for tests of the wrap-around.
  void SetCounterForTesting(int counter) { counter_ = counter; }

 private:
  std::map<int, PageCallback> entries_;
  int counter_ = 0;
};

class NotifierRegistry {
 public:
  // One notifier per browser and group: a page replaces only its own browser's entry.
  void Set(int browserId, const std::string& group, PageCallback notifier);
  bool Get(int browserId, const std::string& group, PageCallback& notifier) const;
  void Erase(int browserId, const std::string& group);
  void RemoveContext(CefRefPtr<CefV8Context> context);
  void RemoveBrowser(int browserId);
  size_t Size() const { return entries_.size(); }

 private:
  std::map<std::pair<int, std::string>, PageCallback> entries_;
};

}  // namespace zel
