// What only the stand-in has: simulated system modules, loading real libraries, the replaceable
// clock, thread names and the fixed version it reports.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cmath>
#include <string>
#include <thread>

#include <win32_standin.h>
#include <windows.h>

namespace {

std::u16string SystemPath(const std::u16string& file) {
  UINT n = GetSystemDirectoryW(nullptr, 0);
  std::u16string dir(n, 0);
  // The first call returned the size with its terminator, this one returns the length without it.
  // Skipping the resize would leave a null before the backslash, and c_str() would end at the
  // directory.
  dir.resize(GetSystemDirectoryW(dir.data(), n));
  return dir + u"\\" + file;
}

class StandInModules : public ::testing::Test {
 protected:
  // Runs even when an ASSERT ends a test early, so a removed user32.dll or an added shcore.dll
  // does not reach the next test.
  void TearDown() override { win32_standin::ResetSystemModules(); }
};

int WINAPI FortyTwo() { return 42; }

TEST_F(StandInModules, SimulatedModulesAnswerFromTheTableWhateverTheDirectoryAndCase) {
  HMODULE user32 = LoadLibraryW(SystemPath(u"User32.dll").c_str());
  ASSERT_NE(user32, nullptr);
  // Loading again gives the same handle but adds a reference, which is why two FreeLibrary calls
  // follow.
  EXPECT_EQ(LoadLibraryW(u"USER32"), user32);  // the extension is implied
  EXPECT_NE(GetProcAddress(user32, "IsProcessDPIAware"), nullptr);
  SetLastError(0);
  EXPECT_EQ(GetProcAddress(user32, "GetPointerType"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_PROC_NOT_FOUND});
  EXPECT_EQ(GetModuleHandleW(u"user32.dll"), user32);
  EXPECT_TRUE(FreeLibrary(user32));
  EXPECT_TRUE(FreeLibrary(user32));
  // GetModuleHandleW took no reference above, so two loads and two frees leave the module
  // unloaded.
  EXPECT_EQ(GetModuleHandleW(u"user32.dll"), nullptr);
}

TEST_F(StandInModules, TestsCanAddAndRemoveModulesAndFunctions) {
  EXPECT_EQ(LoadLibraryW(u"shcore.dll"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_MOD_NOT_FOUND});
  // The failed attempt counts as a load too; SetSystemModule below starts the count again at 0.
  EXPECT_EQ(win32_standin::SystemModuleLoadCount(u"shcore.dll"), 1);

  win32_standin::SetSystemModule(
      u"shcore.dll",
      {{"GetDpiForMonitor", reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(FortyTwo))}});
  EXPECT_EQ(win32_standin::SystemModuleLoadCount(u"shcore.dll"), 0);
  HMODULE shcore = LoadLibraryW(u"shcore.dll");
  ASSERT_NE(shcore, nullptr);
  // The pointer goes back to the exact type of FortyTwo before the call, since calling through
  // another type is undefined. The step through void (*)() keeps GCC's warning about function
  // casts quiet.
  auto fn = reinterpret_cast<int(WINAPI*)()>(
      reinterpret_cast<void (*)()>(GetProcAddress(shcore, "GetDpiForMonitor")));
  ASSERT_NE(fn, nullptr);
  EXPECT_EQ(fn(), 42);
  // A null function takes the name out of a module that is already loaded; the handle itself stays
  // usable and is freed as usual.
  win32_standin::SetSystemProc(u"shcore.dll", "GetDpiForMonitor", nullptr);
  EXPECT_EQ(GetProcAddress(shcore, "GetDpiForMonitor"), nullptr);
  FreeLibrary(shcore);

  win32_standin::RemoveSystemModule(u"user32.dll");
  EXPECT_EQ(LoadLibraryW(u"user32.dll"), nullptr);
}

TEST_F(StandInModules, RealLibrariesLoadFromTheSystemDirectory) {
  HMODULE libm = LoadLibraryW(SystemPath(u"libm.so.6").c_str());
  ASSERT_NE(libm, nullptr);
  auto cosine =
      reinterpret_cast<double (*)(double)>(reinterpret_cast<void (*)()>(GetProcAddress(libm, "cos")));
  ASSERT_NE(cosine, nullptr);
  EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
  EXPECT_EQ(GetProcAddress(libm, "no_such_function_here"), nullptr);
  // A name pointer this small is an ordinal by Win32 convention, so it must not be read as a
  // string.
  EXPECT_EQ(GetProcAddress(libm, reinterpret_cast<LPCSTR>(1)), nullptr);  // ordinals do not exist here
  WCHAR path[512];
  EXPECT_GT(GetModuleFileNameW(libm, path, 512), 0u);
  EXPECT_TRUE(FreeLibrary(libm));
  // One load allows one free, so the second is refused.
  EXPECT_FALSE(FreeLibrary(libm));
  EXPECT_EQ(LoadLibraryW(u"/no/such/library.so"), nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_MOD_NOT_FOUND});
  EXPECT_NE(GetModuleHandleW(nullptr), nullptr);
}

TEST(StandInClock, ManualClockMovesOnlyWhenAdvanced) {
  win32_standin::UseManualClock(5000);
  EXPECT_EQ(GetTickCount64(), 5000u);
  win32_standin::AdvanceClock(16);
  EXPECT_EQ(GetTickCount64(), 5016u);
  EXPECT_EQ(GetTickCount(), 5016u);
  LARGE_INTEGER counter, frequency;
  QueryPerformanceCounter(&counter);
  QueryPerformanceFrequency(&frequency);
  // Frequency divided by 1000 is the counts per millisecond. At 10,000,000 a second, say, that is
  // 10,000, and a counter of 50,160,000 gives 5016, in step with the tick count.
  EXPECT_EQ(counter.QuadPart / (frequency.QuadPart / 1000), 5016);
  // Waits cost no real time: Sleep moves a manual clock on.
  Sleep(250);
  // 5016 plus the 250 slept; Sleep(0) below adds nothing.
  EXPECT_EQ(GetTickCount64(), 5266u);
  Sleep(0);
  EXPECT_EQ(GetTickCount64(), 5266u);
  // The clock is shared by the process; left manual, it would stand still for later tests.
  win32_standin::UseSystemClock();
  EXPECT_FALSE(win32_standin::IsManualClock());
}

TEST(StandInEnvironment, VariablesAreSetReadWithTheirSizeAndRemoved) {
  const char16_t* name = u"STANDIN_TEST_VARIABLE";
  EXPECT_EQ(GetEnvironmentVariableW(name, nullptr, 0), 0u);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_ENVVAR_NOT_FOUND});
  ASSERT_TRUE(SetEnvironmentVariableW(name, u"v\u00e4lue"));
  // One unit too short: the value has five characters and needs six with its terminator. The call
  // then returns 6 and leaves the dots alone, while a call that fits returns 5, so a caller tells
  // the two apart by comparing the result with its buffer size.
  char16_t small[5] = u"....";
  EXPECT_EQ(GetEnvironmentVariableW(name, small, 5), 6u);  // the size needed, its terminator counted
  EXPECT_EQ(std::u16string(small), u"....");
  char16_t buffer[6];
  EXPECT_EQ(GetEnvironmentVariableW(name, buffer, 6), 5u);
  EXPECT_EQ(std::u16string(buffer), u"v\u00e4lue");
  // An equals sign separates name from value in the environment, so a name may not contain one.
  EXPECT_FALSE(SetEnvironmentVariableW(u"A=B", u"x"));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_PARAMETER});
  // A null value removes the variable, where an empty string would be a value.
  ASSERT_TRUE(SetEnvironmentVariableW(name, nullptr));
  EXPECT_EQ(GetEnvironmentVariableW(name, buffer, 6), 0u);
}

TEST(StandInTimers, RecordsTheRequestedAndTheEffectiveElapse) {
  // A child of HWND_MESSAGE never appears on screen but can still own timers.
  HWND hwnd = CreateWindowExW(0, u"Static", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  SetTimer(hwnd, 1, 3, nullptr);
  auto info = win32_standin::GetTimerInfo(hwnd, 1);
  EXPECT_TRUE(info.exists);
  EXPECT_EQ(info.requestedElapse, 3u);
  // 3 ms is below the shortest interval a timer can have, so it is raised to 10; the request is
  // kept beside it.
  EXPECT_EQ(info.elapse, 10u);
  // Setting the same id again replaces the timer, hence the count of 1 below. The huge interval is
  // cut to the maximum.
  SetTimer(hwnd, 1, 0xFFFFFFFF, nullptr);
  EXPECT_EQ(win32_standin::GetTimerInfo(hwnd, 1).elapse, UINT{USER_TIMER_MAXIMUM});
  EXPECT_EQ(win32_standin::CountTimers(hwnd), 1);
  DestroyWindow(hwnd);
  EXPECT_FALSE(win32_standin::GetTimerInfo(hwnd, 1).exists);
}

// Timers belong to the window's own thread: other threads can neither set nor kill them. (Wine lets
// any thread of the process do both; the documented rule is the stricter one kept here.)
TEST(StandInTimers, AnotherThreadCannotSetOrKillAWindowsTimer) {
  HWND hwnd = CreateWindowExW(0, u"Static", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  // Both start at the opposite of the expected result, so the answers must come from the calls in
  // the thread.
  UINT_PTR set = 1;
  BOOL killed = TRUE;
  SetTimer(hwnd, 5, 1000, nullptr);
  std::thread([&] {
    set = SetTimer(hwnd, 6, 10, nullptr);
    killed = KillTimer(hwnd, 5);
  }).join();
  EXPECT_EQ(set, 0u);
  EXPECT_FALSE(killed);
  // Succeeds only because the other thread's attempt left the timer in place.
  EXPECT_TRUE(KillTimer(hwnd, 5));
  DestroyWindow(hwnd);
}

TEST(StandInWindows, ErrorCodesOfFailedCalls) {
  HWND hwnd = CreateWindowExW(0, u"Static", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  DestroyWindow(hwnd);
  // Cleared so that the code read below can only come from the second DestroyWindow.
  SetLastError(0);
  EXPECT_FALSE(DestroyWindow(hwnd));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_WINDOW_HANDLE});
  EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr),
            nullptr);
  EXPECT_EQ(GetLastError(), DWORD{ERROR_CANNOT_FIND_WND_CLASS});
}

TEST(StandInThreads, ThreadDescriptionsAreKeptPerThreadAndNameOnlyOtherThanTheMainThread) {
  char process[32] = {};
  // Read before any description is set, to compare with at the end.
  pthread_getname_np(pthread_self(), process, sizeof process);
  EXPECT_EQ(SetThreadDescription(GetCurrentThread(), u"Main Thread"), S_OK);
  DWORD worker = 0;
  std::thread([&] {
    worker = GetCurrentThreadId();
    EXPECT_EQ(SetThreadDescription(GetCurrentThread(), u"Norvik Queue ThreadController"), S_OK);
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    // Linux keeps at most 15 characters of a thread name and a terminator, so the name is cut
    // inside "ThreadController". The full description is kept apart and can still be read after
    // the thread has ended.
    EXPECT_STREQ(name, "Norvik Queue Th");
  }).join();
  EXPECT_EQ(win32_standin::GetThreadDescriptionOf(worker), u"Norvik Queue ThreadController");
  EXPECT_EQ(win32_standin::GetThreadDescriptionOf(GetCurrentThreadId()), u"Main Thread");
  // The main thread keeps the process's name.
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  // On Linux the main thread's name is also what process listings show for the program, so
  // describing that thread must not change it.
  EXPECT_STREQ(name, process);
}

TEST(StandInThreads, WindowsOfAnEndedThreadGoAway) {
  HWND hwnd = nullptr;
  std::thread([&] {
    hwnd = CreateWindowExW(0, u"Static", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    EXPECT_EQ(win32_standin::CountThreadWindows(), 1);
  }).join();
  // The thread never destroys its window, so its ending has to do that, and be done by the time
  // join returns.
  EXPECT_FALSE(IsWindow(hwnd));
}

// Behaves like the default procedure; its own address is what lets the records below tell it from
// the system's.
LRESULT CALLBACK RecordedProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST(StandInWindows, LiveWindowsAndRegisteredClassesCarryTheProceduresInForce) {
  // Gives the record of a live window, or an empty one with a null hwnd once it is gone, which the
  // check after DestroyWindow relies on.
  auto find = [](HWND hwnd) {
    for (const win32_standin::WindowRecord& w : win32_standin::LiveWindows())
      if (w.hwnd == hwnd) return w;
    return win32_standin::WindowRecord{};
  };
  auto classProc = [](const std::u16string& name) -> WNDPROC {
    for (const win32_standin::ClassRecord& c : win32_standin::RegisteredClasses())
      if (c.name == name) return c.proc;
    return nullptr;
  };
  EXPECT_EQ(classProc(u"Static"), nullptr);  // the system's own classes are not a program's
  HWND messageOnly =
      CreateWindowExW(0, u"Static", nullptr, 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
  ASSERT_NE(messageOnly, nullptr);
  EXPECT_EQ(find(messageOnly).className, u"Static");
  EXPECT_EQ(find(messageOnly).thread, GetCurrentThreadId());
  // Kept to undo the subclassing below, and to show that the record follows the procedure both
  // ways.
  WNDPROC system = find(messageOnly).proc;
  SetWindowLongPtrW(messageOnly, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordedProc));
  EXPECT_EQ(find(messageOnly).proc, RecordedProc);
  SetWindowLongPtrW(messageOnly, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(system));
  EXPECT_EQ(find(messageOnly).proc, system);
  DestroyWindow(messageOnly);
  EXPECT_EQ(find(messageOnly).hwnd, nullptr);

  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = RecordedProc;
  wc.lpszClassName = u"StandInRecordedClass";
  ASSERT_NE(RegisterClassExW(&wc), 0);
  EXPECT_EQ(classProc(u"StandInRecordedClass"), RecordedProc);
  // Possible because no window of this class was ever made; a class still in use cannot be
  // unregistered.
  EXPECT_TRUE(UnregisterClassW(u"StandInRecordedClass", nullptr));
  EXPECT_EQ(classProc(u"StandInRecordedClass"), nullptr);
}

TEST(StandInCom, InitialisationCountsPerThreadAndRefusesAnotherMode) {
  // COM's mode belongs to a thread, so a new one starts uninitialised whatever the main thread has
  // done.
  std::thread([] {
    // COINIT_MULTITHREADED is zero, so this flag alone already asks for the multithreaded mode.
    // The next call therefore agrees with it and gets S_FALSE.
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_DISABLE_OLE1DDE), S_OK);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE);
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), RPC_E_CHANGED_MODE);
    // S_OK and S_FALSE each need one uninitialise; the refused call counts for nothing, so there
    // are two and not three.
    CoUninitialize();
    CoUninitialize();
  }).join();
}

TEST(StandInVersion, ReportsWindowsTen) {
  // Asks whether the reported version is at least major.minor. The minor number matters only when
  // the major numbers are equal: 6.1 passes against 10.0 although 0 is less than 1, while 10.1
  // fails. The service pack stays 0 from the initialiser, so it rules nothing out.
  auto check = [](DWORD major, DWORD minor) {
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof info;
    info.dwMajorVersion = major;
    info.dwMinorVersion = minor;
    ULONGLONG mask = 0;
    mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&info, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask);
  };
  EXPECT_TRUE(check(6, 1));
  EXPECT_TRUE(check(10, 0));
  EXPECT_FALSE(check(10, 1));
  EXPECT_FALSE(check(11, 0));
}

}  // namespace
