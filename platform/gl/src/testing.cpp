// Failure injection and hidden names of the OpenGL stand-in.
#include <map>
#include <mutex>
#include <set>

#include "state.h"
#include "vxgl_testing.h"

namespace vxgl {
namespace {

// Keeps the switches with which tests make named calls fail or hide names from look-up. FailCall
// arms a failure under a call's name, and InjectedFailure, run at the start of many entry points,
// counts it down and reports whether to fail. The switches have a mutex of their own, held only
// for the map and set operations, so it can be taken while Lock() is held.
struct Failure {
  long error = 0;
  // Calls that still pass before the first failure: with 2, the third call fails.
  unsigned skip = 0;
  // Failures left to deliver; 0 means fail until cleared.
  unsigned times = 1;
};

struct Switches {
  std::mutex mutex;
  std::map<std::string, Failure> failures;
  std::set<std::string> hiddenProcs;
  std::set<std::string> hiddenExtensions;
};

Switches& TheSwitches() {
  static Switches* switches = new Switches();
  return *switches;
}

}  // namespace

void FailCall(const std::string& call, long error, unsigned skip, unsigned times) {
  Switches& s = TheSwitches();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Arming the same call again replaces its earlier counts.
  s.failures[call] = Failure{error, skip, times};
}

void ClearFailures() {
  Switches& s = TheSwitches();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.failures.clear();
}

void HideProcAddress(const std::string& name) {
  Switches& s = TheSwitches();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.hiddenProcs.insert(name);
}

void HideWglExtension(const std::string& name) {
  Switches& s = TheSwitches();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.hiddenExtensions.insert(name);
}

void ResetHidden() {
  Switches& s = TheSwitches();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.hiddenProcs.clear();
  s.hiddenExtensions.clear();
}

bool InjectedFailure(const char* call, long* error) {
  Switches& s = TheSwitches();
  std::lock_guard<std::mutex> lock(s.mutex);
  auto it = s.failures.find(call);
  if (it == s.failures.end()) return false;
  Failure& f = it->second;
  if (f.skip > 0) {
    --f.skip;
    return false;
  }
  *error = f.error;
  // The entry goes away with its last failure; a count of 0 is never decremented.
  if (f.times > 0 && --f.times == 0) s.failures.erase(it);
  return true;
}

bool InjectedFailure(const char* call) {
  long error = 0;
  // The last error changes only when a failure fires.
  if (!InjectedFailure(call, &error)) return false;
  SetLastError(static_cast<DWORD>(error));
  return true;
}

bool IsProcHidden(const char* name) {
  Switches& s = TheSwitches();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.hiddenProcs.count(name) > 0;
}

bool IsWglExtensionHidden(const std::string& name) {
  Switches& s = TheSwitches();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.hiddenExtensions.count(name) > 0;
}

}  // namespace vxgl
