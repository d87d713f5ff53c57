// Implementations of the CEF value interfaces over the value tree, for the rest of the stand-in.
#pragma once

#include "cef_values.h"
#include "value_tree.h"

namespace cef_impl {

// A list reference that owns |root| (an unowned value), read-only when |read_only|.
CefRefPtr<CefListValue> MakeOwnedList(NodePtr root, bool read_only);
CefRefPtr<CefDictionaryValue> MakeOwnedDictionary(NodePtr root, bool read_only);
// The node behind a reference; null when the reference is invalid. Call under ValueLock().
Node* NodeOf(CefListValue* list);
Node* NodeOf(CefDictionaryValue* dict);

}  // namespace cef_impl
