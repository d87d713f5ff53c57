// Share groups: the process-wide record of which contexts share display lists and objects, and
// the probe that places a wrapped context.
#include <vector>

#include "core/InternalCheck.h"
#include "core/VexaMemory.h"
#include "vexa_ogl/extensionator/DriverBindings.h"
#include "vexa_ogl/ogl/Context.h"
#include "vexa_ogl/ogl/ScopedContextWrapper.h"

namespace Vexa::OGL {

namespace {

constexpr int kRegistryLine = 30;
constexpr int kSiblingLine = 40;
constexpr int kSiblingGroupLine = 41;
constexpr int kProbeALine = 50;
constexpr int kProbeBLine = 51;
constexpr int kLargeGroupLine = 60;

constexpr std::size_t LARGE_INDEX = 0x0FFFFFFF;

using Group = std::vector<const Context*>;
using Groups = std::vector<Group>;

// Absent until a context joins; freed with the last group.
Groups* gVectorOfContextVectors = nullptr;

// Creates the list on first use and throws std::bad_alloc when that fails. The reference dies when
// UnregisterShareContext removes the last group, so don't keep it across calls.
Groups& Registry() {
  if (gVectorOfContextVectors == nullptr) {
    gVectorOfContextVectors = Vexa_private::NewObject<Groups>(VEXA_SOURCE_FILE, kRegistryLine);
    if (gVectorOfContextVectors == nullptr) throw std::bad_alloc();
  }
  return *gVectorOfContextVectors;
}

}  // namespace

// A null sibling opens a new group; otherwise this context joins the group that holds the sibling.
// With groups {A} and {B}, adding C beside A gives {A, C} and {B}. A sibling in no group fails the
// last check.
void Context::addShareContext(const Context* sibling) const {
  VEXA_CHECK(sibling != this, kSiblingLine);
  Groups& groups = Registry();
  if (sibling == nullptr) {
    groups.push_back(Group{this});
    return;
  }
  for (Group& group : groups) {
    for (const Context* member : group) {
      if (member == sibling) {
        group.push_back(this);
        return;
      }
    }
  }
  VEXA_CHECK_TEXT(false, kSiblingGroupLine, "outerIter != gVectorOfContextVectors->end()");
}

void Context::RegisterContextWrapped(const Context* wrapped) {
  Groups& groups = Registry();
  for (Group& group : groups) {
    // One probe per group is enough, because members of a group share with one another. The front
    // member exists since empty groups are erased, and it must still be usable: the probe makes it
    // current.
    if (ContextsShareLists(group.front(), wrapped)) {
      group.push_back(wrapped);
      return;
    }
  }
  groups.push_back(Group{wrapped});
}

// The three list calls go straight to the driver: the probe is neither traced nor checked.
bool Context::ContextsShareLists(const Context* a, const Context* b) {
  VEXA_CHECK_TEXT(a != nullptr, kProbeALine, "a");
  VEXA_CHECK_TEXT(b != nullptr, kProbeBLine, "b");
  const internal::DriverBindings& driver = internal::Driver();
  ScopedContextWrapper restore;
  a->makeCurrent();
  const unsigned int list = driver.genLists(1);
  b->makeCurrent();
  // Seeing the name in b proves little, as two unrelated contexts can each own a list 1. Only if
  // deleting it in a also removes it from b do they share.
  const bool seen = driver.isList(list) != 0;
  a->makeCurrent();
  driver.deleteLists(list, 1);
  if (!seen) return false;
  b->makeCurrent();
  return driver.isList(list) == 0;
}

void Context::UnregisterShareContext(const Context* context) {
  Groups& groups = Registry();
  for (auto group = groups.begin(); group != groups.end(); ++group) {
    for (auto member = group->begin(); member != group->end(); ++member) {
      if (*member != context) continue;
      group->erase(member);
      // Both erasures invalidate the iterators, and the deletion below ends the groups reference
      // too, so the function returns right after this one removal.
      if (group->empty()) groups.erase(group);
      if (groups.empty()) {
        Vexa_private::DeleteObject(gVectorOfContextVectors, VEXA_SOURCE_FILE, kRegistryLine);
        gVectorOfContextVectors = nullptr;
      }
      return;
    }
  }
}

// A context in no group, or a current context no grouped context knows, shares with nothing.
bool Context::isSharingWithCurrentContext() const {
  const HGLRC current = CurrentContext();
  if (current == nullptr || gVectorOfContextVectors == nullptr) return false;
  std::size_t indexSource = LARGE_INDEX - 1;
  std::size_t indexQuery = LARGE_INDEX;
  const Groups& groups = *gVectorOfContextVectors;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    for (std::size_t j = 0; j < groups[i].size(); ++j) {
      const Context* member = groups[i][j];
      if (member == this) indexSource = i;
      if (member->renderContext() == current) indexQuery = i;
      // Tested after every member, so the order of the two finds doesn't matter. With groups {A,
      // B} and {C}, B against current A ends as 0 and 0, true; C against A ends as 1 and 0, false.
      if (indexSource == indexQuery) return true;
      VEXA_CHECK_TEXT(j + 1 < LARGE_INDEX - 1, kLargeGroupLine, "index< LARGE_INDEX-1");
    }
  }
  return false;
}

}  // namespace Vexa::OGL
