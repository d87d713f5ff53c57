// Multi-property get requests ("_multiGetRef") and deep property paths: splitting a reference into its
// host part and a property path, cutting a result down to the path, and replacing the value at a path.
#pragma once

#include <cstdint>
#include <vector>

#include "action_facades.h"
#include "json_provider.h"

namespace ib {

struct PathElement {
  IBKey form = 0;     // 'prop' or 'indx'
  IBKey key = 0;      // the property (form 'prop')
  int32_t index = 0;  // 1-based (form 'indx')
};

struct MultiGetRange {
  IBKey cls = 0;
  int32_t index = 0;
  int32_t count = -1;
};

// false, with nothing written, when |request| has no "_multiGetRef"; otherwise fills every output or
// throws kst::Exception (1000 for a malformed request, 1 for misuse).
bool MultiRefParser(const json::JsonProvider& request, std::vector<IBKey>& properties, MultiGetRange& range,
                    ActionReferenceFacade& reference);
void ParsePropertyList(const json::JsonProvider& item, std::vector<IBKey>& properties);
void ParseRangeElement(const json::JsonProvider& item, MultiGetRange& range);

// true when the path has more than one element.
bool CollectReferencePath(const ActionReferenceFacade& reference, ActionReferenceFacade& target,
                          std::vector<PathElement>& path);
// |out| takes |result| over when the path is empty or the result has no keys.
void FilterResultByPath(ActionDescriptorFacade& out, ActionDescriptorFacade& result,
                        const std::vector<PathElement>& path);
void ReplaceValueAtPath(ActionDescriptorFacade& out, const ActionDescriptorFacade& result,
                        const std::vector<PathElement>& path, const ActionDescriptorFacade& source,
                        IBKey sourceKey, bool& placed);

// Where a value lives: a descriptor and a key, or a list and an index (appending when writing).
struct ValueLocation {
  const ActionDescriptorFacade* descriptor = nullptr;
  IBKey key = 0;
  const ActionListFacade* list = nullptr;
  int64_t index = 0;
};
// Copies one value of any type the host keeps; a type it cannot name is refused (kst::Exception 1).
void CopyValueByType(const ValueLocation& from, ActionDescriptorFacade* toDescriptor, IBKey toKey,
                     ActionListFacade* toList);

}  // namespace ib
