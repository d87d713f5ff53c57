// Value tree nodes and the watch list that keeps references honest.
#include "value_tree.h"

#include <algorithm>
#include <utility>

namespace cef_impl {

// Copies, compares, destroys and re-parents value nodes while keeping the handles that watch them
// in step. A node is owned by one unique_ptr, in a parent's slot or in a Handle, and its death
// passes down the tree, cutting off watchers at each level. The parent field is a plain back link,
// so code that moves a node or its children must set it again. The lock is recursive, so an
// operation holding it can call another that takes it.
standin::RecursiveMutex& ValueLock() {
  static standin::RecursiveMutex lock;
  return lock;
}

Node::~Node() {
  for (Handle* h = watchers; h;) {
    // Invalidate() clears the handle's links, so the next one is read first. The children die
    // after this body, with content_, and cut off their own watchers.
    Handle* next = h->next_watcher();
    h->Invalidate();
    h = next;
  }
}

void Node::Reset(cef_value_type_t t) {
  content_.reset();
  b = false;
  i = 0;
  d = 0;
  type = t;
}

NodePtr DeepCopy(const Node& n, bool exclude_empty_children) {
  auto c = std::make_unique<Node>(n.type);
  c->b = n.b;
  c->i = n.i;
  c->d = n.d;
  // Tested on the finished copy, so emptiness spreads upward: in {a: {b: {}}} b is dropped, then
  // a, leaving an empty root, which is itself kept.
  auto empty_child = [&](const NodePtr& child) {
    return exclude_empty_children &&
           ((child->type == VTYPE_DICTIONARY && child->dict().empty()) ||
            (child->type == VTYPE_LIST && child->list().empty()));
  };
  switch (n.type) {
    case VTYPE_STRING: c->s() = n.s(); break;
    case VTYPE_BINARY: c->bin() = n.bin(); break;
    case VTYPE_DICTIONARY: {
      Node::Dict& dict = c->dict();
      dict.reserve(n.dict().size());
      for (const auto& [key, child] : n.dict()) {
        NodePtr cc = DeepCopy(*child, exclude_empty_children);
        if (empty_child(cc)) continue;
        cc->parent = c.get();
        dict.emplace_hint(dict.end(), key, std::move(cc));
      }
      break;
    }
    case VTYPE_LIST: {
      Node::List& list = c->list();
      list.reserve(n.list().size());
      for (const auto& child : n.list()) {
        NodePtr cc = DeepCopy(*child, exclude_empty_children);
        if (empty_child(cc)) continue;
        cc->parent = c.get();
        list.push_back(std::move(cc));
      }
      break;
    }
    default: break;
  }
  return c;
}

bool DeepEqual(const Node& a, const Node& b) {
  // There is no numeric conversion: int 1 and double 1.0 differ.
  if (a.type != b.type) return false;
  switch (a.type) {
    case VTYPE_BOOL: return a.b == b.b;
    case VTYPE_INT: return a.i == b.i;
    case VTYPE_DOUBLE: return a.d == b.d;
    case VTYPE_STRING: return a.s() == b.s();
    case VTYPE_BINARY: return a.bin() == b.bin();
    case VTYPE_DICTIONARY:
      if (a.dict().size() != b.dict().size()) return false;
      // begin() settles both maps into key order, so equal maps match pair by pair however they
      // were filled.
      for (auto ia = a.dict().begin(), ib = b.dict().begin(); ia != a.dict().end(); ++ia, ++ib) {
        if (ia->first != ib->first || !DeepEqual(*ia->second, *ib->second)) return false;
      }
      return true;
    case VTYPE_LIST:
      if (a.list().size() != b.list().size()) return false;
      for (size_t k = 0; k < a.list().size(); ++k) {
        if (!DeepEqual(*a.list()[k], *b.list()[k])) return false;
      }
      return true;
    default: return true;
  }
}

// A node counts as within itself.
bool IsWithin(const Node* n, const Node* ancestor) {
  for (; n; n = n->parent) {
    if (n == ancestor) return true;
  }
  return false;
}

void PlaceChild(Node* parent, NodePtr& slot, NodePtr child) {
  child->parent = parent;
  NodePtr old = std::exchange(slot, std::move(child));
  // |old| dies here and invalidates every reference into it.
}

void InvalidateTypedWatchers(Node* n) {
  for (Handle* h = n->watchers; h;) {
    // Forget() unlinks |h| and clears its next pointer.
    Handle* next = h->next_watcher();
    if (!h->generic()) h->Forget();
    h = next;
  }
}

void AdoptContent(Node* target, NodePtr src) {
  // Typed references go even when the new type equals the old one.
  InvalidateTypedWatchers(target);
  target->Reset(src->type);
  target->b = src->b;
  target->i = src->i;
  target->d = src->d;
  target->TakeContent(*src);
  // The moved children still point at the node of |src|, which is about to die.
  if (target->type == VTYPE_DICTIONARY) {
    for (auto& [key, child] : target->dict()) child->parent = target;
  } else if (target->type == VTYPE_LIST) {
    for (auto& child : target->list()) child->parent = target;
  }
  // |src| dies here: references to the moved-from node itself become invalid.
}

void Handle::Own(NodePtr n, bool read_only) {
  // |n| must not be null; any tree held before is destroyed here.
  Clear();
  owned_ = std::move(n);
  owned_->parent = nullptr;
  Watch(owned_.get(), read_only);
}

void Handle::Watch(Node* n, bool read_only) {
  Unwatch();
  node_ = n;
  read_only_ = read_only;
  if (!node_) return;
  next_ = node_->watchers;
  if (next_) next_->prev_ = this;
  node_->watchers = this;
}

void Handle::Unwatch() {
  if (!node_) return;
  if (prev_) {
    prev_->next_ = next_;
  } else {
    node_->watchers = next_;
  }
  if (next_) next_->prev_ = prev_;
  node_ = nullptr;
  prev_ = next_ = nullptr;
}


void Handle::Clear() {
  Unwatch();
  owned_.reset();
}

NodePtr Handle::Release() {
  if (!owned_) return nullptr;
  // Other watchers stay on the node and follow it to its new owner.
  Unwatch();
  return std::move(owned_);
}

}  // namespace cef_impl
