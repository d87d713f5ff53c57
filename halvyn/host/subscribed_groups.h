// kst::cef::SubscribedGroups: the notifier groups a page subscribes to, found by name and listed in
// the order the page subscribed them. Main thread only.
#pragma once

#include <cstddef>
#include <functional>
#include <iterator>
#include <list>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kst::cef {

class SubscribedGroups {
 public:
  SubscribedGroups() = default;
  SubscribedGroups(const SubscribedGroups&) = delete;
  SubscribedGroups& operator=(const SubscribedGroups&) = delete;

  bool Contains(const std::string& group) const { return byName_.find(group) != byName_.end(); }
  // False when the group was there already; it keeps its place.
  bool Add(const std::string& group) {
    if (Contains(group)) return false;
    inOrder_.push_back(group);
    byName_.emplace(inOrder_.back(), std::prev(inOrder_.end()));
    return true;
  }
  // False when the group was not there.
  bool Remove(const std::string& group) {
    auto it = byName_.find(group);
    if (it == byName_.end()) return false;
    auto place = it->second;
    byName_.erase(it);
    inOrder_.erase(place);
    return true;
  }
  void Clear() {
    byName_.clear();
    inOrder_.clear();
  }
  bool Empty() const { return inOrder_.empty(); }
  std::vector<std::string> InOrder() const { return {inOrder_.begin(), inOrder_.end()}; }
  // Group names compared so far: about one per look-up, however many groups there are.
  size_t NameCompares() const { return compares_; }

 private:
  struct CountedEqual {
    size_t* compares;
    bool operator()(std::string_view a, std::string_view b) const {
      ++*compares;
      return a == b;
    }
  };
  size_t compares_ = 0;
  // The names live in the list, whose elements keep their address; the table's keys point into it.
  std::list<std::string> inOrder_;
  std::unordered_map<std::string_view, std::list<std::string>::iterator, std::hash<std::string_view>,
                     CountedEqual>
      byName_{0, std::hash<std::string_view>(), CountedEqual{&compares_}};
};

}  // namespace kst::cef
