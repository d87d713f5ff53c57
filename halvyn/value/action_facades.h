// ib::ActionDescriptorFacade, ib::ActionReferenceFacade and ib::ActionListFacade: owning or borrowing
// holders of the host's descriptors, references and lists with typed access. Main thread only.
// A failing host call throws kst::Exception 1100 "KJError: <code>"; the facade is left unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "imbrast/ib_suites.h"

namespace ib {
namespace json {
class JsonValue;
}

// Stores the suites the facades use; called once at start-up before any facade is used.
void SetActionSuites(const IBDescriptorSuite* descriptors, const IBReferenceSuite* references,
                     const IBListSuite* lists, const IBActionControlSuite* actionControl,
                     const IBUtilitiesSuite* utilities, const IBHandleSuite* handles,
                     const IBStringSuite* strings);
void SetActionControlSuite(const IBActionControlSuite* actionControl);

const IBDescriptorSuite* DescriptorSuite();
const IBReferenceSuite* ReferenceSuite();
const IBListSuite* ListSuite();
const IBActionControlSuite* ActionControlSuite();
const IBUtilitiesSuite* UtilitiesSuite();
const IBHandleSuite* HandleSuite();
const IBStringSuite* StringSuite();

// A non-zero host result becomes kst::Exception 1100.
void ThrowIfHostError(IBErr error);

class ActionListFacade;
class ActionReferenceFacade;

// What the three facades share: a host handle, given back to the host on reset when the facade owns it.
template <class Facade, class Handle>
class OwnedHostHandle {
 public:
  static Facade FromHandle(Handle handle) { return Make(handle, true); }  // owned
  static Facade Wrap(Handle handle) { return Make(handle, false); }       // borrowed
  OwnedHostHandle(const OwnedHostHandle&) = delete;
  OwnedHostHandle& operator=(const OwnedHostHandle&) = delete;
  ~OwnedHostHandle() { Reset(); }

  void Reset() noexcept {
    if (owned_ && handle_) Facade::Free(handle_);
    handle_ = nullptr;
    owned_ = false;
  }
  Handle Get() const { return handle_; }
  bool IsOwned() const { return owned_; }
  bool IsEmpty() const { return handle_ == nullptr; }
  // The caller takes over the handle.
  Handle Detach() {
    owned_ = false;
    return std::exchange(handle_, nullptr);
  }

 protected:
  OwnedHostHandle() = default;
  OwnedHostHandle(OwnedHostHandle&& other) noexcept
      : handle_(std::exchange(other.handle_, nullptr)), owned_(std::exchange(other.owned_, false)) {}
  OwnedHostHandle& operator=(OwnedHostHandle&& other) noexcept {
    Reset();
    std::swap(handle_, other.handle_);
    std::swap(owned_, other.owned_);
    return *this;
  }

  Handle handle_ = nullptr;
  bool owned_ = true;

 private:
  static Facade Make(Handle handle, bool owned) {
    Facade facade;
    OwnedHostHandle& base = facade;
    base.handle_ = handle;
    base.owned_ = owned;
    return facade;
  }
};

class ActionDescriptorFacade : public OwnedHostHandle<ActionDescriptorFacade, IBDescriptor> {
 public:
  ActionDescriptorFacade() = default;
  static ActionDescriptorFacade Create(IBKey cls);
  // A new descriptor from the JSON form (descriptor_json.h).
  static ActionDescriptorFacade FromJsonValue(const json::JsonValue& value);
  ActionDescriptorFacade(ActionDescriptorFacade&&) noexcept = default;
  ActionDescriptorFacade& operator=(ActionDescriptorFacade&&) noexcept = default;

  ActionDescriptorFacade Derive(intptr_t a, intptr_t b) const;
  IBKey GetDescriptorClass() const;
  uint32_t GetCount() const;
  std::vector<IBKey> GetKeys() const;
  IBKey GetType(IBKey key) const;
  bool HasKey(IBKey key) const;
  void Erase(IBKey key);

  int32_t GetInteger(IBKey key) const;
  void PutInteger(IBKey key, int32_t value);
  int64_t GetInteger64(IBKey key) const;
  void PutInteger64(IBKey key, int64_t value);
  double GetFloat(IBKey key) const;
  void PutFloat(IBKey key, double value);
  double GetUnitFloat(IBKey key, IBKey& unit) const;
  void PutUnitFloat(IBKey key, IBKey unit, double value);
  bool GetBoolean(IBKey key) const;
  void PutBoolean(IBKey key, bool value);
  std::string GetString(IBKey key) const;
  void PutString(IBKey key, const std::string& value);
  IBKey GetEnumerated(IBKey key, IBKey& type) const;
  void PutEnumerated(IBKey key, IBKey type, IBKey value);
  IBKey GetClass(IBKey key) const;
  void PutClass(IBKey key, IBKey cls);
  ActionDescriptorFacade GetObject(IBKey key, IBKey& cls) const;
  void PutObject(IBKey key, IBKey cls, const ActionDescriptorFacade& value);
  ActionListFacade GetList(IBKey key) const;
  void PutList(IBKey key, const ActionListFacade& value);
  ActionReferenceFacade GetReference(IBKey key) const;
  void PutReference(IBKey key, const ActionReferenceFacade& value);
  std::string GetPath(IBKey key) const;
  void PutPath(IBKey key, const std::string& path);
  std::string GetData(IBKey key) const;
  void PutData(IBKey key, const std::string& bytes);

  // The action-control get of |reference|; answers the host's result and leaves the decision to the
  // caller; the result descriptor is adopted by |result| and the play error text built.
  static IBErr ActionControlGet(const ActionReferenceFacade& reference, ActionDescriptorFacade& result,
                                std::string& errorText);

 private:
  friend class OwnedHostHandle<ActionDescriptorFacade, IBDescriptor>;
  static void Free(IBDescriptor handle) noexcept;
};

class ActionReferenceFacade : public OwnedHostHandle<ActionReferenceFacade, IBReference> {
 public:
  ActionReferenceFacade() = default;
  static ActionReferenceFacade Create();
  ActionReferenceFacade(ActionReferenceFacade&&) noexcept = default;
  ActionReferenceFacade& operator=(ActionReferenceFacade&&) noexcept = default;

  IBKey GetForm() const;
  IBKey GetDesiredClass() const;
  void PutClass(IBKey cls);
  void PutIndex(IBKey cls, int32_t index);
  int32_t GetIndex() const;
  void PutIdentifier(IBKey cls, uint32_t id);
  uint32_t GetIdentifier() const;
  void PutOffset(IBKey cls, int32_t offset);
  int32_t GetOffset() const;
  void PutEnumerated(IBKey cls, IBKey type, IBKey value);
  IBKey GetEnumerated(IBKey& type) const;
  void PutProperty(IBKey cls, IBKey key);
  IBKey GetProperty() const;
  void PutName(IBKey cls, const std::string& name);
  std::string GetName() const;
  // The rest of the chain; an empty facade when there is none.
  ActionReferenceFacade GetContainer() const;

  // The action-control get of this reference (see ActionDescriptorFacade::ActionControlGet).
  IBErr ActionControlGet(ActionDescriptorFacade& result, std::string& errorText) const;

 private:
  friend class OwnedHostHandle<ActionReferenceFacade, IBReference>;
  static void Free(IBReference handle) noexcept;
};

// Indices count from 0; a negative index is refused before the host is asked.
class ActionListFacade : public OwnedHostHandle<ActionListFacade, IBList> {
 public:
  ActionListFacade() = default;
  static ActionListFacade Create();
  ActionListFacade(ActionListFacade&&) noexcept = default;
  ActionListFacade& operator=(ActionListFacade&&) noexcept = default;

  uint32_t GetCount() const;
  IBKey GetType(int64_t index) const;
  int32_t GetInteger(int64_t index) const;
  void AppendInteger(int32_t value);
  int64_t GetInteger64(int64_t index) const;
  void AppendInteger64(int64_t value);
  double GetFloat(int64_t index) const;
  void AppendFloat(double value);
  double GetUnitFloat(int64_t index, IBKey& unit) const;
  void AppendUnitFloat(IBKey unit, double value);
  bool GetBoolean(int64_t index) const;
  void AppendBoolean(bool value);
  std::string GetString(int64_t index) const;
  void AppendString(const std::string& value);
  IBKey GetEnumerated(int64_t index, IBKey& type) const;
  void AppendEnumerated(IBKey type, IBKey value);
  IBKey GetClass(int64_t index) const;
  void AppendClass(IBKey cls);
  ActionDescriptorFacade GetObject(int64_t index, IBKey& cls) const;
  void AppendObject(IBKey cls, const ActionDescriptorFacade& value);
  ActionListFacade GetList(int64_t index) const;
  void AppendList(const ActionListFacade& value);
  ActionReferenceFacade GetReference(int64_t index) const;
  void AppendReference(const ActionReferenceFacade& value);
  std::string GetPath(int64_t index) const;
  void AppendPath(const std::string& path);
  std::string GetData(int64_t index) const;
  void AppendData(const std::string& bytes);

 private:
  friend class OwnedHostHandle<ActionListFacade, IBList>;
  static void Free(IBList handle) noexcept;
};

}  // namespace ib
