// Checked access to CEF dictionaries and lists, rectangles in CEF dictionaries, and the nesting-safe loop pass.
#include "checked_cef_values.h"

#include "cef_app.h"

namespace {

// Wraps CEF dictionaries and lists so that a missing element, a wrong type or a write to a
// read-only container throws instead of yielding a default. Getters first ask for the type,
// compare it with the one expected and only then fetch; setters first check that writing is
// allowed. Ints and doubles are accepted for each other, since a number may arrive as either. The
// free functions after the classes read numbers from raw CEF containers without those checks,
// convert rectangles to and from edges, and run message loop passes guarded against re-entry by
// two shared flags.
constexpr size_t kLargestIndex = 2147483646;

}  // namespace

std::string CefValueTypeName(int type) {
  // Indexed by the numeric value of CefValueType, so the order must follow that enum: 5 gives
  // "string". Numbers outside 0 to 8 are caught before the lookup.
  static const char* const kNames[] = {"invalid", "null",   "boolean",    "integer", "double",
                                       "string",  "binary", "dictionary", "list"};
  if (type < 0 || type > 8) return "unknown cef type";
  return kNames[type];
}

// ---- CheckedCefDictionary ----

CheckedCefDictionary::CheckedCefDictionary() : dictionary_(CefDictionaryValue::Create()) {
  halvyn_value::Require(dictionary_ && dictionary_->IsValid());
}

// The flag is computed from the member, because the parameter has already been moved from. Its
// null test lets a null dictionary reach the requirement in the body instead of being dereferenced
// here. The flag is taken once and not refreshed later.
CheckedCefDictionary::CheckedCefDictionary(CefRefPtr<CefDictionaryValue> dictionary)
    : dictionary_(std::move(dictionary)), readOnly_(dictionary_ && dictionary_->IsReadOnly()) {
  halvyn_value::Require(dictionary_ != nullptr);
  halvyn_value::Require(dictionary_->IsValid());
}

// The copy goes through the constructor, which takes the read-only flag from the new dictionary
// and not from this one.
CheckedCefDictionary CheckedCefDictionary::Copy(bool excludeEmptyChildren) const {
  return CheckedCefDictionary(dictionary_->Copy(excludeEmptyChildren));
}

bool CheckedCefDictionary::HasKey(const char* key) const { return dictionary_->HasKey(Key(key)); }

CefValueType CheckedCefDictionary::TypeOf(const CefString& key) const {
  // CEF answers VTYPE_INVALID for a missing key only, so one call both tests and types it.
  CefValueType type = dictionary_->GetType(key);
  if (type == VTYPE_INVALID) throw norvik::Exception("key: " + key.ToString() + " does not exist");
  return type;
}

// Callers pass the result of TypeOf, so a missing key has already thrown its own error and this
// one reports real mismatches only, such as a string wanted where an integer is stored.
void CheckedCefDictionary::Expect(const CefString& key, CefValueType actual, CefValueType expected) const {
  if (actual != expected) {
    throw norvik::Exception("Attempt to extract key: " + key.ToString() + " as: " + CefValueTypeName(expected) +
                            " actual type is: " + CefValueTypeName(actual));
  }
}

// Each mutator runs this before it calls CEF, so a refused write throws. A false result from a
// setter therefore comes from CEF itself.
void CheckedCefDictionary::CheckWritable() const {
  if (readOnly_) throw norvik::Exception("attempt to modify read-only list");
}

bool CheckedCefDictionary::GetBool(const CefString& key) const {
  Expect(key, TypeOf(key), VTYPE_BOOL);
  return dictionary_->GetBool(key);
}

int CheckedCefDictionary::GetInt(const CefString& key) const {
  CefValueType type = TypeOf(key);
  // A double is accepted where an int is wanted and brought into the int range. Any type other
  // than these two fails in Expect.
  if (type == VTYPE_DOUBLE) return halvyn_value::SaturatedInt(dictionary_->GetDouble(key));
  Expect(key, type, VTYPE_INT);
  return dictionary_->GetInt(key);
}

double CheckedCefDictionary::GetDouble(const CefString& key) const {
  CefValueType type = TypeOf(key);
  // The widening is exact, since a double holds every int.
  if (type == VTYPE_INT) return dictionary_->GetInt(key);
  Expect(key, type, VTYPE_DOUBLE);
  return dictionary_->GetDouble(key);
}

CefString CheckedCefDictionary::GetString(const CefString& key) const {
  Expect(key, TypeOf(key), VTYPE_STRING);
  return dictionary_->GetString(key);
}

CefRefPtr<CefBinaryValue> CheckedCefDictionary::GetBinary(const CefString& key) const {
  Expect(key, TypeOf(key), VTYPE_BINARY);
  return dictionary_->GetBinary(key);
}

CheckedCefDictionary CheckedCefDictionary::GetDictionary(const CefString& key) const {
  Expect(key, TypeOf(key), VTYPE_DICTIONARY);
  // The nested dictionary gets a wrapper of its own, so it is checked for validity and carries its
  // own read-only flag.
  return CheckedCefDictionary(dictionary_->GetDictionary(key));
}

CheckedCefList CheckedCefDictionary::GetList(const CefString& key) const {
  Expect(key, TypeOf(key), VTYPE_LIST);
  return CheckedCefList(dictionary_->GetList(key));
}

CheckedCefList CheckedCefDictionary::GetList(const char* key) const { return GetList(Key(key)); }

// More lenient than GetInt: the type is not enforced and a missing key does not throw, because
// CEF's GetDouble answers 0 for it. An int is returned directly and needs no rounding.
int CheckedCefDictionary::GetRoundedInt(const CefString& key) const {
  if (dictionary_->GetType(key) == VTYPE_INT) return dictionary_->GetInt(key);
  return halvyn_value::RoundedInt(dictionary_->GetDouble(key));
}

bool CheckedCefDictionary::Clear() {
  CheckWritable();
  return dictionary_->Clear();
}

bool CheckedCefDictionary::Remove(const CefString& key) {
  CheckWritable();
  // Called only for its exception, so that removing an absent key is an error. The returned type
  // is not needed.
  TypeOf(key);
  return dictionary_->Remove(key);
}

bool CheckedCefDictionary::SetNull(const CefString& key) {
  CheckWritable();
  return dictionary_->SetNull(key);
}

bool CheckedCefDictionary::SetBool(const CefString& key, bool value) {
  CheckWritable();
  return dictionary_->SetBool(key, value);
}

bool CheckedCefDictionary::SetInt(const CefString& key, int value) {
  CheckWritable();
  return dictionary_->SetInt(key, value);
}

bool CheckedCefDictionary::SetDouble(const CefString& key, double value) {
  CheckWritable();
  return dictionary_->SetDouble(key, value);
}

bool CheckedCefDictionary::SetString(const CefString& key, const CefString& value) {
  CheckWritable();
  return dictionary_->SetString(key, value);
}

bool CheckedCefDictionary::SetBinary(const CefString& key, CefRefPtr<CefBinaryValue> value) {
  CheckWritable();
  return dictionary_->SetBinary(key, value);
}

bool CheckedCefDictionary::SetDictionary(const CefString& key, CefRefPtr<CefDictionaryValue> value) {
  CheckWritable();
  return dictionary_->SetDictionary(key, value);
}

bool CheckedCefDictionary::SetList(const CefString& key, CefRefPtr<CefListValue> value) {
  CheckWritable();
  return dictionary_->SetList(key, value);
}

bool CheckedCefDictionary::SetList(const CefString& key, const CheckedCefList& value) {
  // The writability check is left to the overload this forwards to.
  return SetList(key, value.Get());
}

bool CheckedCefDictionary::SetList(const char* key, const CheckedCefList& value) { return SetList(Key(key), value); }

// ---- CheckedCefList ----

CheckedCefList::CheckedCefList() : list_(CefListValue::Create()) {
  halvyn_value::Require(list_ && list_->IsValid());
}

CheckedCefList::CheckedCefList(CefRefPtr<CefListValue> list)
    : list_(std::move(list)), readOnly_(list_ && list_->IsReadOnly()) {
  halvyn_value::Require(list_ != nullptr);
  halvyn_value::Require(list_->IsValid());
}

CheckedCefList CheckedCefList::Copy() const { return CheckedCefList(list_->Copy()); }

// The upper bound applies to reads and writes alike. Existence is asked for by getters and Remove;
// setters may name an index past the end.
void CheckedCefList::CheckIndex(size_t index, bool mustExist) const {
  halvyn_value::Require(index <= kLargestIndex);
  // With 3 elements, index 2 passes and 3 fails; on an empty list 0 already fails. The bound above
  // keeps index + 1 from wrapping to 0, which would pass for the largest size_t.
  if (mustExist) halvyn_value::Require(index + 1 <= list_->GetSize());
}

// Gives every getter its index check, so the index is known to exist by the time the value is
// fetched.
CefValueType CheckedCefList::TypeAt(size_t index) const {
  CheckIndex(index, true);
  return list_->GetType(index);
}

void CheckedCefList::Expect(size_t index, CefValueType actual, CefValueType expected) const {
  if (actual != expected) {
    throw norvik::Exception("Attempt to extract index: " + std::to_string(index) + " as: " +
                            CefValueTypeName(expected) + " actual type is: " + CefValueTypeName(actual));
  }
}

void CheckedCefList::CheckWritable() const {
  if (readOnly_) throw norvik::Exception("attempt to modify read-only list");
}

// Either throws or returns true. The result exists so that the setters can put it in front of &&
// and have the checks run before CEF is called.
bool CheckedCefList::Settable(size_t index) const {
  CheckWritable();
  CheckIndex(index, false);
  return true;
}

CefValueType CheckedCefList::GetType(size_t index) const { return TypeAt(index); }

bool CheckedCefList::GetBool(size_t index) const {
  Expect(index, TypeAt(index), VTYPE_BOOL);
  return list_->GetBool(index);
}

int CheckedCefList::GetInt(size_t index) const {
  CefValueType type = TypeAt(index);
  if (type == VTYPE_DOUBLE) return halvyn_value::SaturatedInt(list_->GetDouble(index));
  Expect(index, type, VTYPE_INT);
  return list_->GetInt(index);
}

double CheckedCefList::GetDouble(size_t index) const {
  CefValueType type = TypeAt(index);
  if (type == VTYPE_INT) return list_->GetInt(index);
  Expect(index, type, VTYPE_DOUBLE);
  return list_->GetDouble(index);
}

CefString CheckedCefList::GetString(size_t index) const {
  Expect(index, TypeAt(index), VTYPE_STRING);
  return list_->GetString(index);
}

CefRefPtr<CefBinaryValue> CheckedCefList::GetBinary(size_t index) const {
  Expect(index, TypeAt(index), VTYPE_BINARY);
  return list_->GetBinary(index);
}

CheckedCefDictionary CheckedCefList::GetDictionary(size_t index) const {
  Expect(index, TypeAt(index), VTYPE_DICTIONARY);
  return CheckedCefDictionary(list_->GetDictionary(index));
}

CheckedCefList CheckedCefList::GetList(size_t index) const {
  Expect(index, TypeAt(index), VTYPE_LIST);
  return CheckedCefList(list_->GetList(index));
}

bool CheckedCefList::SetSize(size_t size) {
  CheckWritable();
  return list_->SetSize(size);
}

bool CheckedCefList::Clear() {
  CheckWritable();
  return list_->Clear();
}

bool CheckedCefList::Remove(size_t index) {
  CheckWritable();
  // Unlike the setters, removal needs an element that is already there.
  CheckIndex(index, true);
  return list_->Remove(index);
}

bool CheckedCefList::SetNull(size_t index) { return Settable(index) && list_->SetNull(index); }
bool CheckedCefList::SetBool(size_t index, bool value) { return Settable(index) && list_->SetBool(index, value); }
bool CheckedCefList::SetInt(size_t index, int value) { return Settable(index) && list_->SetInt(index, value); }
bool CheckedCefList::SetDouble(size_t index, double value) {
  return Settable(index) && list_->SetDouble(index, value);
}
bool CheckedCefList::SetString(size_t index, const CefString& value) {
  return Settable(index) && list_->SetString(index, value);
}
bool CheckedCefList::SetBinary(size_t index, CefRefPtr<CefBinaryValue> value) {
  return Settable(index) && list_->SetBinary(index, value);
}
bool CheckedCefList::SetDictionary(size_t index, CefRefPtr<CefDictionaryValue> value) {
  return Settable(index) && list_->SetDictionary(index, value);
}
bool CheckedCefList::SetList(size_t index, CefRefPtr<CefListValue> value) {
  return Settable(index) && list_->SetList(index, value);
}

// ---- companions ----

int GetRoundedIntAt(CefRefPtr<CefListValue> list, size_t index) {
  if (list->GetType(index) == VTYPE_INT) return list->GetInt(index);
  return halvyn_value::RoundedInt(list->GetDouble(index));
}

// Anything that is not a double is read as an int, so a missing key gives CEF's default of 0
// rather than an exception.
double GetCefNumber(CefRefPtr<CefDictionaryValue> dictionary, const CefString& key) {
  if (dictionary->GetType(key) == VTYPE_DOUBLE) return dictionary->GetDouble(key);
  return dictionary->GetInt(key);
}

double GetCefNumberAt(CefRefPtr<CefListValue> list, size_t index) {
  if (list->GetType(index) == VTYPE_DOUBLE) return list->GetDouble(index);
  return list->GetInt(index);
}

// Turns four edges into an origin and a size. All edges are read first, and a missing or
// non-numeric one throws. The size comes from the unrounded edges: left 10.7 and right 20.2 give x
// 10 and width 9, from 9.5.
norvik::Rect<double> RectFromCefDictionary(const CheckedCefDictionary& dictionary, const char* left,
                                           const char* top, const char* right, const char* bottom) {
  double l = dictionary.GetDouble(left);
  double t = dictionary.GetDouble(top);
  double r = dictionary.GetDouble(right);
  double b = dictionary.GetDouble(bottom);
  auto whole = [](double v) { return static_cast<double>(halvyn_value::SaturatedInt(v)); };
  norvik::Rect<double> rect;
  rect.origin.x = whole(l);
  rect.origin.y = whole(t);
  // Edges in reverse order, such as left 5 and right 2, give a width of 0 instead of -3.
  rect.size.width = std::max(0.0, whole(r - l));
  rect.size.height = std::max(0.0, whole(b - t));
  return rect;
}

// Adds the size back to the origin to get the far edges, so x 10 and width 9 are stored as 10 and
// 19. Nothing is rounded on this side.
void RectToCefDictionary(const norvik::Rect<double>& rect, CheckedCefDictionary& dictionary, const char* left,
                         const char* top, const char* right, const char* bottom) {
  dictionary.SetDouble(left, rect.origin.x);
  dictionary.SetDouble(top, rect.origin.y);
  dictionary.SetDouble(right, rect.origin.x + rect.size.width);
  dictionary.SetDouble(bottom, rect.origin.y + rect.size.height);
}

// Writes keys and type names but no values, for example {"a":integer, "b":list}. Nested containers
// are named and not entered. A null dictionary writes nothing, while an empty one gives {}.
void DumpCefDictionaryTypes(std::ostream& out, CefRefPtr<CefDictionaryValue> dictionary) {
  CefDictionaryValue::KeyList keys;
  if (!dictionary || !dictionary->GetKeys(keys)) return;
  out << "{";
  for (size_t k = 0; k < keys.size(); ++k) {
    if (k > 0) out << ", ";
    out << '"' << keys[k].ToString() << "\":" << CefValueTypeName(dictionary->GetType(keys[k]));
  }
  out << "}";
}

namespace {
// True while a pass is running. Both flags are plain bools, so they rely on the loop work being
// called from one thread.
bool gInside = false;
// Set by a nested call and read by the outer loop, which runs the extra pass on its behalf.
bool gMoreRequested = false;
}  // namespace

// Runs CEF loop work without nesting it. A call made from inside a pass only leaves a request and
// returns 0; the outer call then makes another pass, up to maxPasses. With a limit of 3 and one
// nested call during the first pass, the outer call returns 2.
int RunCefMessageLoopWork(int maxPasses) {
  if (gInside) {
    gMoreRequested = true;
    return 0;
  }
  gInside = true;
  int passes = 0;
  // Clears both flags on every way out, an exception included; otherwise later calls would be
  // taken for nested ones. A request still open when the limit is reached is dropped here.
  struct Reset {
    ~Reset() { gInside = gMoreRequested = false; }
  } reset;
  do {
    // Cleared before the pass, so that the test at the end sees only requests made during it. As
    // the test comes last, one pass runs even when maxPasses is 0.
    gMoreRequested = false;
    CefDoMessageLoopWork();
    ++passes;
  } while (passes < maxPasses && gMoreRequested);
  return passes;
}
