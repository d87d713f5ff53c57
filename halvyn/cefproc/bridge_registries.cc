// Request ids and the callback and notifier registries of the native bridge.
#include "bridge_registries.h"

namespace zel {
namespace {

template <typename Map>
void EraseContext(Map& entries, const CefRefPtr<CefV8Context>& context) {
  for (auto it = entries.begin(); it != entries.end();) {
    const auto& kept = it->second.context;
    if (!kept || kept->IsSame(context)) {
      it = entries.erase(it);
    } else {
      ++it;
    }
  }
}

}  // namespace

int CallbackRegistry::NextId() {
  // Ids stay positive (-1 means "no reply") and wrap to 1; an id still waiting for its reply is skipped,
  // so a late reply can never reach a newer request. At most Size() ids can be taken, so this ends.
  do {
    counter_ = counter_ == INT_MAX ? 1 : counter_ + 1;
  } while (entries_.count(counter_) != 0);
  return counter_;
}

int CallbackRegistry::Register(PageCallback callback) {
  int id = NextId();
  entries_[id] = std::move(callback);
  return id;
}

bool CallbackRegistry::Take(int id, int browserId, PageCallback& callback) {
  auto it = entries_.find(id);
  if (it == entries_.end() || it->second.browserId != browserId) return false;
  callback = std::move(it->second);
  entries_.erase(it);
  return true;
}

void CallbackRegistry::Remove(int id) { entries_.erase(id); }

void CallbackRegistry::RemoveContext(CefRefPtr<CefV8Context> context) {
  if (context) EraseContext(entries_, context);
}

void NotifierRegistry::Set(int browserId, const std::string& group, PageCallback notifier) {
  notifier.browserId = browserId;
  entries_[{browserId, group}] = std::move(notifier);
}

bool NotifierRegistry::Get(int browserId, const std::string& group, PageCallback& notifier) const {
  auto it = entries_.find({browserId, group});
  if (it == entries_.end()) return false;
  notifier = it->second;
  return true;
}

void NotifierRegistry::Erase(int browserId, const std::string& group) { entries_.erase({browserId, group}); }

void NotifierRegistry::RemoveContext(CefRefPtr<CefV8Context> context) {
  if (context) EraseContext(entries_, context);
}

void NotifierRegistry::RemoveBrowser(int browserId) {
  for (auto it = entries_.begin(); it != entries_.end();) {
    it = it->first.first == browserId ? entries_.erase(it) : std::next(it);
  }
}

}  // namespace zel
