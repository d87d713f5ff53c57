// The dictionary storage behind CEF values: key order whatever the order of arrival, and members moved
// n log n times, not n squared, when a large map is built out of key order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "value_tree.h"

namespace {

// A member value that counts how often members are moved or copied.
struct CountedMember {
  static inline size_t moves = 0;
  int value = 0;
  CountedMember() = default;
  explicit CountedMember(int v) : value(v) {}
  CountedMember(const CountedMember& o) : value(o.value) { ++moves; }
  CountedMember(CountedMember&& o) noexcept : value(o.value) { ++moves; }
  CountedMember& operator=(const CountedMember& o) {
    value = o.value;
    ++moves;
    return *this;
  }
  CountedMember& operator=(CountedMember&& o) noexcept {
    value = o.value;
    ++moves;
    return *this;
  }
};

using CountingMap = cef_impl::SortedKeyMap<CountedMember>;

std::vector<std::string> OrderedKeys(size_t n, const char* order) {
  std::vector<std::string> keys;
  for (size_t i = 0; i < n; ++i) keys.push_back("k" + std::to_string(i));
  const std::string o = order;
  if (o == "ascending") std::sort(keys.begin(), keys.end());
  if (o == "descending") std::sort(keys.rbegin(), keys.rend());
  if (o == "shuffled") std::shuffle(keys.begin(), keys.end(), std::mt19937(7));
  return keys;  // "page": k0, k1, ..., k10, ... as a page's object lists them
}

TEST(CefValueTree, AMapBuiltInAnyKeyOrderMovesItsMembersNLogNTimes) {
  constexpr size_t n = 4096;
  for (const char* order : {"ascending", "descending", "shuffled", "page"}) {
    SCOPED_TRACE(order);
    const std::vector<std::string> keys = OrderedKeys(n, order);
    CountingMap map;
    CountedMember::moves = 0;
    for (size_t i = 0; i < keys.size(); ++i) map[keys[i]] = CountedMember(static_cast<int>(i));
    std::vector<std::string> walked;
    for (const auto& [key, member] : map) walked.push_back(key);
    // Growing the block moves each member about twice; sorting and merging the newcomers n log n.
    EXPECT_LE(CountedMember::moves, 4 * n * static_cast<size_t>(std::log2(n))) << "n = " << n;
    std::vector<std::string> sorted = keys;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(walked, sorted);
  }
}

// Every operation against std::map, with walks in between, on maps large enough to hold newcomers.
TEST(CefValueTree, FindsInsertsErasesAndWalksAsAnOrderedMap) {
  std::mt19937 random(11);
  for (size_t size : {size_t{5}, CountingMap::kInOrderUpTo, size_t{300}}) {
    SCOPED_TRACE(size);
    CountingMap map;
    std::map<std::string, int> model;
    for (int step = 0; step < 1500; ++step) {
      const std::string key = "k" + std::to_string(random() % (2 * size));
      switch (random() % 8) {
        case 0: {  // a walk settles the order
          std::vector<std::pair<std::string, int>> walked, expected(model.begin(), model.end());
          for (const auto& [k, member] : map) walked.emplace_back(k, member.value);
          ASSERT_EQ(walked, expected);
          if (!model.empty()) {
            ASSERT_EQ(std::as_const(map).rbegin()->first, model.rbegin()->first);
          }
          break;
        }
        case 1:
          ASSERT_EQ(map.erase(key), model.erase(key));
          break;
        case 2: {
          auto [it, added] = map.emplace(key, CountedMember(step));
          auto [mit, madded] = model.emplace(key, step);
          ASSERT_EQ(added, madded);
          ASSERT_EQ(it->first, key);
          ASSERT_EQ(it->second.value, mit->second);
          break;
        }
        case 3: {
          auto it = map.find(key);
          // end() leaves the members where they are, so the iterator still names its member.
          ASSERT_EQ(it == map.end(), model.count(key) == 0);
          if (it != map.end()) {
            ASSERT_EQ(it->first, key);
            ASSERT_EQ(it->second.value, model[key]);
          }
          break;
        }
        default:
          map[key] = CountedMember(step);
          model[key] = step;
          break;
      }
      ASSERT_EQ(map.size(), model.size());
    }
  }
}

}  // namespace
