// The storage behind CEF values: a tree of nodes, and the references that watch them so a reference
// is invalidated when its node goes away. Everything here runs under ValueLock().
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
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

// A dictionary's members in key order, in one block: the maps a page sends are small, so a sorted
// vector finds as fast as a tree and a copy makes one allocation for the members instead of one each.
class NodeDict {
 public:
  using value_type = std::pair<std::string, NodePtr>;
  using iterator = std::vector<value_type>::iterator;
  using const_iterator = std::vector<value_type>::const_iterator;

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() { items_.clear(); }
  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  std::vector<value_type>::const_reverse_iterator rbegin() const { return items_.rbegin(); }
  void reserve(size_t n) { items_.reserve(n); }

  iterator find(const std::string& key) {
    iterator it = LowerBound(key);
    return it != items_.end() && it->first == key ? it : items_.end();
  }
  size_t erase(const std::string& key) {
    iterator it = find(key);
    if (it == items_.end()) return 0;
    items_.erase(it);
    return 1;
  }
  // The slot of |key|, made empty when the key is new.
  NodePtr& operator[](const std::string& key) {
    iterator it = LowerBound(key);
    if (it == items_.end() || it->first != key) it = items_.emplace(it, key, nullptr);
    return it->second;
  }
  // Inserts when the key is new; members arriving in key order are appended.
  std::pair<iterator, bool> emplace(std::string key, NodePtr node) {
    iterator it = LowerBound(key);
    if (it != items_.end() && it->first == key) return {it, false};
    return {items_.emplace(it, std::move(key), std::move(node)), true};
  }
  iterator emplace_hint(const_iterator, std::string key, NodePtr node) {
    return emplace(std::move(key), std::move(node)).first;
  }

 private:
  iterator LowerBound(const std::string& key) {
    if (items_.empty() || items_.back().first < key) return items_.end();
    return std::lower_bound(items_.begin(), items_.end(), key,
                            [](const value_type& item, const std::string& k) { return item.first < k; });
  }
  std::vector<value_type> items_;
};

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
  void Invalidate() { node_ = nullptr; prev_ = next_ = nullptr; }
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
