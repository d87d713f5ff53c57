// Message queues: ordering of sent and posted messages, cross-thread sending, quitting and hooks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "conformance.h"

namespace {

// Exercises the thread message queue: sending, posting, peeking, quitting, hooks, extra info and
// waiting. The fixture gives a test a window that logs the messages it receives, so a test acts on
// the queue and then compares the log or the retrieved MSG. The log and the reaction callback are
// static state shared through RecordingWindow, which is why both are reset around a test. Where
// another thread is needed, a test starts a plain sender or a LoopThread, whose window runs its
// own loop and gets a replacement procedure before messages are sent to it.
class Messages : public ::testing::Test {
 protected:
  void SetUp() override {
    RecordingWindow::Log().clear();
    RecordingWindow::React() = nullptr;
    hwnd_ = RecordingWindow::Create();
    DrainMessages();
    // Creating the window and draining the queue can both add entries, so the log is cleared again
    // here and the test body starts from an empty one.
    RecordingWindow::Log().clear();
  }
  void TearDown() override {
    // The reaction goes first, so that the messages of destruction no longer reach a test's
    // callback.
    RecordingWindow::React() = nullptr;
    if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
    DrainMessages();
  }
  HWND hwnd_ = nullptr;
};

// A worker thread with its own window and message loop; it quits on WM_QUIT.
class LoopThread {
 public:
  // Returns only once the worker has its window, so hwnd() and threadId() can be read without a
  // lock. The thread is started in the body and not in an initialiser, because ready_ is declared
  // after thread_ and must be initialised before the worker stores to it.
  LoopThread() {
    thread_ = std::thread([this] {
      MSG msg;
      PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // make the queue
      hwnd_ = RecordingWindow::Create();
      threadId_ = GetCurrentThreadId();
      // This store comes after both plain writes and publishes them to the constructor spinning on
      // ready_.
      ready_ = true;
      while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
      // Only the thread that created a window may destroy it, so this has to happen here and not
      // in the destructor.
      DestroyWindow(hwnd_);
    });
    while (!ready_) std::this_thread::yield();
  }
  // WM_QUIT makes GetMessageW return 0 and ends the loop. The join must follow, since destroying a
  // thread that is still joinable terminates the program.
  ~LoopThread() {
    PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
    thread_.join();
  }
  HWND hwnd() const { return hwnd_; }
  DWORD threadId() const { return threadId_; }

 private:
  std::thread thread_;
  std::atomic<bool> ready_{false};
  HWND hwnd_ = nullptr;
  DWORD threadId_ = 0;
};

// Nothing retrieves messages during the three posts, so the log stays empty until the send, which
// calls the window procedure directly and leaves exactly one entry. Draining then delivers 0, 1
// and 2 in posting order.
TEST_F(Messages, PostedMessagesArriveInOrderAndSendIsADirectCallOnTheOwner) {
  for (WPARAM i = 0; i < 3; ++i) PostMessageW(hwnd_, WM_USER, i, 0);
  EXPECT_TRUE(RecordingWindow::Log().empty());
  EXPECT_EQ(SendMessageW(hwnd_, WM_USER + 1, 0, 0), 0);
  ASSERT_EQ(RecordingWindow::Log().size(), 1u);  // sent at once, before the posted ones
  DrainMessages();
  std::vector<WPARAM> order;
  for (auto& r : RecordingWindow::Log()) {
    if (r.message == WM_USER) order.push_back(r.wParam);
  }
  EXPECT_EQ(order, (std::vector<WPARAM>{0, 1, 2}));
}

// The first peek leaves WM_USER + 5 at the head, the second takes WM_APP from behind it because
// its range admits nothing else, and the third finds WM_USER + 5 still there. The fourth proves
// the queue empty.
TEST_F(Messages, PeekWithoutRemovalLeavesTheMessageAndFiltersSelectByRange) {
  PostMessageW(hwnd_, WM_USER + 5, 1, 2);
  PostMessageW(hwnd_, WM_APP, 3, 4);
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  EXPECT_EQ(msg.message, UINT{WM_USER + 5});
  ASSERT_TRUE(PeekMessageW(&msg, hwnd_, WM_APP, WM_APP, PM_REMOVE));
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_EQ(msg.hwnd, hwnd_);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, UINT{WM_USER + 5});
  EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

// PostQuitMessage only marks the thread as quitting; WM_QUIT is produced when no posted messages
// are left. So WM_USER + 1 still comes out before it, although it was posted later.
TEST_F(Messages, QuitComesAfterThePostedMessages) {
  PostMessageW(hwnd_, WM_USER, 0, 0);
  PostQuitMessage(3);
  PostMessageW(hwnd_, WM_USER + 1, 0, 0);
  MSG msg;
  std::vector<UINT> order;
  BOOL r;
  while ((r = GetMessageW(&msg, nullptr, 0, 0)) > 0) order.push_back(msg.message);
  // GetMessageW answers 0 for WM_QUIT but -1 for an error, and both end the loop, so the result is
  // kept and checked.
  EXPECT_EQ(r, FALSE);
  EXPECT_EQ(msg.message, UINT{WM_QUIT});
  EXPECT_EQ(msg.wParam, 3u);
  EXPECT_EQ(order, (std::vector<UINT>{WM_USER, WM_USER + 1}));
}

TEST_F(Messages, ThreadMessagesHaveNoWindow) {
  ASSERT_TRUE(PostThreadMessageW(GetCurrentThreadId(), WM_APP + 3, 9, 0));
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.hwnd, nullptr);
  EXPECT_EQ(msg.message, UINT{WM_APP + 3});
  // With a null window there is no procedure to call, so dispatching answers 0.
  EXPECT_EQ(DispatchMessageW(&msg), 0);
}

TEST_F(Messages, CrossThreadSendBlocksUntilTheOwnerHandledIt) {
  RecordingWindow::React() = nullptr;
  LoopThread other;
  // Static because the member function of a local struct cannot use the automatic variables around
  // it.
  static std::atomic<DWORD> handledOn{0};
  handledOn = 0;
  // The other thread's window answers WM_USER + 2 with 99 on its own thread.
  struct Answer {
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
      if (message == WM_USER + 2) {
        handledOn = GetCurrentThreadId();
        return 99;
      }
      return DefWindowProcW(hwnd, message, wParam, lParam);
    }
  };
  SetWindowLongPtrW(other.hwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Answer::Proc));
  EXPECT_EQ(SendMessageW(other.hwnd(), WM_USER + 2, 0, 0), 99);
  EXPECT_EQ(handledOn.load(), other.threadId());
}

// The callbacks below are plain functions without captures, so the window and the recorded thread
// reach them through these globals.
HWND gMainWindow = nullptr;
std::atomic<DWORD> gNestedOn{0};

// The main thread sends WM_USER + 3 and blocks. While handling it, the worker sends WM_USER + 4
// back, which must run on the main thread inside its waiting SendMessageW, or both would wait
// forever. The reaction answers 5 and Bounce adds 10, giving 15.
TEST_F(Messages, AThreadWaitingInSendStillAnswersMessagesSentToIt) {
  LoopThread other;
  gMainWindow = hwnd_;
  gNestedOn = 0;
  // The main window records on the main thread what the other thread sends back while it handles ours.
  RecordingWindow::React() = [](HWND, UINT message, WPARAM, LPARAM, bool* handled) -> LRESULT {
    if (message == WM_USER + 4) {
      gNestedOn = GetCurrentThreadId();
      *handled = true;
      return 5;
    }
    return 0;
  };
  struct Bounce {
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
      if (message == WM_USER + 3) return 10 + SendMessageW(gMainWindow, WM_USER + 4, 0, 0);
      return DefWindowProcW(hwnd, message, wParam, lParam);
    }
  };
  SetWindowLongPtrW(other.hwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Bounce::Proc));
  EXPECT_EQ(SendMessageW(other.hwnd(), WM_USER + 3, 0, 0), 15);
  EXPECT_EQ(gNestedOn.load(), GetCurrentThreadId());
}

TEST_F(Messages, SentMessagesAreHandledBeforePostedOnesWhenTheOwnerRetrieves) {
  PostMessageW(hwnd_, WM_USER + 10, 0, 0);
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    SendNotifyMessageW(hwnd_, WM_USER + 11, 0, 0);
    sent = true;
  });
  sender.join();  // a notification does not wait for the owner
  EXPECT_TRUE(sent);
  // The notification is pending by now, but the owner has not retrieved anything, so neither
  // message has been handled.
  EXPECT_TRUE(RecordingWindow::Messages(WM_USER + 10, WM_USER + 11).empty());
  MSG msg;
  // Pending sent messages are handled inside this call and are not returned by it. WM_USER + 11 is
  // therefore logged before the posted WM_USER + 10 is even dispatched.
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  DispatchMessageW(&msg);
  EXPECT_EQ(RecordingWindow::Messages(WM_USER + 10, WM_USER + 11),
            (std::vector<UINT>{WM_USER + 11, WM_USER + 10}));
}

TEST_F(Messages, SendNotifyOnTheOwnerThreadIsADirectCall) {
  EXPECT_TRUE(SendNotifyMessageW(hwnd_, WM_USER + 12, 0, 0));
  EXPECT_EQ(RecordingWindow::Messages(WM_USER + 12, WM_USER + 12).size(), 1u);
}

TEST_F(Messages, PostingToAnInvalidWindowFails) {
  HWND gone = RecordingWindow::Create();
  DestroyWindow(gone);
  // Cleared first, so that an error left by an earlier call cannot satisfy the check.
  SetLastError(0);
  EXPECT_FALSE(PostMessageW(gone, WM_USER, 0, 0));
  EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_WINDOW_HANDLE});
  EXPECT_EQ(SendMessageW(gone, WM_USER, 0, 0), 0);
}

HHOOK gOuter = nullptr;
HHOOK gInner = nullptr;
// Records the order of hook calls: 1 is InnerHook, 2 is OuterHook for a removing retrieval, 3 is
// OuterHook for a peek that leaves the message queued.
std::vector<int>& HookCalls() {
  static std::vector<int> calls;
  return calls;
}

LRESULT CALLBACK InnerHook(int code, WPARAM wParam, LPARAM lParam) {
  auto* msg = reinterpret_cast<MSG*>(lParam);
  if (code == HC_ACTION && msg->message == WM_USER + 20) {
    HookCalls().push_back(1);
    msg->wParam = 42;  // hooks may change the message before it is returned
  }
  return CallNextHookEx(gInner, code, wParam, lParam);
}

LRESULT CALLBACK OuterHook(int code, WPARAM wParam, LPARAM lParam) {
  auto* msg = reinterpret_cast<MSG*>(lParam);
  if (code == HC_ACTION && msg->message == WM_USER + 20) HookCalls().push_back(wParam == PM_REMOVE ? 2 : 3);
  return CallNextHookEx(gOuter, code, wParam, lParam);
}

// OuterHook is installed last and so runs first, passing the call on to InnerHook. The peek
// without removal records 3, 1 and the GetMessageW after it 2, 1.
TEST_F(Messages, GetMessageHooksSeeEveryRetrievedMessageNewestFirst) {
  HookCalls().clear();
  gInner = SetWindowsHookExW(WH_GETMESSAGE, InnerHook, nullptr, GetCurrentThreadId());
  gOuter = SetWindowsHookExW(WH_GETMESSAGE, OuterHook, nullptr, GetCurrentThreadId());
  ASSERT_NE(gInner, nullptr);
  ASSERT_NE(gOuter, nullptr);
  PostMessageW(hwnd_, WM_USER + 20, 1, 0);
  MSG msg{};
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  EXPECT_EQ(msg.wParam, 42u);
  EXPECT_EQ(HookCalls(), (std::vector<int>{3, 1, 2, 1}));
  EXPECT_TRUE(UnhookWindowsHookEx(gOuter));
  EXPECT_TRUE(UnhookWindowsHookEx(gInner));
  // The handle is already released, so removing it a second time fails.
  EXPECT_FALSE(UnhookWindowsHookEx(gInner));
  HookCalls().clear();
  PostMessageW(hwnd_, WM_USER + 20, 1, 0);
  ASSERT_TRUE(GetMessageW(&msg, nullptr, 0, 0));
  // With the hooks gone, the posted value 1 arrives unchanged instead of 42.
  EXPECT_EQ(msg.wParam, 1u);
  EXPECT_TRUE(HookCalls().empty());
}

TEST_F(Messages, ExtraInfoIsPerThread) {
  SetMessageExtraInfo(0x6B737420);
  EXPECT_EQ(GetMessageExtraInfo(), 0x6B737420);
  // Starts at -1, so a 0 afterwards must come from the new thread and not from the initial value.
  LPARAM other = -1;
  std::thread([&] { other = GetMessageExtraInfo(); }).join();
  EXPECT_EQ(other, 0);
  SetMessageExtraInfo(0);
}

// Goes through a posted message, a timer and a quit. Each time the value is set just before
// retrieval, so reading 0 afterwards shows that the retrieval itself replaced it.
TEST_F(Messages, EveryRetrievedMessageReplacesTheExtraInfo) {
  UseTestClock();
  MSG msg{};
  PostMessageW(hwnd_, WM_USER, 0, 0);
  SetMessageExtraInfo(0x1234);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(GetMessageExtraInfo(), 0);

  ASSERT_NE(SetTimer(hwnd_, 1, 10, nullptr), 0u);
  // 20 is past the timer's period of 10, so WM_TIMER is due at the next peek.
  LetTimePass(20);
  SetMessageExtraInfo(0x1234);
  ASSERT_TRUE(PeekMessageW(&msg, hwnd_, WM_TIMER, WM_TIMER, PM_REMOVE));
  EXPECT_EQ(GetMessageExtraInfo(), 0);
  KillTimer(hwnd_, 1);

  PostQuitMessage(0);
  SetMessageExtraInfo(0x1234);
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
  EXPECT_EQ(msg.message, UINT{WM_QUIT});
  EXPECT_EQ(GetMessageExtraInfo(), 0);
}

TEST_F(Messages, WaitMessageWaitsForInputNewerThanTheLastLook) {
  PostMessageW(hwnd_, WM_USER, 1, 0);
  EXPECT_TRUE(WaitMessage());  // not looked at yet: new input
  MSG msg{};
  // Looking at message 1 makes it old input although it stays queued, so the next WaitMessage has
  // to block until message 2 arrives.
  ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));  // seen, still queued
  DWORD me = GetCurrentThreadId();
  std::atomic<bool> posted{false};
  // The pause only gives the wait a chance to end too early; a correct wait passes whatever it is.
  std::thread later([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Set before posting, so a wait that ended without the new message would find it still false.
    posted = true;
    PostThreadMessageW(me, WM_USER, 2, 0);
  });
  EXPECT_TRUE(WaitMessage());
  EXPECT_TRUE(posted.load());
  later.join();
  std::vector<WPARAM> order;
  while (PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_REMOVE)) order.push_back(msg.wParam);
  EXPECT_EQ(order, (std::vector<WPARAM>{1, 2}));
}

// Four threads make 200 sends each while one owner answers. The expected answer depends on the
// argument: thread 3 at i = 199 sends 202 and must get 404.
TEST_F(Messages, ManySendersToOneOwnerAllGetTheirAnswers) {
  LoopThread owner;
  struct Echo {
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
      if (message == WM_USER + 30) return static_cast<LRESULT>(wParam * 2);
      return DefWindowProcW(hwnd, message, wParam, lParam);
    }
  };
  SetWindowLongPtrW(owner.hwnd(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Echo::Proc));
  std::atomic<int> wrong{0};
  std::vector<std::thread> senders;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value because the loop goes on changing it; the rest is captured by
    // reference and outlives the joins below.
    senders.emplace_back([&, t] {
      for (WPARAM i = 0; i < 200; ++i) {
        if (SendMessageW(owner.hwnd(), WM_USER + 30, i + t, 0) != static_cast<LRESULT>((i + t) * 2)) ++wrong;
      }
    });
  }
  for (auto& s : senders) s.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
