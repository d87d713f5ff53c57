// What the other commands of the host-descriptor group share with batch play.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "action_facades.h"
#include "checked_cef_values.h"

namespace kst::cef {

// A get through a reference whose tail is a property path: the host part is read and the result cut
// down to the path. Answers the host's result.
IBErr PlayExtendedGet(const ib::ActionReferenceFacade& reference, ib::ActionDescriptorFacade& result,
                      std::string& errorText);

// A read of several properties at once ("_multiGetRef"), from one object or a range of elements.
struct MultiGetRequest {
  ib::ActionReferenceFacade target;
  std::vector<IBKey> propertyList;
  IBKey rangeClass = kIBClassNull;
  int32_t rangeFirst = 0;
  int32_t rangeCount = 0;
  int32_t failureFlags = 0;

  // Reads the reference and the failOnMissing options; an empty property list throws 1000.
  static MultiGetRequest Parse(const CheckedCefDictionary& reference, const CheckedCefDictionary& options);
  IBErr Run(ib::ActionDescriptorFacade& result, std::string& errorText) const;
};

// A host code as messages show it: its signed 16-bit value, or the full value when it does not fit.
std::string HostCodeText(IBErr code);

}  // namespace kst::cef
