// CefProcessMessage and its wire form.
#include <cstring>
#include <string>
#include <vector>

#include "cef_process_message.h"
#include "standin/cef_message_wire.h"
#include "values_impl.h"

namespace cef_impl {
namespace {

// The argument list is shared, not copied: GetArgumentList hands out the list the message itself
// holds, so a change made through it is a change to the message. The read-only flag is only
// reported here; no method of this class checks it.
class ProcessMessageImpl : public CefProcessMessage {
 public:
  ProcessMessageImpl(std::string name, CefRefPtr<CefListValue> args, bool read_only)
      : name_(std::move(name)), args_(std::move(args)), read_only_(read_only) {}

  bool IsValid() override { return args_ && args_->IsValid(); }
  bool IsReadOnly() override { return read_only_; }
  // The copy is always writable, even when this message came from ReadProcessMessage and is
  // read-only.
  CefRefPtr<CefProcessMessage> Copy() override {
    if (!IsValid()) return nullptr;
    return new ProcessMessageImpl(name_, args_->Copy(), false);
  }
  CefString GetName() override { return name_; }
  CefRefPtr<CefListValue> GetArgumentList() override { return args_; }

 private:
  const std::string name_;
  const CefRefPtr<CefListValue> args_;
  const bool read_only_;
  IMPLEMENT_REFCOUNTING(ProcessMessageImpl);
};

// The first four bytes of every message, 43 50 4D 31 once U32 has written them low byte first.
// ReadProcessMessage refuses data that starts otherwise.
constexpr uint32_t kMagic = 0x314D5043;

// Appends to a buffer it does not own and keeps the running totals for the budget. A failed Value
// or List leaves half-written output behind, which WriteMessage has to cut off.
class WireWriter {
 public:
  // With |references|, large runs are referred to there instead of copied.
  WireWriter(std::vector<uint8_t>& out, std::vector<cef_standin::WireReference>* references)
      : out_(out), references_(references) {}
  // Low byte first whatever the host's byte order: 0x01020304 goes out as 04 03 02 01.
  void U32(uint32_t v) {
    for (int k = 0; k < 4; ++k) out_.push_back(static_cast<uint8_t>(v >> (8 * k)));
  }
  void U64(uint64_t v) {
    for (int k = 0; k < 8; ++k) out_.push_back(static_cast<uint8_t>(v >> (8 * k)));
  }
  void Bytes(const void* p, size_t n) {
    // Counted before the run is copied or referred to, so both ways cost the same budget. Length
    // prefixes and type tags are not counted.
    bytes_ += n;
    U32(static_cast<uint32_t>(n));
    if (references_ && n >= cef_standin::kWireReferenceBytes) {
      // The offset is taken after the length prefix was written: it is the place in the output
      // where the n bytes belong. The entry holds a pointer, not the bytes.
      references_->push_back({out_.size(), p, n});
      return;
    }
    const auto* b = static_cast<const uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
  }
  bool Value(const Node& n, int depth) {
    // The byte total tested here covers only earlier runs, so a run that goes over is noticed at
    // the next value, or by WriteMessage's closing check if none follows.
    if (depth > cef_standin::kMaxWireDepth || !WithinBudget(1)) return false;
    out_.push_back(static_cast<uint8_t>(n.type));
    switch (n.type) {
      case VTYPE_NULL: return true;
      case VTYPE_BOOL: out_.push_back(n.b ? 1 : 0); return true;
      case VTYPE_INT: U32(static_cast<uint32_t>(n.i)); return true;
      case VTYPE_DOUBLE: {
        uint64_t bits;
        // The bit pattern is carried over, so negative zero and NaN payloads survive the trip.
        std::memcpy(&bits, &n.d, 8);
        U64(bits);
        return true;
      }
      case VTYPE_STRING: Bytes(n.s().data(), n.s().size()); return true;
      case VTYPE_BINARY: Bytes(n.bin().data(), n.bin().size()); return true;
      case VTYPE_DICTIONARY:
        U32(static_cast<uint32_t>(n.dict().size()));
        // Keys go out in the map's own order, which WireReader::Value relies on: it refuses keys
        // that do not rise.
        for (const auto& [key, child] : n.dict()) {
          Bytes(key.data(), key.size());
          if (!Value(*child, depth + 1)) return false;
        }
        return true;
      case VTYPE_LIST: return List(n, depth);
      default: return false;
    }
  }
  // Writes no type tag. For a nested list Value has already written one; the argument list at the
  // root has none, because a list is the only thing that can stand there.
  bool List(const Node& n, int depth) {
    U32(static_cast<uint32_t>(n.list().size()));
    for (const auto& child : n.list()) {
      if (!Value(*child, depth + 1)) return false;
    }
    return true;
  }
  // Counts |values| more and checks everything written so far against the budget.
  bool WithinBudget(uint64_t values) {
    values_ += values;
    return values_ <= cef_standin::kMaxWireValues && bytes_ <= cef_standin::kMaxWireBytes;
  }

 private:
  std::vector<uint8_t>& out_;
  std::vector<cef_standin::WireReference>* references_;
  uint64_t values_ = 0;
  uint64_t bytes_ = 0;
};

// Writes the wire form of |message| after the bytes |out| holds; with |references|, see
// WriteProcessMessageReferring.
bool WriteMessage(CefRefPtr<CefProcessMessage> message, std::vector<uint8_t>& out,
                  std::vector<cef_standin::WireReference>* references) {
  if (!message || !message->IsValid()) return false;
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  std::string name = message->GetName().ToString();
  // Held until the last byte is written, because the walk follows raw Node pointers into the
  // message's values.
  std::lock_guard<standin::RecursiveMutex> lock(ValueLock());
  const Node* list = NodeOf(args.get());
  if (!list) return false;
  // Written in place, so a large string is copied once at most; a refused message is cut back off.
  const size_t start = out.size(), referred = references ? references->size() : 0;
  WireWriter w(out, references);
  w.U32(kMagic);
  w.Bytes(name.data(), name.size());
  // The first check charges one value for the root list, which does not pass through Value. The
  // last adds none but catches a final run that went over the byte budget.
  if (!w.WithinBudget(1) || !w.List(*list, 0) || !w.WithinBudget(0)) {
    out.resize(start);
    if (references) references->resize(referred);
    return false;
  }
  return true;
}

// Reads what WireWriter wrote, from memory it does not own. Each read checks left_ before moving
// p_, and a failure is final: nothing is rewound, the caller drops the whole message.
class WireReader {
 public:
  WireReader(const uint8_t* data, size_t size) : p_(data), left_(size) {}
  bool U8(uint8_t& v) {
    if (left_ < 1) return false;
    v = *p_++;
    --left_;
    return true;
  }
  bool U32(uint32_t& v) {
    if (left_ < 4) return false;
    v = 0;
    for (int k = 0; k < 4; ++k) v |= uint32_t{p_[k]} << (8 * k);
    p_ += 4;
    left_ -= 4;
    return true;
  }
  bool U64(uint64_t& v) {
    if (left_ < 8) return false;
    v = 0;
    for (int k = 0; k < 8; ++k) v |= uint64_t{p_[k]} << (8 * k);
    p_ += 8;
    left_ -= 8;
    return true;
  }
  // The next counted run of bytes, within what is left and the budget; null when there is none.
  const uint8_t* Run(uint32_t& n) {
    // The subtraction cannot wrap, since bytes_ never passes the limit. An empty run still returns
    // a non-null pointer, which keeps an empty string apart from a failure.
    if (!U32(n) || n > left_ || n > cef_standin::kMaxWireBytes - bytes_) return nullptr;
    bytes_ += n;
    const uint8_t* run = p_;
    p_ += n;
    left_ -= n;
    return run;
  }
  // Copied as one block: assigning a string from byte iterators would go through a temporary copy.
  bool Bytes(std::string& out) {
    uint32_t n;
    const uint8_t* run = Run(n);
    if (!run) return false;
    out.assign(reinterpret_cast<const char*>(run), n);
    return true;
  }
  bool Bytes(std::vector<uint8_t>& out) {
    uint32_t n;
    const uint8_t* run = Run(n);
    if (!run) return false;
    out.assign(run, run + n);
    return true;
  }
  bool Bytes(CefString& out) {
    uint32_t n;
    const uint8_t* run = Run(n);
    if (!run) return false;
    out = CefString(std::string(reinterpret_cast<const char*>(run), n));
    return true;
  }
  // Every element takes at least |min_bytes|, so a count beyond that is refused before anything is allocated.
  bool Count(uint32_t& n, size_t min_bytes) { return U32(n) && n <= left_ / min_bytes; }

  // Null at any depth refuses the whole message; the nodes built so far are freed with their
  // owners.
  NodePtr Value(int depth) {
    uint8_t type;
    if (depth > cef_standin::kMaxWireDepth || !SpendValues(1) || !U8(type)) return nullptr;
    // Checked before the cast, so no Node is made with a type outside the range.
    if (type < VTYPE_NULL || type > VTYPE_LIST) return nullptr;
    auto n = std::make_unique<Node>(static_cast<cef_value_type_t>(type));
    switch (type) {
      case VTYPE_NULL: return n;
      case VTYPE_BOOL: {
        uint8_t b;
        if (!U8(b) || b > 1) return nullptr;
        n->b = b == 1;
        return n;
      }
      case VTYPE_INT: {
        uint32_t v;
        if (!U32(v)) return nullptr;
        n->i = static_cast<int32_t>(v);
        return n;
      }
      case VTYPE_DOUBLE: {
        uint64_t bits;
        if (!U64(bits)) return nullptr;
        std::memcpy(&n->d, &bits, 8);
        return n;
      }
      case VTYPE_STRING: return Bytes(n->s()) ? std::move(n) : nullptr;
      case VTYPE_BINARY: return Bytes(n->bin()) ? std::move(n) : nullptr;
      case VTYPE_DICTIONARY: {
        uint32_t count;
        // An entry takes at least 5 bytes: 4 for the key's length and 1 for the child's type tag.
        // With 12 bytes left, a count of 3 is refused, as 12 / 5 is 2.
        if (!Count(count, 5)) return nullptr;
        for (uint32_t k = 0; k < count; ++k) {
          std::string key;
          if (!Bytes(key)) return nullptr;
          // Keys must strictly rise, so "a", "b", "b" fails at the third. This rules out
          // duplicates and makes the end of the map the right hint for the insertion below.
          if (!n->dict().empty() && !(n->dict().rbegin()->first < key)) return nullptr;
          NodePtr child = Value(depth + 1);
          if (!child) return nullptr;
          // The node lives on the heap, so this back pointer stays right when the owning pointer
          // is moved.
          child->parent = n.get();
          n->dict().emplace_hint(n->dict().end(), std::move(key), std::move(child));
        }
        return n;
      }
      // List takes a const reference, so the first std::move moves nothing; n is given up only in
      // the result.
      case VTYPE_LIST: return List(std::move(n), depth) ? std::move(n) : nullptr;
      default: return nullptr;
    }
  }
  // Fills a list node the caller made, either in Value or as the root in ReadProcessMessage. The
  // smallest element is one byte, the bare tag of a null.
  bool List(const NodePtr& n, int depth) {
    uint32_t count;
    // Checked before the reserve: a count within the bytes left may still be far over the budget.
    if (!Count(count, 1) || count > cef_standin::kMaxWireValues - values_) return false;
    n->list().reserve(count);
    for (uint32_t k = 0; k < count; ++k) {
      NodePtr child = Value(depth + 1);
      if (!child) return false;
      child->parent = n.get();
      n->list().push_back(std::move(child));
    }
    return true;
  }
  bool AtEnd() const { return left_ == 0; }
  bool SpendValues(uint32_t n) {
    if (n > cef_standin::kMaxWireValues - values_) return false;
    values_ += n;
    return true;
  }

 private:
  const uint8_t* p_;
  size_t left_;
  uint32_t values_ = 0;
  uint64_t bytes_ = 0;
};

}  // namespace
}  // namespace cef_impl

// An empty name gives no message, in line with ReadProcessMessage, which refuses one on the wire.
CefRefPtr<CefProcessMessage> CefProcessMessage::Create(const CefString& name) {
  if (name.empty()) return nullptr;
  return new cef_impl::ProcessMessageImpl(name.ToString(), CefListValue::Create(), false);
}

namespace cef_standin {

// Every run is copied, so the appended bytes are complete. A message "hi" with the list [true]
// takes 16: 4 for the magic, 4 + 2 for the name, 4 for the count, and 2 for the tag and the value.
bool WriteProcessMessage(CefRefPtr<CefProcessMessage> message, std::vector<uint8_t>& out) {
  return cef_impl::WriteMessage(message, out, nullptr);
}

// The bytes in |out| are not the whole message when references were added: each referred run is
// still to be put in at its offset.
bool WriteProcessMessageReferring(CefRefPtr<CefProcessMessage> message, std::vector<uint8_t>& out,
                                  std::vector<WireReference>& references) {
  return cef_impl::WriteMessage(message, out, &references);
}

// Counts what WireWriter counts, without applying its limits: name, keys, strings and binaries as
// bytes, each node including the root list as a value. A message "ping" with ["abc", 7] adds 7
// bytes and 3 values.
ProcessMessageCost MeasureProcessMessage(CefRefPtr<CefProcessMessage> message) {
  ProcessMessageCost cost;
  if (!message || !message->IsValid()) return cost;
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  cost.bytes = message->GetName().ToString().size();
  std::lock_guard<standin::RecursiveMutex> lock(cef_impl::ValueLock());
  const cef_impl::Node* list = cef_impl::NodeOf(args.get());
  if (!list) return ProcessMessageCost();
  // A stack of its own: a deep tree does not take the caller's stack.
  std::vector<const cef_impl::Node*> pending = {list};
  while (!pending.empty()) {
    // The reference is to the node, not to the stack's slot, so it outlives the pop and the pushes
    // below.
    const cef_impl::Node& n = *pending.back();
    pending.pop_back();
    ++cost.values;
    switch (n.type) {
      case VTYPE_STRING:
        cost.bytes += n.s().size();
        break;
      case VTYPE_BINARY:
        cost.bytes += n.bin().size();
        break;
      case VTYPE_DICTIONARY:
        for (const auto& [key, child] : n.dict()) {
          cost.bytes += key.size();
          pending.push_back(child.get());
        }
        break;
      case VTYPE_LIST:
        for (const auto& child : n.list()) pending.push_back(child.get());
        break;
      default:
        break;
    }
  }
  return cost;
}

// Gives a read-only message, or null for anything but one complete, well-formed message.
CefRefPtr<CefProcessMessage> ReadProcessMessage(const uint8_t* data, size_t size) {
  if (!data) return nullptr;
  cef_impl::WireReader r(data, size);
  uint32_t magic;
  std::string name;
  if (!r.U32(magic) || magic != cef_impl::kMagic || !r.Bytes(name) || name.empty() || !r.SpendValues(1))
    return nullptr;
  auto list = std::make_unique<cef_impl::Node>(VTYPE_LIST);
  // Bytes left over after the root list refuse the message as well.
  if (!r.List(list, 0) || !r.AtEnd()) return nullptr;
  return new cef_impl::ProcessMessageImpl(std::move(name), cef_impl::MakeOwnedList(std::move(list), true),
                                          true);
}

}  // namespace cef_standin
