// Errors, thread and process identity, the environment, the clock, COM start-up, activation contexts and versions.
#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "internal.h"
#include "win32_standin.h"

namespace w32 {
namespace {

// Implements basic Win32 calls on POSIX and the C++ standard library. Last error, thread id and
// COM count are thread-local, while thread descriptions and the environment each sit behind a lock
// of their own. The tick and performance counters read NowMicros, which takes its time from the
// steady clock or from a manual counter that Sleep moves forward. A change of clock is stored
// first and then announced to the queues under the user lock. Version checks pack a three-bit
// condition per field into a mask and compare against fixed version numbers.
thread_local DWORD tLastError = 0;
// Ids go up in steps of 4, so the first three threads to ask get 0x1004, 0x1008 and 0x100C. Zero
// stays free to mean "no id yet" in tThreadId.
std::atomic<DWORD> gNextThreadId{0x1004};
thread_local DWORD tThreadId = 0;

std::atomic<bool> gManualClock{false};
std::atomic<uint64_t> gManualMicros{0};

uint64_t SystemMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

thread_local int tComCount = 0;
thread_local DWORD tComMode = 0;
std::atomic<ULONG_PTR> gActCtxCookie{1};

}  // namespace

// The mutex is allocated once and never destroyed, so threads still running while statics are torn
// down at exit can lock it. It is not recursive: a caller that holds it must not call AdvanceClock
// or another function that takes it.
std::mutex& UserLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}

uint64_t NowMicros() { return gManualClock.load() ? gManualMicros.load() : SystemMicros(); }

std::mutex& DescriptionLock() {
  static std::mutex* lock = new std::mutex;
  return *lock;
}
std::map<DWORD, std::u16string>& Descriptions() {
  static auto* descriptions = new std::map<DWORD, std::u16string>;
  return *descriptions;
}

}  // namespace w32

using namespace w32;

namespace win32_standin {

// Returns a copy made under the lock, and an empty string for a thread that has set no
// description.
std::u16string GetThreadDescriptionOf(DWORD threadId) {
  std::lock_guard lock(w32::DescriptionLock());
  auto it = w32::Descriptions().find(threadId);
  return it == w32::Descriptions().end() ? std::u16string() : it->second;
}

void UseManualClock(uint64_t startMilliseconds) {
  // The time is stored before the flag, so a reader that sees manual mode cannot pick up the
  // counter's earlier value.
  gManualMicros = startMilliseconds * 1000;
  gManualClock = true;
  // The clock values are atomic and need no lock; it is taken for the queue notification.
  std::lock_guard lock(UserLock());
  NotifyAllQueuesLocked();
}

void UseSystemClock() {
  gManualClock = false;
  std::lock_guard lock(UserLock());
  NotifyAllQueuesLocked();
}

bool IsManualClock() { return gManualClock.load(); }

void AdvanceClock(uint64_t milliseconds) {
  // Milliseconds become microseconds, so 5 adds 5000. The addition is atomic, so advances from
  // several threads add up. While the system clock is in use this does not change what NowMicros
  // returns.
  gManualMicros += milliseconds * 1000;
  std::lock_guard lock(UserLock());
  NotifyAllQueuesLocked();
}

}  // namespace win32_standin

DWORD WINAPI GetLastError(void) { return tLastError; }
void WINAPI SetLastError(DWORD code) { tLastError = code; }

DWORD WINAPI GetCurrentThreadId(void) {
  // The id is given out on a thread's first request and then kept. Both the test and the store
  // touch thread-local data, so only the shared counter has to be atomic.
  if (tThreadId == 0) tThreadId = gNextThreadId.fetch_add(4);
  return tThreadId;
}

DWORD WINAPI GetCurrentProcessId(void) { return static_cast<DWORD>(getpid()); }
HANDLE WINAPI GetCurrentThread(void) { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-2)); }
HANDLE WINAPI GetCurrentProcess(void) { return reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1)); }

namespace {
std::mutex& EnvironmentLock() {
  static std::mutex lock;
  return lock;
}
}  // namespace

DWORD WINAPI GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  std::u16string value;
  {
    // Held until the value is copied, because setenv or unsetenv in SetEnvironmentVariableW may
    // invalidate the pointer getenv returned.
    std::lock_guard lock(EnvironmentLock());
    const char* found = name ? std::getenv(w32::WideToUtf8(name).c_str()) : nullptr;
    if (!found) {
      SetLastError(ERROR_ENVVAR_NOT_FOUND);
      return 0;
    }
    value = w32::Utf8ToWide(found);
  }
  // Too small a buffer gets nothing and the size needed, its terminator counted.
  if (!buffer || size <= value.size()) return static_cast<DWORD>(value.size() + 1);
  std::copy(value.begin(), value.end(), buffer);
  buffer[value.size()] = u'\0';
  // Success leaves the terminator out of the count: "abc" returns 3 with room for 4 units, but 4
  // when there is room for 3.
  return static_cast<DWORD>(value.size());
}

BOOL WINAPI SetEnvironmentVariableW(LPCWSTR name, LPCWSTR value) {
  const std::string narrow = name ? w32::WideToUtf8(name) : std::string();
  // A null name arrives here as an empty one. An equals sign would blur the border between name
  // and value in the environment block.
  if (narrow.empty() || narrow.find('=') != std::string::npos) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::lock_guard lock(EnvironmentLock());
  // A null value removes the variable, while an empty one sets it to empty text.
  int result = value ? setenv(narrow.c_str(), w32::WideToUtf8(value).c_str(), 1) : unsetenv(narrow.c_str());
  if (result != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return FALSE;
  }
  return TRUE;
}

void WINAPI Sleep(DWORD milliseconds) {
  if (milliseconds == 0) {
    std::this_thread::yield();
  } else if (gManualClock) {
    // A test's clock: the wait passes at once and the clock moves on by it.
    win32_standin::AdvanceClock(milliseconds);
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
  }
}

ULONGLONG WINAPI GetTickCount64(void) { return NowMicros() / 1000; }
// The cast keeps the low 32 bits, so this count wraps to 0 after 2^32 ms, about 49.7 days.
// Unsigned subtraction still gives the right interval across one wrap.
DWORD WINAPI GetTickCount(void) { return static_cast<DWORD>(NowMicros() / 1000); }

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* count) {
  if (!count) return FALSE;
  count->QuadPart = static_cast<LONGLONG>(NowMicros());
  return TRUE;
}

BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
  if (!frequency) return FALSE;
  // Must match the unit of NowMicros, which QueryPerformanceCounter returns unchanged: 1500 counts
  // are 1.5 ms.
  frequency->QuadPart = 1000000;
  return TRUE;
}

HRESULT WINAPI SetThreadDescription(HANDLE thread, PCWSTR description) {
  if (thread != GetCurrentThread()) return HRESULT_FROM_WIN32(ERROR_INVALID_HANDLE);
  if (!description) return E_INVALIDARG;
  {
    std::lock_guard lock(w32::DescriptionLock());
    w32::Descriptions()[GetCurrentThreadId()] = description;
  }
  // The kernel's name of the process's main thread is the name of the process itself (ps, top);
  // a description never renames the process, so only other threads take it as their name.
  if (gettid() == getpid()) return S_OK;
  std::string name = WideToUtf8(description);
  // The kernel keeps 15 bytes; cut at a character boundary.
  size_t cut = name.size() < 15 ? name.size() : 15;
  while (cut > 0 && cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
  // Fourteen ASCII letters followed by é make 16 bytes. Byte 15 is the second half of é, so the
  // cut moves from 15 to 14 and the whole letter goes. Names of up to 15 bytes stay whole.
  name.resize(cut);
  pthread_setname_np(pthread_self(), name.c_str());
  return S_OK;
}

HRESULT WINAPI CoInitializeEx(LPVOID, DWORD coInit) {
  DWORD mode = coInit & COINIT_APARTMENTTHREADED;
  if (tComCount == 0) {
    tComMode = mode;
    tComCount = 1;
    return S_OK;
  }
  // A refused call leaves the count alone, so it must not be paired with CoUninitialize. S_FALSE
  // below is a success that was counted and does need its pair.
  if (mode != tComMode) return RPC_E_CHANGED_MODE;
  ++tComCount;
  return S_FALSE;
}

void WINAPI CoUninitialize(void) {
  if (tComCount > 0) --tComCount;
}

// Activation contexts select side-by-side assemblies on Windows; there are none here.
HANDLE WINAPI CreateActCtxW(const ACTCTXW* context) {
  if (!context) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(0xAC7C0000));
}

void WINAPI ReleaseActCtx(HANDLE) {}

BOOL WINAPI GetCurrentActCtx(HANDLE* context) {
  if (!context) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *context = nullptr;
  return TRUE;
}

BOOL WINAPI ActivateActCtx(HANDLE context, ULONG_PTR* cookie) {
  if (!cookie || context == INVALID_HANDLE_VALUE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *cookie = gActCtxCookie.fetch_add(1);
  return TRUE;
}

BOOL WINAPI DeactivateActCtx(DWORD, ULONG_PTR) { return TRUE; }

namespace {
// The stand-in reports Windows 10 without a service pack.
constexpr DWORD kMajor = 10, kMinor = 0, kBuild = 19045;
constexpr WORD kSpMajor = 0, kSpMinor = 0;

// Position of the highest set bit times three, as each field owns three bits of the mask: 0x20 is
// bit 5 and gives shift 15.
int ConditionShift(DWORD typeBit) {
  int shift = 0;
  while (typeBit > 1) {
    typeBit >>= 1;
    ++shift;
  }
  return shift * 3;
}

BOOL Compare(uint64_t actual, uint64_t wanted, BYTE condition) {
  switch (condition) {
    case VER_EQUAL:
      return actual == wanted;
    case VER_GREATER:
      return actual > wanted;
    case VER_GREATER_EQUAL:
      return actual >= wanted;
    case VER_LESS:
      return actual < wanted;
    case VER_LESS_EQUAL:
      return actual <= wanted;
    default:
      return FALSE;
  }
}
}  // namespace

ULONGLONG WINAPI VerSetConditionMask(ULONGLONG conditionMask, DWORD typeMask, BYTE condition) {
  for (DWORD bit = 1; bit <= 0x80; bit <<= 1) {
    if (typeMask & bit) {
      int shift = ConditionShift(bit);
      // The field's old condition is cleared first; otherwise a second call for the same field
      // would mix both conditions.
      conditionMask &= ~(ULONGLONG{7} << shift);
      conditionMask |= ULONGLONG{static_cast<BYTE>(condition & 7)} << shift;
    }
  }
  return conditionMask;
}

BOOL WINAPI VerifyVersionInfoW(LPOSVERSIONINFOEXW info, DWORD typeMask, DWORDLONG conditionMask) {
  if (!info || typeMask == 0 || conditionMask == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  auto condition = [&](DWORD bit) { return static_cast<BYTE>((conditionMask >> ConditionShift(bit)) & 7); };
  // Major, minor and service pack compare as one version number, as Windows does.
  uint64_t actual =
      (uint64_t{kMajor} << 48) | (uint64_t{kMinor} << 32) | (uint64_t{kSpMajor} << 16) | kSpMinor;
  uint64_t wanted = 0;
  uint64_t mask = 0;
  BYTE cond = 0;
  const struct {
    DWORD bit;
    uint64_t value;
    int shift;
  } parts[] = {{VER_MAJORVERSION, info->dwMajorVersion, 48},
               {VER_MINORVERSION, info->dwMinorVersion, 32},
               {VER_SERVICEPACKMAJOR, info->wServicePackMajor, 16},
               {VER_SERVICEPACKMINOR, info->wServicePackMinor, 0}};
  for (const auto& p : parts) {
    if (typeMask & p.bit) {
      wanted |= (p.value & 0xFFFF) << p.shift;
      mask |= uint64_t{0xFFFF} << p.shift;
      // The joined number can take one operator only, so the first requested part in table order
      // supplies it.
      if (!cond) cond = condition(p.bit);
    }
  }
  BOOL ok = TRUE;
  // Higher parts outweigh lower ones: asked for at least 6.3, version 10.0 passes although its
  // minor 0 is below 3. Masking keeps parts that were not requested out of the result.
  if (mask) ok = Compare(actual & mask, wanted, cond);
  if (ok && (typeMask & VER_BUILDNUMBER))
    ok = Compare(kBuild, info->dwBuildNumber, condition(VER_BUILDNUMBER));
  if (!ok) SetLastError(ERROR_OLD_WIN_VERSION);
  return ok;
}
