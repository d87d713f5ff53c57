// CefValue, CefBinaryValue, CefDictionaryValue and CefListValue over the shared value tree.
#include "values_impl.h"

#include <cstring>

namespace cef_impl {
namespace {

using Lock = std::lock_guard<standin::RecursiveMutex>;

// Lists refuse to grow past this many elements rather than exhaust memory on a stray index.
constexpr size_t kMaxListSize = size_t{1} << 22;

// Implements the four CEF value interfaces as small reference-counted objects, each holding one
// Handle into the tree. A read resolves the handle, key or index to a Node and passes it to
// Reader, which returns plain data by value and wraps complex nodes in new objects watching the
// same node. A write builds, takes or copies a node, then puts it in a dictionary or list slot, or
// moves its content into the node a CefValue already sees. Public operations take the recursive
// value lock, so they can nest, and the writability test comes before any change to the tree.
template <class T>
Handle* HandleOf(T* ref);

// The node to place into a parent for a complex value: the caller's unowned tree (its reference becomes
// invalid), or a copy when the value already belongs to a parent or the parent lies inside it.
NodePtr TakeOrCopy(Handle& h, Node* dest) {
  Node* n = h.node();
  // An invalid reference gives null, which PutLocked() turns into a failed call.
  if (!n) return nullptr;
  // Moving a tree under one of its own nodes would make a cycle. With d.SetDictionary(k, d),
  // |dest| is the root of |h|, so a copy of d as it was before the call is stored and d stays
  // valid.
  if (h.owns() && !IsWithin(dest, n)) return h.Release();
  return DeepCopy(*n);
}

NodePtr Simple(cef_value_type_t t) { return std::make_unique<Node>(t); }

class ValueImpl;
class BinaryImpl;
class DictionaryImpl;
class ListImpl;

// Shared read operations on one child node.
struct Reader {
  // Copied from the reference being read and handed to the references made from it, so a
  // dictionary reached through a read-only one is read-only too.
  bool read_only;
  // A missing node and a node of another type both read as the default, here false, so callers
  // need GetType() to tell them from a stored false.
  static bool GetBool(const Node* n) { return n && n->type == VTYPE_BOOL && n->b; }
  static int GetInt(const Node* n) { return n && n->type == VTYPE_INT ? n->i : 0; }
  static double GetDouble(const Node* n) {
    if (!n) return 0;
    if (n->type == VTYPE_DOUBLE) return n->d;
    // Ints widen but doubles do not narrow: a stored 3 reads as 3.0 here, while GetInt() on a
    // stored 3.0 gives 0.
    if (n->type == VTYPE_INT) return n->i;
    return 0;
  }
  static CefString GetString(const Node* n) {
    return n && n->type == VTYPE_STRING ? n->s() : CefString();
  }
  CefRefPtr<CefBinaryValue> GetBinary(Node* n) const;
  CefRefPtr<CefDictionaryValue> GetDictionary(Node* n) const;
  CefRefPtr<CefListValue> GetList(Node* n) const;
  CefRefPtr<CefValue> GetValue(Node* n) const;
};

// What every value object shares: its handle into the value tree, released under the value lock,
// and the validity and ownership tests CEF gives each value kind.
template <class Interface>
class HandleValue : public Interface {
 public:
  // The handle is emptied in the body because members are destroyed after |l| has been released.
  // Clearing may free a whole tree and edit watcher lists that other objects share; the later
  // Handle destructor then finds nothing to do.
  ~HandleValue() override {
    Lock l(ValueLock());
    h_.Clear();
  }
  // Public so that Reader, HandleOf() and the factory functions can attach a node after
  // construction.
  Handle h_;

  bool IsValid() override {
    Lock l(ValueLock());
    return h_.node() != nullptr;
  }
  bool IsOwned() override {
    Lock l(ValueLock());
    // True when the node is held elsewhere and this object just watches it. Objects from Create()
    // or Copy() hold their own tree and give false, as does an invalid reference.
    return h_.node() && !h_.owns();
  }

 protected:
  // The flag keeps the value last set by Own() or Watch(), so it can still be read after the node
  // is gone.
  bool HandleReadOnly() {
    Lock l(ValueLock());
    return h_.read_only();
  }
};

// The handle must hold a node of the matching type: the non-const content accessors replace
// content of another kind with an empty one. Reader checks the type before watching, and a change
// of type drops typed references. The dictionary and list classes below depend on the same rule.
class BinaryImpl : public HandleValue<CefBinaryValue> {
 public:
  BinaryImpl() = default;
  bool IsSame(CefRefPtr<CefBinaryValue> that) override;
  bool IsEqual(CefRefPtr<CefBinaryValue> that) override;
  CefRefPtr<CefBinaryValue> Copy() override {
    Lock l(ValueLock());
    if (!h_.node()) return nullptr;
    CefRefPtr<BinaryImpl> c = new BinaryImpl();
    // The copy is writable and has no parent, even when this reference is read-only.
    c->h_.Own(DeepCopy(*h_.node()), false);
    return c.get();
  }
  size_t GetSize() override {
    Lock l(ValueLock());
    return h_.node() ? h_.node()->bin().size() : 0;
  }
  size_t GetData(void* buffer, size_t buffer_size, size_t data_offset) override {
    Lock l(ValueLock());
    Node* n = h_.node();
    // The offset is tested before the subtraction below, which would wrap for an offset past the
    // end. With 10 bytes stored, offset 8 and a buffer of 16, |count| is 2; offset 10 returns 0.
    if (!n || !buffer || data_offset >= n->bin().size()) return 0;
    size_t count = std::min(buffer_size, n->bin().size() - data_offset);
    std::memcpy(buffer, n->bin().data() + data_offset, count);
    return count;
  }

  IMPLEMENT_REFCOUNTING(BinaryImpl);
};

class DictionaryImpl : public HandleValue<CefDictionaryValue> {
 public:
  DictionaryImpl() = default;
  bool IsReadOnly() override { return HandleReadOnly(); }
  bool IsSame(CefRefPtr<CefDictionaryValue> that) override;
  bool IsEqual(CefRefPtr<CefDictionaryValue> that) override;
  CefRefPtr<CefDictionaryValue> Copy(bool exclude_empty_children) override {
    Lock l(ValueLock());
    if (!h_.node()) return nullptr;
    // The exclusion applies to children at every depth but not to the root, so the result may be
    // an empty dictionary but is not null.
    return MakeOwnedDictionary(DeepCopy(*h_.node(), exclude_empty_children), false);
  }
  size_t GetSize() override {
    Lock l(ValueLock());
    return h_.node() ? h_.node()->dict().size() : 0;
  }
  bool Clear() override {
    Lock l(ValueLock());
    if (!Writable()) return false;
    // Destroying the children invalidates references into them; this dictionary's own references
    // stay valid.
    h_.node()->dict().clear();
    return true;
  }
  bool HasKey(const CefString& key) override {
    Lock l(ValueLock());
    // A key that stores a null value counts as present, because its slot holds a VTYPE_NULL node.
    return Find(key) != nullptr;
  }
  bool GetKeys(KeyList& keys) override {
    Lock l(ValueLock());
    if (!h_.node()) return false;
    // Keys are appended in sorted order to whatever |keys| already holds. On an invalid reference
    // it is left as it was.
    for (const auto& entry : h_.node()->dict()) keys.emplace_back(entry.first);
    return true;
  }
  bool Remove(const CefString& key) override {
    Lock l(ValueLock());
    if (!Writable()) return false;
    // False when the key is absent. A removed child is destroyed at once, so references to it or
    // into it become invalid.
    return h_.node()->dict().erase(key.ToString()) > 0;
  }
  CefValueType GetType(const CefString& key) override {
    Lock l(ValueLock());
    Node* n = Find(key);
    // VTYPE_INVALID means no such key or no valid dictionary; a stored null gives VTYPE_NULL.
    return n ? n->type : VTYPE_INVALID;
  }
  CefRefPtr<CefValue> GetValue(const CefString& key) override {
    Lock l(ValueLock());
    return reader().GetValue(Find(key));
  }
  bool GetBool(const CefString& key) override {
    Lock l(ValueLock());
    return Reader::GetBool(Find(key));
  }
  int GetInt(const CefString& key) override {
    Lock l(ValueLock());
    return Reader::GetInt(Find(key));
  }
  double GetDouble(const CefString& key) override {
    Lock l(ValueLock());
    return Reader::GetDouble(Find(key));
  }
  CefString GetString(const CefString& key) override {
    Lock l(ValueLock());
    return Reader::GetString(Find(key));
  }
  CefRefPtr<CefBinaryValue> GetBinary(const CefString& key) override {
    Lock l(ValueLock());
    return reader().GetBinary(Find(key));
  }
  CefRefPtr<CefDictionaryValue> GetDictionary(const CefString& key) override {
    Lock l(ValueLock());
    return reader().GetDictionary(Find(key));
  }
  CefRefPtr<CefListValue> GetList(const CefString& key) override {
    Lock l(ValueLock());
    return reader().GetList(Find(key));
  }

  bool SetValue(const CefString& key, CefRefPtr<CefValue> value) override;
  // The simple setters build their node before taking the lock. Put() then tests writability, and
  // a refused node is simply freed.
  bool SetNull(const CefString& key) override { return Put(key, Simple(VTYPE_NULL)); }
  bool SetBool(const CefString& key, bool value) override {
    auto n = Simple(VTYPE_BOOL);
    n->b = value;
    return Put(key, std::move(n));
  }
  bool SetInt(const CefString& key, int value) override {
    auto n = Simple(VTYPE_INT);
    n->i = value;
    return Put(key, std::move(n));
  }
  bool SetDouble(const CefString& key, double value) override {
    auto n = Simple(VTYPE_DOUBLE);
    n->d = value;
    return Put(key, std::move(n));
  }
  bool SetString(const CefString& key, const CefString& value) override {
    auto n = Simple(VTYPE_STRING);
    n->s() = value;
    return Put(key, std::move(n));
  }
  bool SetBinary(const CefString& key, CefRefPtr<CefBinaryValue> value) override;
  bool SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> value) override;
  bool SetList(const CefString& key, CefRefPtr<CefListValue> value) override;

  // Places a complex value taken from |src|; under the lock.
  bool PutFrom(const CefString& key, Handle* src) {
    Lock l(ValueLock());
    // Everything that can refuse the call is tested before TakeOrCopy(), because taking the tree
    // makes the caller's reference invalid.
    if (!Writable() || !src || !src->node()) return false;
    // A child put back under its own key is watched, not owned, so it is copied. The old child
    // then dies in PlaceChild(), and the reference passed in becomes invalid.
    NodePtr n = TakeOrCopy(*src, h_.node());
    return PutLocked(key, std::move(n));
  }

 private:
  Reader reader() const { return Reader{h_.read_only()}; }
  bool Writable() const { return h_.node() && !h_.read_only(); }
  // The pointer is borrowed from the tree, so use it under the same lock and before any write. The
  // lookup leaves waiting newcomers unsorted.
  Node* Find(const CefString& key) const {
    if (!h_.node()) return nullptr;
    auto it = h_.node()->dict().find(key.ToString());
    return it == h_.node()->dict().end() ? nullptr : it->second.get();
  }
  bool Put(const CefString& key, NodePtr n) {
    Lock l(ValueLock());
    if (!Writable()) return false;
    return PutLocked(key, std::move(n));
  }
  bool PutLocked(const CefString& key, NodePtr n) {
    // Must come before operator[], which adds an empty slot for a new key. Readers dereference the
    // slots they walk, so an unfilled one must not remain.
    if (!n) return false;
    PlaceChild(h_.node(), h_.node()->dict()[key.ToString()], std::move(n));
    return true;
  }

  IMPLEMENT_REFCOUNTING(DictionaryImpl);
};

class ListImpl : public HandleValue<CefListValue> {
 public:
  ListImpl() = default;
  bool IsReadOnly() override { return HandleReadOnly(); }
  bool IsSame(CefRefPtr<CefListValue> that) override;
  bool IsEqual(CefRefPtr<CefListValue> that) override;
  CefRefPtr<CefListValue> Copy() override {
    Lock l(ValueLock());
    if (!h_.node()) return nullptr;
    return MakeOwnedList(DeepCopy(*h_.node()), false);
  }
  bool SetSize(size_t size) override {
    Lock l(ValueLock());
    // The limit itself is allowed as a size: 4194304 passes and 4194305 is refused.
    if (!Writable() || size > kMaxListSize) return false;
    // Shrinking destroys the elements past the new end and invalidates references to them.
    Resize(size);
    return true;
  }
  size_t GetSize() override {
    Lock l(ValueLock());
    return h_.node() ? h_.node()->list().size() : 0;
  }
  bool Clear() override {
    Lock l(ValueLock());
    if (!Writable()) return false;
    h_.node()->list().clear();
    return true;
  }
  bool Remove(size_t index) override {
    Lock l(ValueLock());
    if (!Writable() || index >= h_.node()->list().size()) return false;
    auto& list = h_.node()->list();
    // Later elements move down one place. References to them stay valid, since a handle watches a
    // node and not an index.
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
    return true;
  }
  CefValueType GetType(size_t index) override {
    Lock l(ValueLock());
    Node* n = At(index);
    return n ? n->type : VTYPE_INVALID;
  }
  CefRefPtr<CefValue> GetValue(size_t index) override {
    Lock l(ValueLock());
    return reader().GetValue(At(index));
  }
  bool GetBool(size_t index) override {
    Lock l(ValueLock());
    return Reader::GetBool(At(index));
  }
  int GetInt(size_t index) override {
    Lock l(ValueLock());
    return Reader::GetInt(At(index));
  }
  double GetDouble(size_t index) override {
    Lock l(ValueLock());
    return Reader::GetDouble(At(index));
  }
  CefString GetString(size_t index) override {
    Lock l(ValueLock());
    return Reader::GetString(At(index));
  }
  CefRefPtr<CefBinaryValue> GetBinary(size_t index) override {
    Lock l(ValueLock());
    return reader().GetBinary(At(index));
  }
  CefRefPtr<CefDictionaryValue> GetDictionary(size_t index) override {
    Lock l(ValueLock());
    return reader().GetDictionary(At(index));
  }
  CefRefPtr<CefListValue> GetList(size_t index) override {
    Lock l(ValueLock());
    return reader().GetList(At(index));
  }

  bool SetValue(size_t index, CefRefPtr<CefValue> value) override;
  bool SetNull(size_t index) override { return Put(index, Simple(VTYPE_NULL)); }
  bool SetBool(size_t index, bool value) override {
    auto n = Simple(VTYPE_BOOL);
    n->b = value;
    return Put(index, std::move(n));
  }
  bool SetInt(size_t index, int value) override {
    auto n = Simple(VTYPE_INT);
    n->i = value;
    return Put(index, std::move(n));
  }
  bool SetDouble(size_t index, double value) override {
    auto n = Simple(VTYPE_DOUBLE);
    n->d = value;
    return Put(index, std::move(n));
  }
  bool SetString(size_t index, const CefString& value) override {
    auto n = Simple(VTYPE_STRING);
    n->s() = value;
    return Put(index, std::move(n));
  }
  bool SetBinary(size_t index, CefRefPtr<CefBinaryValue> value) override;
  bool SetDictionary(size_t index, CefRefPtr<CefDictionaryValue> value) override;
  bool SetList(size_t index, CefRefPtr<CefListValue> value) override;

  bool PutFrom(size_t index, Handle* src) {
    Lock l(ValueLock());
    // The index is checked before the tree is taken, so a refused call leaves the caller's value
    // intact. The highest index accepted is 4194303, which gives a list of the largest permitted
    // size.
    if (!Writable() || !src || !src->node() || index >= kMaxListSize) return false;
    NodePtr n = TakeOrCopy(*src, h_.node());
    return PutLocked(index, std::move(n));
  }

 private:
  Reader reader() const { return Reader{h_.read_only()}; }
  bool Writable() const { return h_.node() && !h_.read_only(); }
  Node* At(size_t index) const {
    if (!h_.node() || index >= h_.node()->list().size()) return nullptr;
    return h_.node()->list()[index].get();
  }
  void Resize(size_t size) {
    auto& list = h_.node()->list();
    size_t old = list.size();
    list.resize(size);
    // resize() leaves null pointers in the new slots. Each gets a VTYPE_NULL node, because copying
    // and comparing dereference the elements unchecked. Growing from 2 to 5 fills slots 2, 3 and
    // 4.
    for (size_t k = old; k < size; ++k) {
      list[k] = Simple(VTYPE_NULL);
      list[k]->parent = h_.node();
    }
  }
  bool Put(size_t index, NodePtr n) {
    Lock l(ValueLock());
    if (!Writable() || index >= kMaxListSize) return false;
    return PutLocked(index, std::move(n));
  }
  bool PutLocked(size_t index, NodePtr n) {
    if (!n) return false;
    auto& list = h_.node()->list();
    if (index == list.size()) {
      // Appending: no null placeholder to make and replace.
      n->parent = h_.node();
      list.push_back(std::move(n));
      return true;
    }
    // Writing index 5 in a list of 2 first grows it to 6, with null nodes at 2 to 5, and then
    // replaces the one at 5.
    if (index > list.size()) Resize(index + 1);
    PlaceChild(h_.node(), list[index], std::move(n));
    return true;
  }

  IMPLEMENT_REFCOUNTING(ListImpl);
};

class ValueImpl : public HandleValue<CefValue> {
 public:
  // Marks the handle so that InvalidateTypedWatchers() passes over it: this object stays attached
  // while its node changes type.
  ValueImpl() { h_.set_generic(); }
  bool IsReadOnly() override { return HandleReadOnly(); }
  bool IsSame(CefRefPtr<CefValue> that) override;
  bool IsEqual(CefRefPtr<CefValue> that) override;
  CefRefPtr<CefValue> Copy() override {
    Lock l(ValueLock());
    if (!h_.node()) return nullptr;
    CefRefPtr<ValueImpl> c = new ValueImpl();
    c->h_.Own(DeepCopy(*h_.node()), false);
    return c.get();
  }
  CefValueType GetType() override {
    Lock l(ValueLock());
    return h_.node() ? h_.node()->type : VTYPE_INVALID;
  }
  bool GetBool() override {
    Lock l(ValueLock());
    return Reader::GetBool(h_.node());
  }
  int GetInt() override {
    Lock l(ValueLock());
    return Reader::GetInt(h_.node());
  }
  double GetDouble() override {
    Lock l(ValueLock());
    return Reader::GetDouble(h_.node());
  }
  CefString GetString() override {
    Lock l(ValueLock());
    return Reader::GetString(h_.node());
  }
  CefRefPtr<CefBinaryValue> GetBinary() override {
    Lock l(ValueLock());
    // The result watches this value's own node. Any later successful setter call that replaces the
    // content makes it invalid, even if the new content is binary again.
    return Reader{h_.read_only()}.GetBinary(h_.node());
  }
  CefRefPtr<CefDictionaryValue> GetDictionary() override {
    Lock l(ValueLock());
    return Reader{h_.read_only()}.GetDictionary(h_.node());
  }
  CefRefPtr<CefListValue> GetList() override {
    Lock l(ValueLock());
    return Reader{h_.read_only()}.GetList(h_.node());
  }

  // The setters change the node in place through Become(), so when it sits in a dictionary or
  // list, the parent sees the new content without another store.
  bool SetNull() override { return Become(Simple(VTYPE_NULL)); }
  bool SetBool(bool value) override {
    auto n = Simple(VTYPE_BOOL);
    n->b = value;
    return Become(std::move(n));
  }
  bool SetInt(int value) override {
    auto n = Simple(VTYPE_INT);
    n->i = value;
    return Become(std::move(n));
  }
  bool SetDouble(double value) override {
    auto n = Simple(VTYPE_DOUBLE);
    n->d = value;
    return Become(std::move(n));
  }
  bool SetString(const CefString& value) override {
    auto n = Simple(VTYPE_STRING);
    n->s() = value;
    return Become(std::move(n));
  }
  bool SetBinary(CefRefPtr<CefBinaryValue> value) override;
  bool SetDictionary(CefRefPtr<CefDictionaryValue> value) override;
  bool SetList(CefRefPtr<CefListValue> value) override;

  bool BecomeFrom(Handle* src) {
    Lock l(ValueLock());
    if (!h_.node() || h_.read_only() || !src || !src->node()) return false;
    // Passing back a reference to this very node, as in v.SetList(v.GetList()), changes nothing.
    // Going on would copy the tree and invalidate the reference passed in.
    if (src->node() == h_.node()) return true;
    // The source may lie inside this value, such as a nested dictionary about to replace it. It is
    // watched there, so it is copied before AdoptContent() destroys the old content.
    NodePtr n = TakeOrCopy(*src, h_.node());
    // Only the content moves, not the node. References to children of a taken tree stay valid, but
    // those to its root do not, unlike a store into a dictionary or list, which keeps the root
    // node.
    AdoptContent(h_.node(), std::move(n));
    return true;
  }

 private:
  bool Become(NodePtr n) {
    Lock l(ValueLock());
    if (!h_.node() || h_.read_only()) return false;
    AdoptContent(h_.node(), std::move(n));
    return true;
  }

  IMPLEMENT_REFCOUNTING(ValueImpl);
};

// The cast is unchecked, so an object passed through a CEF interface must be of the class defined
// here for it. A null pointer gives a null handle, which the setters treat as a failed call.
template <>
Handle* HandleOf(CefBinaryValue* ref) {
  return ref ? &static_cast<BinaryImpl*>(ref)->h_ : nullptr;
}
template <>
Handle* HandleOf(CefDictionaryValue* ref) {
  return ref ? &static_cast<DictionaryImpl*>(ref)->h_ : nullptr;
}
template <>
Handle* HandleOf(CefListValue* ref) {
  return ref ? &static_cast<ListImpl*>(ref)->h_ : nullptr;
}
template <>
Handle* HandleOf(CefValue* ref) {
  return ref ? &static_cast<ValueImpl*>(ref)->h_ : nullptr;
}

template <class T>
bool SameNode(T* a, T* b) {
  Lock l(ValueLock());
  Handle* hb = HandleOf(b);
  // Compares nodes, not wrapper objects: two GetDictionary() calls for one key give the same node,
  // while a copy does not. Two invalid references are not the same, since a null node fails the
  // test.
  return hb && a && HandleOf(a)->node() && HandleOf(a)->node() == hb->node();
}
template <class T>
bool EqualNode(T* a, T* b) {
  Lock l(ValueLock());
  Handle* hb = HandleOf(b);
  // An invalid reference equals nothing, not even itself.
  if (!hb || !hb->node() || !HandleOf(a)->node()) return false;
  return DeepEqual(*HandleOf(a)->node(), *hb->node());
}

CefRefPtr<CefBinaryValue> Reader::GetBinary(Node* n) const {
  // A missing node and one of another type both give null, so callers must test the result.
  if (!n || n->type != VTYPE_BINARY) return nullptr;
  CefRefPtr<BinaryImpl> r = new BinaryImpl();
  r->h_.Watch(n, read_only);
  return r.get();
}
CefRefPtr<CefDictionaryValue> Reader::GetDictionary(Node* n) const {
  if (!n || n->type != VTYPE_DICTIONARY) return nullptr;
  CefRefPtr<DictionaryImpl> r = new DictionaryImpl();
  // No data is copied: writes through the result change the tree it was read from, and the result
  // becomes invalid when that node is destroyed or changes type.
  r->h_.Watch(n, read_only);
  return r.get();
}
CefRefPtr<CefListValue> Reader::GetList(Node* n) const {
  if (!n || n->type != VTYPE_LIST) return nullptr;
  CefRefPtr<ListImpl> r = new ListImpl();
  r->h_.Watch(n, read_only);
  return r.get();
}
CefRefPtr<CefValue> Reader::GetValue(Node* n) const {
  if (!n) return nullptr;
  CefRefPtr<ValueImpl> r = new ValueImpl();
  // Simple data is a copy; complex data is a reference into the parent.
  if (n->IsComplex()) {
    r->h_.Watch(n, read_only);
  } else {
    // The copy is writable even under a read-only parent, since changing it does not reach the
    // parent. After reading a stored 5 and calling SetInt(6), the container still holds 5 until
    // SetValue() puts the new value back.
    r->h_.Own(DeepCopy(*n), false);
  }
  return r.get();
}

// The interface type is given explicitly because |this| and |that| have different pointer types,
// and HandleOf() is specialised for the interfaces.
bool BinaryImpl::IsSame(CefRefPtr<CefBinaryValue> that) { return SameNode<CefBinaryValue>(this, that.get()); }
bool BinaryImpl::IsEqual(CefRefPtr<CefBinaryValue> that) { return EqualNode<CefBinaryValue>(this, that.get()); }
bool DictionaryImpl::IsSame(CefRefPtr<CefDictionaryValue> that) {
  return SameNode<CefDictionaryValue>(this, that.get());
}
bool DictionaryImpl::IsEqual(CefRefPtr<CefDictionaryValue> that) {
  return EqualNode<CefDictionaryValue>(this, that.get());
}
bool ListImpl::IsSame(CefRefPtr<CefListValue> that) { return SameNode<CefListValue>(this, that.get()); }
bool ListImpl::IsEqual(CefRefPtr<CefListValue> that) { return EqualNode<CefListValue>(this, that.get()); }
bool ValueImpl::IsSame(CefRefPtr<CefValue> that) { return SameNode<CefValue>(this, that.get()); }
bool ValueImpl::IsEqual(CefRefPtr<CefValue> that) { return EqualNode<CefValue>(this, that.get()); }

// A null |value| becomes a null handle, so PutFrom() returns false and the dictionary keeps what
// it had.
bool DictionaryImpl::SetBinary(const CefString& key, CefRefPtr<CefBinaryValue> value) {
  return PutFrom(key, HandleOf(value.get()));
}
bool DictionaryImpl::SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> value) {
  return PutFrom(key, HandleOf(value.get()));
}
bool DictionaryImpl::SetList(const CefString& key, CefRefPtr<CefListValue> value) {
  return PutFrom(key, HandleOf(value.get()));
}
bool DictionaryImpl::SetValue(const CefString& key, CefRefPtr<CefValue> value) {
  // Held from the type test through the store, so another thread cannot change the source's type
  // in between. PutFrom() and Put() lock again, which the recursive lock permits.
  Lock l(ValueLock());
  Handle* src = HandleOf(value.get());
  if (!src || !src->node()) return false;
  if (src->node()->IsComplex()) return PutFrom(key, src);
  // Simple data is copied, so the caller's value stays valid and separate. Complex data goes
  // through PutFrom(), which may take the caller's tree and leave that value invalid.
  return Put(key, DeepCopy(*src->node()));
}
bool ListImpl::SetBinary(size_t index, CefRefPtr<CefBinaryValue> value) {
  return PutFrom(index, HandleOf(value.get()));
}
bool ListImpl::SetDictionary(size_t index, CefRefPtr<CefDictionaryValue> value) {
  return PutFrom(index, HandleOf(value.get()));
}
bool ListImpl::SetList(size_t index, CefRefPtr<CefListValue> value) {
  return PutFrom(index, HandleOf(value.get()));
}
bool ListImpl::SetValue(size_t index, CefRefPtr<CefValue> value) {
  Lock l(ValueLock());
  Handle* src = HandleOf(value.get());
  if (!src || !src->node()) return false;
  if (src->node()->IsComplex()) return PutFrom(index, src);
  // The copy is made before Put() checks the index and writability; on refusal it is freed and the
  // source is untouched.
  return Put(index, DeepCopy(*src->node()));
}
// A null or invalid argument returns false and leaves the current content and type in place.
bool ValueImpl::SetBinary(CefRefPtr<CefBinaryValue> value) { return BecomeFrom(HandleOf(value.get())); }
bool ValueImpl::SetDictionary(CefRefPtr<CefDictionaryValue> value) { return BecomeFrom(HandleOf(value.get())); }
bool ValueImpl::SetList(CefRefPtr<CefListValue> value) { return BecomeFrom(HandleOf(value.get())); }

}  // namespace

// |root| must be a non-null list node. No lock is taken here, so a caller whose tree can already
// be reached by others must hold it, as ListImpl::Copy() does.
CefRefPtr<CefListValue> MakeOwnedList(NodePtr root, bool read_only) {
  CefRefPtr<ListImpl> r = new ListImpl();
  r->h_.Own(std::move(root), read_only);
  return r.get();
}

CefRefPtr<CefDictionaryValue> MakeOwnedDictionary(NodePtr root, bool read_only) {
  CefRefPtr<DictionaryImpl> r = new DictionaryImpl();
  // The flag belongs to the reference and not to the tree; references later read through this one
  // inherit it.
  r->h_.Own(std::move(root), read_only);
  return r.get();
}

// Null for a null pointer and for an invalid reference alike. The node is borrowed and no lock is
// taken, so the caller should hold ValueLock() for as long as it uses the result.
Node* NodeOf(CefListValue* list) { return list ? HandleOf(list)->node() : nullptr; }
Node* NodeOf(CefDictionaryValue* dict) { return dict ? HandleOf(dict)->node() : nullptr; }

}  // namespace cef_impl

using cef_impl::Node;

CefRefPtr<CefValue> CefValue::Create() {
  CefRefPtr<cef_impl::ValueImpl> r = new cef_impl::ValueImpl();
  // Starts as a valid, writable null value; the setters later give this same node its type and
  // content.
  r->h_.Own(std::make_unique<Node>(VTYPE_NULL), false);
  return r.get();
}

CefRefPtr<CefBinaryValue> CefBinaryValue::Create(const void* data, size_t data_size) {
  // Empty input gives null and not an empty binary value, so callers must test the result.
  if (!data || data_size == 0) return nullptr;
  auto n = std::make_unique<Node>(VTYPE_BINARY);
  const auto* bytes = static_cast<const uint8_t*>(data);
  // The bytes are copied, so the caller may free or reuse |data| afterwards.
  n->bin().assign(bytes, bytes + data_size);
  CefRefPtr<cef_impl::BinaryImpl> r = new cef_impl::BinaryImpl();
  r->h_.Own(std::move(n), false);
  return r.get();
}

CefRefPtr<CefDictionaryValue> CefDictionaryValue::Create() {
  // The node gets its content block on first access, so an untouched new dictionary costs no
  // allocation for members.
  return cef_impl::MakeOwnedDictionary(std::make_unique<Node>(VTYPE_DICTIONARY), false);
}

CefRefPtr<CefListValue> CefListValue::Create() {
  return cef_impl::MakeOwnedList(std::make_unique<Node>(VTYPE_LIST), false);
}
