// The storage behind CEF values: a tree of nodes, and the references that watch them so a reference
// is invalidated when its node goes away. Everything here runs under ValueLock().
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "internal/cef_string.h"
#include "internal/cef_types.h"
#include "standin/recursive_mutex.h"

namespace cef_impl {

struct Node;
using NodePtr = std::unique_ptr<Node>;
class Handle;

// A dictionary's members in key order, in one block: most maps are small, and a copy makes one
// allocation for the members instead of one each. Past a few members, a key that arrives out of order
// waits at the end, found through a hash index, until the members are next walked in order, when the
// newcomers are sorted and merged in once: a map built in any order costs n log n, not n squared.
// Walking in order starts at begin(), which settles the order in place; end() and find() do not, so an
// iterator from find() stays on its member.
template <class Mapped>
class SortedKeyMap {
 public:
  using value_type = std::pair<std::string, Mapped>;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() {
    items_.clear();
    newcomers_.reset();
  }
  iterator begin() {
    Settle();
    return items_.begin();
  }
  iterator end() { return items_.end(); }
  const_iterator begin() const {
    Settle();
    return items_.begin();
  }
  const_iterator end() const { return items_.end(); }
  typename std::vector<value_type>::const_reverse_iterator rbegin() const {
    Settle();
    return items_.rbegin();
  }
  void reserve(size_t n) { items_.reserve(n); }

  iterator find(const std::string& key) {
    iterator it = LowerBound(key);
    if (it != SortedEnd() && it->first == key) return it;
    if (!newcomers_) return items_.end();
    auto found = newcomers_->find(key);
    return found == newcomers_->end() ? items_.end()
                                      : items_.begin() + static_cast<std::ptrdiff_t>(found->second);
  }
  size_t erase(const std::string& key) {
    Settle();
    iterator it = find(key);
    if (it == items_.end()) return 0;
    items_.erase(it);
    return 1;
  }
  // The slot of |key|, made empty when the key is new.
  Mapped& operator[](const std::string& key) {
    iterator it = find(key);
    return it != items_.end() ? it->second : Add(key, Mapped())->second;
  }
  // Inserts when the key is new; members arriving in key order are appended.
  std::pair<iterator, bool> emplace(std::string key, Mapped node) {
    iterator it = find(key);
    if (it != items_.end()) return {it, false};
    return {Add(std::move(key), std::move(node)), true};
  }
  iterator emplace_hint(const_iterator, std::string key, Mapped node) {
    return emplace(std::move(key), std::move(node)).first;
  }

  // Members up to this many are kept in order as they come: moving a few costs less than indexing them.
  static constexpr size_t kInOrderUpTo = 32;

 private:
  static bool KeyLess(const value_type& a, const value_type& b) { return a.first < b.first; }
  size_t NewcomerCount() const { return newcomers_ ? newcomers_->size() : 0; }
  iterator SortedEnd() { return items_.end() - static_cast<std::ptrdiff_t>(NewcomerCount()); }
  iterator LowerBound(const std::string& key) {
    iterator sortedEnd = SortedEnd();
    if (items_.begin() == sortedEnd || (sortedEnd - 1)->first < key) return sortedEnd;
    return std::lower_bound(items_.begin(), sortedEnd, key,
                            [](const value_type& item, const std::string& k) { return item.first < k; });
  }
  // Adds a key that is not there yet.
  iterator Add(std::string key, Mapped node) {
    if (!newcomers_) {
      iterator it = LowerBound(key);
      if (it == items_.end() || items_.size() < kInOrderUpTo)
        return items_.emplace(it, std::move(key), std::move(node));
    }
    if (!newcomers_) newcomers_ = std::make_unique<std::unordered_map<std::string, size_t>>();
    newcomers_->emplace(key, items_.size());
    items_.emplace_back(std::move(key), std::move(node));
    return items_.end() - 1;
  }
  // Sorts the newcomers and merges them into the ordered members; the block is not reallocated.
  void Settle() const {
    if (!newcomers_) return;
    auto middle = items_.end() - static_cast<std::ptrdiff_t>(newcomers_->size());
    std::sort(middle, items_.end(), KeyLess);
    std::inplace_merge(items_.begin(), middle, items_.end(), KeyLess);
    newcomers_.reset();
  }

  // Ordered members, then the newcomers in the order they came; their positions by key, made for the
  // first newcomer, so a small map stays small.
  mutable std::vector<value_type> items_;
  mutable std::unique_ptr<std::unordered_map<std::string, size_t>> newcomers_;
};
using NodeDict = SortedKeyMap<NodePtr>;

// Messages can hold many small values, so a node keeps only what every value needs and puts the
// content of a string, binary, dictionary or list in a block of its own, made on first use.
struct Node {
  using Dict = NodeDict;
  using List = std::vector<NodePtr>;

  cef_value_type_t type : 8 = VTYPE_NULL;
  bool b = false;
  int i = 0;
  double d = 0;
  Node* parent = nullptr;
  Handle* watchers = nullptr;  // the references that see this node, linked through the handles

  Node() = default;
  explicit Node(cef_value_type_t t) : type(t) {}
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;
  ~Node();

  // The content, by kind; a node of another type reads as empty.
  const CefString& s() const { return Peek<CefString>(); }
  const std::vector<uint8_t>& bin() const { return Peek<std::vector<uint8_t>>(); }
  const Dict& dict() const { return Peek<Dict>(); }
  const List& list() const { return Peek<List>(); }
  CefString& s() { return Get<CefString>(); }
  std::vector<uint8_t>& bin() { return Get<std::vector<uint8_t>>(); }
  Dict& dict() { return Get<Dict>(); }
  List& list() { return Get<List>(); }

  // Drops the content (children and their references) and turns the node into |t|.
  void Reset(cef_value_type_t t);
  bool IsComplex() const { return type == VTYPE_BINARY || type == VTYPE_DICTIONARY || type == VTYPE_LIST; }
  // Takes over the content of |from|, which is left empty.
  void TakeContent(Node& from) { content_ = std::move(from.content_); }

 private:
  using Content = std::variant<CefString, std::vector<uint8_t>, Dict, List>;
  template <class T>
  const T& Peek() const {
    static const T empty;
    const T* held = content_ ? std::get_if<T>(content_.get()) : nullptr;
    return held ? *held : empty;
  }
  template <class T>
  T& Get() {
    if (!content_) content_ = std::make_unique<Content>(std::in_place_type<T>);
    if (!std::holds_alternative<T>(*content_)) content_->template emplace<T>();
    return std::get<T>(*content_);
  }
  std::unique_ptr<Content> content_;
};

// One process-wide lock: value trees move between owners, so a per-tree lock would change under a holder.
standin::RecursiveMutex& ValueLock();

NodePtr DeepCopy(const Node& n, bool exclude_empty_children = false);
bool DeepEqual(const Node& a, const Node& b);
bool IsWithin(const Node* n, const Node* ancestor);
// Puts |child| into a parent slot, replacing (and so invalidating) what was there.
void PlaceChild(Node* parent, NodePtr& slot, NodePtr child);

// A reference's view of one node. Owns the node when the value is unowned (made by Create or a copy).
class Handle {
 public:
  Handle() = default;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() { Clear(); }

  void Own(NodePtr n, bool read_only);
  void Watch(Node* n, bool read_only);
  // A generic reference (CefValue) follows its node through changes of type; typed ones do not.
  void set_generic() { generic_ = true; }
  bool generic() const { return generic_; }
  // Forgets the node; when owned, destroys the tree.
  void Clear();
  // Leaves the node's watcher list: the node changes type under a typed reference.
  void Forget() { Unwatch(); }
  // Called by a dying node, which drops its whole watcher list.
  void Invalidate() {
    node_ = nullptr;
    prev_ = next_ = nullptr;
  }
  // Gives the owned tree away (the reference becomes invalid); null when this reference owns nothing.
  NodePtr Release();

  Node* node() const { return node_; }
  Handle* next_watcher() const { return next_; }
  bool owns() const { return owned_ != nullptr; }
  bool read_only() const { return read_only_; }

 private:
  void Unwatch();
  Node* node_ = nullptr;
  // Neighbours in the node's watcher list: a reference made for one read costs no allocation.
  Handle* prev_ = nullptr;
  Handle* next_ = nullptr;
  NodePtr owned_;
  bool read_only_ = false;
  bool generic_ = false;
};

// Invalidates the typed references to |n| before it changes type.
void InvalidateTypedWatchers(Node* n);
// Moves the content of |src| into |target| (which keeps its place and its generic references).
void AdoptContent(Node* target, NodePtr src);

}  // namespace cef_impl
