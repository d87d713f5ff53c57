// Browsers of the browser process: creation (windowed window trees, windowless views, popups, developer
// tools), the load sequence over later message-loop passes, the render process behind each browser,
// windowless paints and closing.
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>

#include "cef_client.h"
#include "cef_command_line.h"
#include "file_reader.h"
#include "paint.h"
#include "renderer_host.h"
#include "request_impl.h"
#include "runtime.h"
#include "single_frame.h"
#include "standin/cef_message_wire.h"
#include "standin/cef_runtime_testing.h"

namespace cef_impl {

namespace {

constexpr const char* kDevToolsUrl = "devtools://devtools/inspector.html";
// A render process answers a page it is sent at once; one that has said nothing this long after it
// was sent its first page never will (it is not the helper, or it hangs at start).
std::atomic<int64_t> gFirstAnswerMs{10000};

// "10 s", or "250 ms" for a time that is not whole seconds.
std::string Duration(int64_t ms) {
  return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}
constexpr const char* kDevToolsPage = "<html><head><title>DevTools</title></head><body></body></html>";

// Converts in two calls: the first has no output buffer and returns the number of units needed,
// the second fills the string. The length is passed explicitly, so no terminator is counted. Empty
// input makes the first call return 0, and the result is then an empty string.
std::u16string Widen(const std::string& s) {
  int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::u16string w(static_cast<size_t>(std::max(n, 0)), u'\0');
  if (n > 0) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

void RegisterWindowClasses() {
  // The initialiser of a function-local static runs once per process, even with several threads,
  // so CreateWindows can call this for each windowed browser without registering a class twice.
  // The three names are the classes of the nested windows it makes.
  static bool done = [] {
    for (const char16_t* name :
         {u"CefBrowserWindow", u"Chrome_WidgetWin_0", u"Chrome_RenderWidgetHostHWND"}) {
      WNDCLASSEXW wc{};
      wc.cbSize = sizeof wc;
      wc.lpfnWndProc = DefWindowProcW;
      wc.lpszClassName = name;
      RegisterClassExW(&wc);
    }
    return true;
  }();
  (void)done;
}

// The system cursor a page's CSS cursor name stands for, with the runtime's cursor type.
struct PageCursor {
  const char* name;
  int id;
  cef_cursor_type_t type;
};
// The first entry is also the answer for a name that is not listed, so the default cursor has to
// stay first.
constexpr PageCursor kPageCursors[] = {
    {"default", 32512, CT_POINTER}, {"crosshair", 32515, CT_CROSS}, {"pointer", 32649, CT_HAND},
    {"text", 32513, CT_IBEAM},      {"wait", 32514, CT_WAIT},       {"help", 32651, CT_HELP},
};
const PageCursor& CursorNamed(const std::string& name) {
  for (const PageCursor& c : kPageCursors)
    if (name == c.name) return c;
  return kPageCursors[0];
}

// The device scale a windowed browser paints at: the forced one, else 1.
double ForcedDeviceScale() {
  CefRefPtr<CefCommandLine> line = CefCommandLine::GetGlobalCommandLine();
  if (!line || !line->HasSwitch("force-device-scale-factor")) return 1.0;
  // atof gives 0 for text that is no number, and the range test below turns that into 1.0. A value
  // of 1.5 is kept as it is, 16 is the largest accepted, and 17 gives 1.0 rather than 16.
  const double scale = std::atof(line->GetSwitchValue("force-device-scale-factor").ToString().c_str());
  return scale > 0 && scale <= 16 ? scale : 1.0;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One pass from left to right, and decoded characters are not looked at again: "%2541" becomes
// "%41", not "A". A percent sign without two hex digits after it is copied as it stands, so "100%"
// and "%zz" come out unchanged.
std::string PercentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && HexValue(s[i + 1]) >= 0 && HexValue(s[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(s[i + 1]) * 16 + HexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Reads what a URL names: data: URLs, the developer-tools page, about:blank. A file: URL of this machine
// gives the path to read instead (in |file|), which the file thread reads.
cef_errorcode_t FetchUrl(const std::string& url, std::string& text, std::string& file) {
  if (url == "about:blank") {
    text.clear();
    return ERR_NONE;
  }
  if (url.rfind("devtools://", 0) == 0) {
    text = kDevToolsPage;
    return ERR_NONE;
  }
  if (url.rfind("data:", 0) == 0) {
    // What stands before the first comma is not interpreted, and the rest is percent-decoded:
    // "data:text/html,%3Cp%3E" gives "<p>". Later commas belong to the content.
    size_t comma = url.find(',');
    if (comma == std::string::npos) return ERR_INVALID_URL;
    text = PercentDecode(url.substr(comma + 1));
    return ERR_NONE;
  }
  if (url.rfind("file://", 0) != 0)
    return url.find(':') == std::string::npos ? ERR_INVALID_URL : ERR_UNKNOWN_URL_SCHEME;
  std::string rest = url.substr(7);
  size_t slash = rest.find('/');
  std::string host = slash == std::string::npos ? rest : rest.substr(0, slash);
  if (!host.empty() && host != "localhost") return ERR_FILE_NOT_FOUND;
  std::string path = slash == std::string::npos ? "/" : rest.substr(slash);
  // The query and fragment are cut before decoding, so that a question mark or hash written as %3F
  // or %23 stays part of the file name. Decoding first would end the path there.
  path = path.substr(0, path.find_first_of("?#"));
  path = PercentDecode(path);
  // A path that ends in a slash names a directory, for which there is no listing.
  if (path.empty() || path.back() == '/') return ERR_FILE_NOT_FOUND;
  file = path;
  return ERR_NONE;
}

// Codes without a case of their own read as net::ERR_FAILED. The text reaches OnLoadError, the
// runtime's log and the reply to a page whose script did not load.
const char* ErrorText(cef_errorcode_t e) {
  switch (e) {
    case ERR_FILE_NOT_FOUND:
      return "net::ERR_FILE_NOT_FOUND";
    case ERR_ABORTED:
      return "net::ERR_ABORTED";
    case ERR_INVALID_URL:
      return "net::ERR_INVALID_URL";
    case ERR_ACCESS_DENIED:
      return "net::ERR_ACCESS_DENIED";
    case ERR_UNKNOWN_URL_SCHEME:
      return "net::ERR_UNKNOWN_URL_SCHEME";
    default:
      return "net::ERR_FAILED";
  }
}

// One decision of OnBeforeResourceLoad: taken by the handler's answer or by the callback, whichever is
// first; a second answer is ignored.
class ResourceDecision : public CefRequestCallback {
 public:
  explicit ResourceDecision(std::function<void(bool)> done) : done_(std::move(done)) {}
  void Continue(bool allow) override { Decide(allow); }
  void Cancel() override { Decide(false); }
  void Decide(bool allow) {
    // The exchange lets exactly one caller through, even when the handler's answer and the
    // callback come from two threads at the same moment.
    if (decided_.exchange(true)) return;
    // Moved out of the object, so that a client which keeps the callback after the decision does
    // not keep the browser and request captured in it.
    auto done = std::move(done_);
    // The client may answer on another thread, but the continuation works on UI-thread state. On
    // the UI thread it runs at once, possibly while OnBeforeResourceLoad has not yet returned;
    // from elsewhere it is posted.
    if (OnUiThread()) {
      done(allow);
    } else {
      PostUiTask([done, allow] { done(allow); });
    }
  }

 private:
  std::atomic<bool> decided_{false};
  std::function<void(bool)> done_;
  IMPLEMENT_REFCOUNTING(ResourceDecision);
};

class BrowserImpl;

// Guards both Registry and Hosts. It is not recursive, so code that holds it must not call
// anything that takes it again, such as FindBrowser or OpenBrowserCount.
std::mutex& RegistryLock() {
  static std::mutex lock;
  return lock;
}
// The map's reference keeps a browser alive until FinishClose or the shutdown removes it, whatever
// the client holds. The map is allocated and not freed, so no static destructor runs on it at
// exit.
std::map<int, CefRefPtr<BrowserImpl>>& Registry() {
  static auto* r = new std::map<int, CefRefPtr<BrowserImpl>>();
  return *r;
}
// Weak references, so that being listed does not prolong a host's life. The list also reaches
// hosts whose browser has already left Registry, which the shutdown still has to end.
std::vector<std::weak_ptr<RendererHost>>& Hosts() {
  static auto* h = new std::vector<std::weak_ptr<RendererHost>>();
  return *h;
}
// Starts at 1 because 0 has a meaning of its own: a browser whose devtools_of_ is 0 is not a
// developer-tools window.
std::atomic<int> g_next_browser_id{1};
// Numbers the main-frame loads asked for, across browsers, so that a later load is known to be later.
std::atomic<int64_t> g_last_load_asked{0};

// Guards the two hooks below. Their users copy the hook under the lock and call the copy after
// releasing it, so a hook may itself set or clear hooks.
std::mutex& HookLock() {
  static std::mutex lock;
  return lock;
}
cef_standin::FileDialogHook& DialogHook() {
  static cef_standin::FileDialogHook hook;
  return hook;
}
cef_standin::ContextMenuHook& MenuHook() {
  static cef_standin::ContextMenuHook hook;
  return hook;
}

// One frame of a browser. Its URL is the browser's own record of what it loaded into the frame, never
// what the render process says the frame shows.
class FrameImpl : public SingleFrame {
 public:
  FrameImpl(BrowserImpl* browser, int browser_id, int index, int parent, std::string name, int depth)
      : index_(index),
        parent_(parent),
        name_(std::move(name)),
        depth_(depth),
        id_(FrameIdOf(browser_id, index)),
        browser_(browser) {}
  bool IsValid() override;
  void LoadURL(const CefString& url) override;
  void LoadString(const CefString& string_val, const CefString& url) override;
  void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) override;
  int64_t GetIdentifier() override { return id_; }
  CefString GetURL() override { return Url(); }
  CefRefPtr<CefBrowser> GetBrowser() override;
  // Script contexts live in the render process; a frame of the browser process has none to give.
  CefRefPtr<CefV8Context> GetV8Context() override { return nullptr; }
  // AttachSubframe accepts indexes above last_frame_index_, which starts at 1, so no subframe can
  // take the main frame's index.
  bool IsMain() override { return index_ == 1; }
  CefString GetName() override { return name_; }
  CefRefPtr<CefFrame> GetParent() override;

  // Called when the frame is dropped or its browser closes. A client may still hold the frame:
  // IsValid is then false, and loads and scripts asked of it do nothing.
  void Detach() {
    std::lock_guard<std::mutex> l(mu_);
    browser_ = nullptr;
  }
  std::string Url() {
    std::lock_guard<std::mutex> l(mu_);
    return url_;
  }
  void SetUrl(const std::string& url) {
    std::lock_guard<std::mutex> l(mu_);
    url_ = url;
  }

  const int index_;
  const int parent_;
  const std::string name_;
  const int depth_;
  const int64_t id_;
  // UI thread: the frame's load in progress (or last committed) and the URL the browser sent for it.
  int load_id = 0;
  // Set when the commit of a load has been handled, so that a second commit message for the same
  // load is ignored. A subframe compares it with its own load_id, the main frame with the
  // browser's load_id_.
  int committed_load = 0;
  // Set when the document is sent and copied to url_ at the commit, so that until then GetURL
  // answers with the page still shown.
  std::string loading_url;

 private:
  CefRefPtr<BrowserImpl> Browser();
  std::mutex mu_;
  // A plain pointer: the browser holds references to its frames, and a reference back would keep
  // both alive for good. Detach clears it, and Browser() reads it under mu_.
  BrowserImpl* browser_;
  std::string url_;
  IMPLEMENT_REFCOUNTING(FrameImpl);
};

// A browser is constructed first and started by Create. A main-frame load passes through
// StartNavigation, ResolveResource and SendDocument, and then through OnFrame when the render
// process reports the commit and the end. Its steps run in separate UI-thread turns, and each
// compares its number with load_id_: raising that number is how a load is abandoned. Posted tasks
// hold a reference to the browser, so they can outlive its closing and must test closed_.
class BrowserImpl : public SingleFrameBrowser, public CefBrowserHost {
 public:
  BrowserImpl(const CefWindowInfo& info, CefRefPtr<CefClient> client, const CefBrowserSettings& settings,
              bool is_popup, int devtools_of)
      : id_(g_next_browser_id++),
        info_(info),
        client_(client),
        settings_(settings),
        windowless_(info.windowless_rendering_enabled != 0),
        is_popup_(is_popup),
        devtools_of_(devtools_of),
        frame_(new FrameImpl(this, id_, 1, 0, std::string(), 0)),
        frame_rate_(settings.windowless_frame_rate > 0 ? settings.windowless_frame_rate : 30) {}

  // UI thread: everything CreateBrowserSync does before it returns.
  void Create(const std::string& url) {
    // The windows come first, so that GetWindowHandle has an answer by the time OnAfterCreated
    // runs.
    if (!windowless_) CreateWindows();
    {
      std::lock_guard<std::mutex> l(RegistryLock());
      Registry()[id_] = this;
    }
    if (windowless_) {
      // Both answers are dropped here, since Paint asks again for each frame. The client is merely
      // asked for its view before it hears OnAfterCreated.
      if (auto rh = RenderHandler("GetViewRect")) {
        CefRect rect;
        rh->GetViewRect(this, rect);
        CefScreenInfo info;
        rh->GetScreenInfo(this, info);
      }
    }
    // Before OnAfterCreated, so that a client which sends a process message from that callback has
    // a render process to send it to.
    EnsureRenderer();
    if (auto lsh = LifeSpan("OnAfterCreated")) lsh->OnAfterCreated(this);
    if (url.empty()) return;
    CefRefPtr<BrowserImpl> self = this;
    // The number is taken now although the load starts in a later turn, so that PendingLoad
    // reports the load in between. Posting it lets CreateBrowserSync return before OnBeforeBrowse
    // is called.
    const int64_t asked = AskLoad();
    PostUiTask([self, url, asked] { self->StartNavigation(url, TT_EXPLICIT, nullptr, asked); });
  }

  // --- CefBrowser
  CefRefPtr<CefBrowserHost> GetHost() override { return this; }
  bool IsLoading() override { return loading_; }
  void Reload() override { ReloadIgnoreCache(); }
  void ReloadIgnoreCache() override {
    CefRefPtr<BrowserImpl> self = this;
    const int64_t asked = AskLoad();
    PostUiTask([self, asked] {
      std::string url = self->Url();
      // With nothing to reload, the number taken above still has to be settled, or the browser
      // would count as having a load pending.
      if (url.empty()) return self->SettleLoad(asked);
      self->StartNavigation(url, TT_RELOAD, nullptr, asked);
    });
  }
  void StopLoad() override {
    CefRefPtr<BrowserImpl> self = this;
    PostUiTask([self] {
      if (!self->loading_) return;
      // Raising the number makes the steps of the stopped load that are still to come, such as a
      // file read or the commit, fail their comparison. The client hears that loading ended, but
      // gets no OnLoadError.
      ++self->load_id_;
      self->FinishLoading();
    });
  }
  int GetIdentifier() override { return id_; }
  bool IsPopup() override { return is_popup_; }
  bool HasDocument() override { return has_document_; }
  CefRefPtr<CefFrame> GetMainFrame() override { return frame_.get(); }
  std::vector<CefRefPtr<CefFrame>> Frames() override {
    // The main frame comes first, then the subframes in the order of their indexes, which is the
    // order they were attached in.
    std::vector<CefRefPtr<CefFrame>> all = {frame_.get()};
    std::lock_guard<std::mutex> l(frames_mu_);
    for (auto& f : subframes_) all.push_back(f.second.get());
    return all;
  }
  int64_t MainFrameId() const override { return MainFrameIdOf(id_); }
  bool SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) override {
    if (target_process != PID_RENDERER || !message || !message->IsValid()) return false;
    auto r = Renderer();
    if (!r) return false;
    // The cost is measured after a failed send, so an ordinary message does not pay for it. A send
    // that failed for another reason, such as an ended process, fits the limits and is not logged
    // here.
    if (r->Send(kFrameProcessMessage, message)) return true;
    // A message over the wire budget is dropped; the runtime's log says so, so the loss is not silent.
    const cef_standin::ProcessMessageCost cost = cef_standin::MeasureProcessMessage(message);
    if (!cost.Fits()) {
      std::fprintf(stderr,
                   "[cef] process message '%s' not sent: %llu values and %llu bytes, over the limit of %u "
                   "values and %llu bytes\n",
                   message->GetName().ToString().substr(0, 200).c_str(),
                   static_cast<unsigned long long>(cost.values), static_cast<unsigned long long>(cost.bytes),
                   cef_standin::kMaxWireValues, static_cast<unsigned long long>(cef_standin::kMaxWireBytes));
    }
    return false;
  }

  // --- CefBrowserHost
  CefRefPtr<CefBrowser> GetBrowser() override { return this; }
  void CloseBrowser(bool force_close) override {
    CefRefPtr<BrowserImpl> self = this;
    PostUiTask([self, force_close] { self->BeginClose(force_close); });
  }
  bool TryCloseBrowser() override {
    // Answers true once the browser has closed. Until then each call asks for an unforced close
    // and answers false, so the caller is expected to try again.
    if (closed_) return true;
    CloseBrowser(false);
    return false;
  }
  void SetFocus(bool focus) override { SendFocusEvent(focus); }
  void SetWindowVisibility(bool visible) override {
    if (window_ && IsWindow(window_)) ShowWindow(window_, visible ? SW_SHOW : SW_HIDE);
  }
  // A windowless browser has no window of its own and answers with the parent window given at
  // creation, which may be null.
  CefWindowHandle GetWindowHandle() override { return windowless_ ? info_.parent_window : window_; }
  CefWindowHandle GetOpenerWindowHandle() override { return opener_window_; }
  bool HasView() override { return false; }
  CefRefPtr<CefClient> GetClient() override { return client_; }
  CefRefPtr<CefRequestContext> GetRequestContext() override { return CefRequestContext::GetGlobalContext(); }
  double GetZoomLevel() override { return zoom_; }
  void SetZoomLevel(double zoomLevel) override { zoom_ = zoomLevel; }
  void RunFileDialog(FileDialogMode mode, const CefString& title, const CefString& default_file_path,
                     const std::vector<CefString>& accept_filters, int selected_accept_filter,
                     CefRefPtr<CefRunFileDialogCallback> callback) override {
    // The strings are copied into the request because the dialog runs in a later turn, when the
    // caller's references may be gone.
    cef_standin::FileDialogRequest request;
    request.mode = mode;
    request.title = title.ToString();
    request.default_file_path = default_file_path.ToString();
    for (auto& f : accept_filters) request.accept_filters.push_back(f.ToString());
    request.selected_accept_filter = selected_accept_filter;
    PostUiTask([request, callback] {
      cef_standin::FileDialogHook hook;
      {
        std::lock_guard<std::mutex> l(HookLock());
        hook = DialogHook();
      }
      std::vector<CefString> paths;
      // Without a hook no dialog is shown, and the callback gets an empty list of paths, as when
      // the user dismisses it.
      if (hook) {
        for (auto& p : hook(request)) paths.emplace_back(p);
      }
      if (callback) callback->OnFileDialogDismissed(request.selected_accept_filter, paths);
    });
  }
  void StartDownload(const CefString&) override {}
  void Print() override {}
  void ShowDevTools(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                    const CefBrowserSettings& settings, const CefPoint& inspect_element_at) override {
    RequireUiThread("ShowDevTools");
    // Tools that are already open are left alone. Tools still on their way to closing are
    // replaced, which is why FinishClose checks whether the owner still points at the browser that
    // is closing.
    if (closed_ || (devtools_ && !devtools_->closing_)) return;
    devtools_ = new BrowserImpl(windowInfo, client ? client : client_, settings, false, id_);
    // Set before Create, because OnAfterCreated runs inside it and may ask for the opener's
    // window.
    devtools_->opener_window_ = GetWindowHandle();
    devtools_->Create(kDevToolsUrl);
  }
  void CloseDevTools() override {
    if (devtools_) devtools_->CloseBrowser(true);
  }
  bool HasDevTools() override { return devtools_ && !devtools_->closed_; }
  void SetMouseCursorChangeDisabled(bool disabled) override { cursor_change_disabled_ = disabled; }
  bool IsMouseCursorChangeDisabled() override { return cursor_change_disabled_; }
  bool IsWindowRenderingDisabled() override { return windowless_; }
  void WasResized() override { SchedulePaint(); }
  void WasHidden(bool hidden) override {
    CefRefPtr<BrowserImpl> self = this;
    PostUiTask([self, hidden] {
      self->hidden_ = hidden;
      // Paint does nothing while the browser is hidden, so becoming visible needs a paint of its
      // own to catch up.
      if (!hidden) self->SchedulePaint();
    });
  }
  void NotifyScreenInfoChanged() override { SchedulePaint(); }
  // The popup repaints at once, so that a view drawing it in with its frame finds its pixels.
  void Invalidate(PaintElementType type) override {
    if (type == PET_VIEW) SchedulePaint();
    if (type == PET_POPUP) PaintPopup();
  }
  void SendKeyEvent(const CefKeyEvent& event) override {
    CefRefPtr<BrowserImpl> self = this;
    PostUiTask([self, event] {
      // A true answer from OnPreKeyEvent consumes the key. Otherwise OnKeyEvent gets it, and the
      // key goes no further than the client's handler.
      auto kh = self->Keyboard("OnPreKeyEvent");
      bool shortcut = false;
      if (kh && kh->OnPreKeyEvent(self.get(), event, nullptr, &shortcut)) return;
      if (kh) kh->OnKeyEvent(self.get(), event, nullptr);
    });
  }
  void SendMouseClickEvent(const CefMouseEvent& event, MouseButtonType type, bool mouseUp,
                           int clickCount) override {
    SendMouse(mouseUp ? kMouseUp : kMouseDown, event, type, clickCount, 0, 0);
    // The context menu belongs to the release of the right button. It is posted, so the page's
    // render process has been sent the release before the menu opens.
    if (type != MBT_RIGHT || !mouseUp) return;
    CefRefPtr<BrowserImpl> self = this;
    PostUiTask([self, event] { self->RunContextMenuAt(event.x, event.y); });
  }
  void SendMouseMoveEvent(const CefMouseEvent& event, bool mouseLeave) override {
    if (!mouseLeave) SendMouse(kMouseMove, event, MBT_LEFT, 0, 0, 0);
  }
  void SendMouseWheelEvent(const CefMouseEvent& event, int deltaX, int deltaY) override {
    SendMouse(kMouseWheel, event, MBT_LEFT, 0, deltaX, deltaY);
  }
  // Mouse input goes to the page's render process as it is; the renderer checks every field.
  void SendMouse(MouseAction action, const CefMouseEvent& event, MouseButtonType button, int clickCount,
                 int deltaX, int deltaY) {
    auto m = CefProcessMessage::Create("mouse");
    // The positions are the layout of the message, so a new field belongs at the end. Without a
    // render process the input is dropped.
    auto a = m->GetArgumentList();
    a->SetInt(0, action);
    a->SetInt(1, event.x);
    a->SetInt(2, event.y);
    a->SetInt(3, button);
    a->SetInt(4, static_cast<int>(event.modifiers));
    a->SetInt(5, clickCount);
    a->SetInt(6, deltaX);
    a->SetInt(7, deltaY);
    if (auto r = Renderer()) r->Send(kFrameMouse, m);
  }
  void SendFocusEvent(bool setFocus) override {
    auto m = CefProcessMessage::Create("focus");
    m->GetArgumentList()->SetBool(0, setFocus);
    if (auto r = Renderer()) r->Send(kFrameFocus, m);
  }
  void SendCaptureLostEvent() override {}
  void NotifyMoveOrResizeStarted() override {}
  int GetWindowlessFrameRate() override { return frame_rate_; }
  void SetWindowlessFrameRate(int frame_rate) override { frame_rate_ = std::clamp(frame_rate, 1, 60); }
  void SetCopyFrameRate(int frame_rate) override { copy_frame_rate_ = std::max(frame_rate, 0); }
  int GetCopyFrameRate() override { return copy_frame_rate_; }
  void DragSourceEndedAt(int, int, DragOperationsMask) override {}
  void DragSourceSystemDragEnded() override {}

  // --- for the frame and the runtime
  std::string Url() { return frame_->Url(); }
  // Has finished loading a page of its own (its paint is known) and is not loading another.
  bool ShowsLoadedPage() const { return !is_popup_ && !closed_ && has_spec_ && !loading_; }
  bool Closed() const { return closed_; }
  // A main-frame load is asked for: its number, which its end (or its refusal) settles.
  int64_t AskLoad() {
    // The increment is atomic and its result is used directly, so two threads asking at once get
    // different numbers.
    const int64_t asked = ++g_last_load_asked;
    load_asked_ = asked;
    return asked;
  }
  void SettleLoad(int64_t load) {
    // Raises load_settled_ and does not lower it: settling 5 when 7 is settled leaves 7. A failed
    // exchange reloads |settled| with the current value, and the loop then tests again whether
    // there is anything to raise.
    int64_t settled = load_settled_;
    while (settled < load && !load_settled_.compare_exchange_weak(settled, load)) {
    }
  }
  // The loads asked for and settled, while one has neither ended nor failed; false when none has.
  bool PendingLoad(cef_standin::PendingLoad& load) const {
    // Fills |load| whatever it answers. With 8 asked for and 5 settled, load 8 is pending; once 8
    // is settled the two are equal and the answer is false.
    load.browser_id = id_;
    load.settled = load_settled_;
    load.load = load_asked_;
    return !closing_ && !closed_ && load.load > load.settled;
  }
  // |asked| is the load's number when it was asked for before this turn; 0 asks for it now.
  void StartNavigation(const std::string& url, cef_transition_type_t transition, const std::string* document,
                       int64_t asked = 0) {
    if (asked == 0) asked = AskLoad();
    // The number may stay unsettled here, because PendingLoad answers false for a closed browser.
    if (closed_) return;
    // Taken before the client is asked anything, so that a navigation started later gets a higher
    // number and the steps of this one then stop.
    int id = ++load_id_;
    // Copied, because the caller's string need not outlive this turn: LoadString passes the
    // address of one inside its own task.
    std::shared_ptr<std::string> doc = document ? std::make_shared<std::string>(*document) : nullptr;
    if (auto rh = Request("OnBeforeBrowse")) {
      auto request = MakeRequest(url, RT_MAIN_FRAME, transition);
      // The client can refuse this request but not change it. The request it may change is a
      // second one, made below for OnBeforeResourceLoad.
      SetRequestReadOnly(request, true);
      if (rh->OnBeforeBrowse(this, frame_.get(), request, false)) return SettleLoad(asked);
    }
    loading_ = true;
    loading_load_ = asked;
    if (auto lh = Load("OnLoadingStateChange")) lh->OnLoadingStateChange(this, true, false, false);
    CefRefPtr<BrowserImpl> self = this;
    // Posted, so that a client which starts another load from OnLoadingStateChange supersedes this
    // one before anything is read.
    PostUiTask([self, id, url, transition, doc] {
      if (self->closed_ || id != self->load_id_) return;
      // A document given by LoadString is sent as it is, without OnBeforeResourceLoad or any
      // reading of its URL.
      if (doc) return self->SendDocument(id, url, *doc, transition);
      auto request = MakeRequest(url, RT_MAIN_FRAME, transition);
      self->ResolveResource(
          self->frame_, request,
          [self, id, transition](cef_errorcode_t err, const std::string& final_url, const std::string& text) {
            // Tested again, since the client's decision or the file may have taken many turns, in
            // which the browser could have closed or moved on to another page.
            if (self->closed_ || id != self->load_id_) return;
            if (err != ERR_NONE) return self->FailLoad(err, final_url);
            self->SendDocument(id, final_url, text, transition);
          });
    });
  }
  void ExecuteJavaScript(const std::string& code, const std::string& url, int line, int frame_index) {
    auto m = CefProcessMessage::Create("js");
    auto a = m->GetArgumentList();
    a->SetString(0, code);
    a->SetString(1, url);
    a->SetInt(2, line);
    a->SetInt(3, frame_index);
    if (auto r = Renderer()) r->Send(kFrameExecuteJavaScript, m);
  }
  void DropRenderer() {
    std::shared_ptr<RendererHost> r;
    {
      std::lock_guard<std::mutex> l(mu_);
      // Taken out under the lock and killed outside it, so that callers of Renderer() find none
      // and do not wait for the kill.
      r = std::move(renderer_);
    }
    if (r) r->Kill();
  }
  pid_t RendererPid() {
    auto r = Renderer();
    return r && r->alive() ? r->pid() : 0;
  }
  std::vector<std::string> RendererArgv() {
    auto r = Renderer();
    return r ? r->argv() : std::vector<std::string>();
  }
  bool SendToRenderer(uint8_t kind, CefRefPtr<CefListValue> args) {
    auto r = Renderer();
    return r && r->Send(kind, RuntimeMessage(args));
  }

 private:
  template <class H>
  CefRefPtr<H> Get(CefRefPtr<H> (CefClient::*getter)(), const char* what) {
    // The result is null without a client or without a handler, so each call site tests it. The
    // getter is asked for every callback and its answer is not stored, so a client may change its
    // handlers. |what| names the callback in the thread check.
    if (!client_) return nullptr;
    RequireUiThread(what);
    return (client_.get()->*getter)();
  }
  CefRefPtr<CefLifeSpanHandler> LifeSpan(const char* w) { return Get(&CefClient::GetLifeSpanHandler, w); }
  CefRefPtr<CefLoadHandler> Load(const char* w) { return Get(&CefClient::GetLoadHandler, w); }
  CefRefPtr<CefRequestHandler> Request(const char* w) { return Get(&CefClient::GetRequestHandler, w); }
  CefRefPtr<CefDisplayHandler> Display(const char* w) { return Get(&CefClient::GetDisplayHandler, w); }
  CefRefPtr<CefRenderHandler> RenderHandler(const char* w) { return Get(&CefClient::GetRenderHandler, w); }
  CefRefPtr<CefKeyboardHandler> Keyboard(const char* w) { return Get(&CefClient::GetKeyboardHandler, w); }
  CefRefPtr<CefContextMenuHandler> Menu(const char* w) { return Get(&CefClient::GetContextMenuHandler, w); }

  std::shared_ptr<RendererHost> Renderer() {
    // Returns a reference of the caller's own, so the host stays valid after the lock is released
    // even if the browser lets it go meanwhile.
    std::lock_guard<std::mutex> l(mu_);
    return renderer_;
  }

  void CreateWindows() {
    RegisterWindowClasses();
    // For a child window CreateWindowExW reads its menu argument as the child's identifier, so it
    // is passed for that case and is null for others.
    bool child = (info_.style & WS_CHILD) != 0;
    DWORD style = info_.style ? info_.style : (WS_CHILD | WS_VISIBLE);
    std::u16string name = Widen(info_.window_name.ToString());
    window_ = CreateWindowExW(info_.ex_style, u"CefBrowserWindow", name.c_str(), style, info_.x, info_.y,
                              info_.width, info_.height, info_.parent_window, child ? info_.menu : nullptr,
                              nullptr, nullptr);
    // Without the outer window there is no widget either, and PaintShared then finds no target and
    // paints nothing.
    if (!window_) return;
    RECT rc{};
    GetClientRect(window_, &rc);
    // The three windows are nested, each filling the client area of the one around it. A client
    // rectangle starts at 0,0, so right and bottom are the width and height.
    HWND widget = CreateWindowExW(0, u"Chrome_WidgetWin_0", u"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0,
                                  0, rc.right, rc.bottom, window_, nullptr, nullptr, nullptr);
    widget_ = widget;
    if (widget) {
      CreateWindowExW(0, u"Chrome_RenderWidgetHostHWND", u"", WS_CHILD | WS_VISIBLE, 0, 0, rc.right,
                      rc.bottom, widget, nullptr, nullptr, nullptr);
    }
  }

  std::shared_ptr<RendererHost> EnsureRenderer() {
    // Returns the running process if there is one, so callers use this both at creation and before
    // each document. After a crash the next load starts a new process here.
    if (auto r = Renderer(); r && r->alive()) return r;
    CefRefPtr<BrowserImpl> self = this;
    RendererHost::Events events;
    // One record for each process, shared with its frame callback: a late message from an old
    // process then marks its own record and not that of the new one.
    auto answer = std::make_shared<RendererAnswer>();
    events.on_frame = [self, answer](const Frame& f) {
      answer->heard = true;
      self->OnFrame(f);
    };
    auto host = RendererHost::Launch(id_, events);
    if (!host) return nullptr;
    renderer_answer_ = answer;
    // The end handler is stored in the host it refers to. A strong reference would be a cycle that
    // keeps the host alive.
    std::weak_ptr<RendererHost> weak = host;
    // Set before Begin, so that a process which ends at once does not end unreported.
    host->SetEndHandler(
        [self, weak](cef_termination_status_t status) { self->OnRendererEnded(weak, status); });
    host->Begin();
    {
      std::lock_guard<std::mutex> l(mu_);
      renderer_ = host;
    }
    {
      std::lock_guard<std::mutex> l(RegistryLock());
      Hosts().push_back(host);
    }
    // Sent before this returns, so a new process learns whether it serves a popup, and what file
    // pages may read, ahead of the first page from SendDocument.
    auto m = CefProcessMessage::Create("created");
    m->GetArgumentList()->SetBool(0, is_popup_);
    m->GetArgumentList()->SetBool(1, settings_.file_access_from_file_urls == STATE_ENABLED);
    host->Send(kFrameBrowserCreated, m);
    return host;
  }

  void OnRendererEnded(const std::weak_ptr<RendererHost>& which, cef_termination_status_t status) {
    {
      std::lock_guard<std::mutex> l(mu_);
      // The end of a process this browser has already let go or replaced concerns nobody here.
      if (renderer_ != which.lock()) return;
      renderer_.reset();
    }
    // When the browser is closing, the end of its process is expected and is not reported to the
    // client.
    if (closing_ || closed_) return;
    // The frames inside the page went with the process. The main frame stays, with its URL, so
    // Reload can load the page again.
    DropSubframes(1);
    if (loading_) {
      // Drops the steps of the interrupted load still to come. The client is told of the end of
      // the process last, when the browser no longer counts as loading.
      ++load_id_;
      FinishLoading();
    }
    if (auto rh = Request("OnRenderProcessTerminated")) rh->OnRenderProcessTerminated(this, status);
  }

  // Runs OnBeforeResourceLoad for |request| and reads what its (possibly changed) URL names.
  void ResolveResource(CefRefPtr<CefFrame> frame, CefRefPtr<CefRequest> request,
                       std::function<void(cef_errorcode_t, const std::string&, const std::string&)> done) {
    CefRefPtr<BrowserImpl> self = this;
    CefRefPtr<ResourceDecision> decision = new ResourceDecision([self, request, done](bool allow) {
      // Read after the decision, because the client may have changed the URL in
      // OnBeforeResourceLoad or at any time before it answered.
      std::string url = request->GetURL().ToString();
      if (!allow || self->closed_) return done(ERR_ABORTED, url, std::string());
      std::string text, file;
      cef_errorcode_t err = FetchUrl(url, text, file);
      // An error, or content that needed no file, is passed on in this same turn; a file's content
      // comes in a later one. |done| must cope with both.
      if (err != ERR_NONE || file.empty()) return done(err, url, text);
      bool reading = ReadPageFileAsync(file, [self, url, done](PageFile read) {
        if (!read.refusal.empty()) self->ReportRefusedFile(url, read.refusal);
        done(read.error, url, read.text);
      });
      // No read is under way, so the callback above will not run and the caller is answered here.
      if (!reading) done(ERR_ABORTED, url, std::string());
    });
    auto rh = Request("OnBeforeResourceLoad");
    cef_return_value_t rv =
        rh ? rh->OnBeforeResourceLoad(this, frame.get(), request, decision.get()) : RV_CONTINUE;
    // Any other return value leaves the decision to the callback, and the load waits until the
    // client uses it. If the client used it inside the handler, these calls come second and change
    // nothing.
    if (rv == RV_CONTINUE) decision->Decide(true);
    if (rv == RV_CANCEL) decision->Decide(false);
  }

  // A page file refused for what it is says so in the page's console and the runtime's log.
  void ReportRefusedFile(const std::string& url, const std::string& why) {
    const std::string line = "Not allowed to load " + url.substr(0, 2000) + ": " + why;
    std::fprintf(stderr, "[cef] %s\n", line.c_str());
    // Level 3 is ERROR in the table of OnConsole. The URL is cut to 2000 bytes in both places to
    // keep a long data: URL out of the log.
    if (!closed_) OnConsole(3, line, url.substr(0, 2000), 0, MonotonicMs());
  }

  void SendDocument(int id, const std::string& url, const std::string& text,
                    cef_transition_type_t transition) {
    transition_ = transition;
    // Recorded before sending, because the commit takes the URL from here.
    frame_->loading_url = url;
    auto r = EnsureRenderer();
    if (r) {
      r->SetPage(url);
      WatchFirstAnswer(r, url);
    }
    auto m = CefProcessMessage::Create("load");
    auto a = m->GetArgumentList();
    a->SetInt(0, id);
    a->SetString(1, url);
    a->SetString(2, text);
    // The index of the frame that gets the document: 1 is the main frame.
    a->SetInt(3, 1);
    if (r && r->Send(kFrameLoad, m)) return;
    // A render process that ended just now reports its end itself, and that ends this load.
    if (r && !r->alive()) return;
    // Reached when no process could be launched, or when a live one was not sent the message.
    FailLoad(ERR_FAILED, url);
  }

  // The runtime's log says once when a render process never answers the first page it was sent.
  void WatchFirstAnswer(const std::shared_ptr<RendererHost>& host, const std::string& url) {
    std::shared_ptr<RendererAnswer> answer = renderer_answer_;
    // One watch for each process is enough: anything it sends sets |heard|, whichever page it was
    // about.
    if (!answer || answer->heard || answer->watched) return;
    answer->watched = true;
    // Weak, so that the wait does not hold on to the host of a process that has ended.
    std::weak_ptr<RendererHost> weak = host;
    CefRefPtr<BrowserImpl> self = this;
    const int64_t wait = gFirstAnswerMs.load();
    PostUiTask(
        [self, weak, answer, url, wait] {
          std::shared_ptr<RendererHost> r = weak.lock();
          if (answer->heard || !r || !r->alive() || self->closing_ || self->closed_) return;
          std::fprintf(stderr, "[cef] render process %d has said nothing within %s of being sent the page %s\n",
                       static_cast<int>(r->pid()), Duration(wait).c_str(), url.substr(0, 2000).c_str());
        },
        wait);
  }

  void FailLoad(cef_errorcode_t err, const std::string& url) {
    // The runtime's own log says why a page is missing, and whether it was a popup's; a load given up for
    // another is no fault.
    if (err != ERR_ABORTED)
      std::fprintf(stderr, "[cef] the %s %s did not load: %s\n", is_popup_ ? "popup" : "page",
                   url.substr(0, 2000).c_str(), ErrorText(err));
    // The client hears of the error before the end of loading, just as a successful load calls
    // OnLoadEnd first.
    if (auto lh = Load("OnLoadError")) lh->OnLoadError(this, frame_.get(), err, ErrorText(err), url);
    FinishLoading();
  }

  void FinishLoading() {
    loading_ = false;
    // Settled before the client is told, so that a client which looks at the pending loads from
    // the callback finds this one done.
    SettleLoad(loading_load_);
    if (auto lh = Load("OnLoadingStateChange")) lh->OnLoadingStateChange(this, false, false, false);
  }

  void OnFrame(const Frame& f) {
    // Messages can still arrive after the browser has closed; the client has had OnBeforeClose by
    // then and must hear nothing more.
    if (closed_) return;
    auto a = f.message->GetArgumentList();
    switch (f.kind) {
      case kFrameProcessMessage:
        if (client_) {
          RequireUiThread("OnProcessMessageReceived");
          client_->OnProcessMessageReceived(this, frame_.get(), PID_RENDERER, f.message);
        }
        break;
      case kFrameConsole:
        // The time is an optional fifth argument; without it the entry gets the time of arrival.
        OnConsole(a->GetInt(0), a->GetString(1), a->GetString(2), a->GetInt(3),
                  a->GetSize() > 4 ? static_cast<int64_t>(a->GetDouble(4)) : MonotonicMs());
        break;
      // A script the page refers to takes the same path as a page, with the client's
      // OnBeforeResourceLoad. The reply carries the renderer's own request number, because several
      // requests can be waiting and need not finish in order.
      case kFrameResourceRequest: {
        int request_id = a->GetInt(0);
        CefRefPtr<BrowserImpl> self = this;
        auto request = MakeRequest(a->GetString(1), RT_SCRIPT, TT_LINK);
        // A message without a frame index means the main frame, and so does an index that names no
        // known frame.
        CefRefPtr<FrameImpl> frame = FrameAt(a->GetSize() > 2 ? a->GetInt(2) : 1);
        ResolveResource(frame ? frame : frame_, request,
                        [self, request_id](cef_errorcode_t err, const std::string&, const std::string& text) {
                          auto m = CefProcessMessage::Create("resource");
                          auto r = m->GetArgumentList();
                          r->SetInt(0, request_id);
                          r->SetBool(1, err == ERR_NONE);
                          r->SetString(2, text);
                          if (err != ERR_NONE) r->SetString(3, ErrorText(err));
                          if (auto host = self->Renderer()) host->Send(kFrameResourceReply, m);
                        });
        break;
      }
      case kFrameCommitted:
        // Ignores the commit of a superseded load and a repeated commit of the current one.
        // Otherwise an old page could take over the address, or OnLoadStart could come twice.
        if (a->GetInt(0) != load_id_ || frame_->committed_load == load_id_) break;
        frame_->committed_load = load_id_;
        // The document is the one this process sent for the load, whatever URL the renderer names.
        frame_->SetUrl(frame_->loading_url);
        // The frames inside belonged to the previous document. Those of the new one are attached
        // by messages of their own.
        DropSubframes(1);
        has_document_ = true;
        if (auto dh = Display("OnAddressChange")) dh->OnAddressChange(this, frame_.get(), frame_->Url());
        if (auto lh = Load("OnLoadStart")) lh->OnLoadStart(this, frame_.get(), transition_);
        break;
      case kFrameLoadDone:
        if (a->GetInt(0) != load_id_) break;
        // The paint description is replaced here and not at the commit, so paints made during a
        // load still show the previous page.
        PaintSpecFromList(a->GetList(1), spec_);
        has_spec_ = true;
        if (auto lh = Load("OnLoadEnd")) lh->OnLoadEnd(this, frame_.get(), 200);
        FinishLoading();
        SchedulePaint();
        break;
      case kFrameNavigate:
        StartNavigation(a->GetString(0), TT_LINK, nullptr);
        break;
      case kFrameOpenPopup:
        OpenPopup(a->GetString(0), a->GetString(1));
        break;
      case kFrameSubframeMessage:
        // A message from a frame this process does not know is dropped rather than given to the
        // main frame.
        if (auto frame = Subframe(f.frame_index); frame && client_) {
          RequireUiThread("OnProcessMessageReceived");
          client_->OnProcessMessageReceived(this, frame.get(), PID_RENDERER, f.message);
        }
        break;
      case kFrameSubframeAttached:
        AttachSubframe(a->GetInt(0), a->GetInt(1), a->GetString(2), a->GetBool(3));
        break;
      case kFrameSubframeDetached:
        // The main frame lasts as long as the browser, so a request to detach it is ignored.
        if (a->GetInt(0) != 1) DropFrame(a->GetInt(0));
        break;
      case kFrameSubframeNavigate:
        if (auto frame = Subframe(a->GetInt(0))) StartSubframeNavigation(frame, a->GetString(1));
        break;
      case kFrameSubframeCommitted:
        if (auto frame = Subframe(a->GetInt(0));
            frame && frame->load_id == a->GetInt(1) && frame->committed_load != frame->load_id) {
          frame->committed_load = frame->load_id;
          frame->SetUrl(frame->loading_url);
          // The same rule as for the main frame: a new document starts without the frames of the
          // old one.
          DropSubframes(frame->index_);
          if (auto lh = Load("OnLoadStart")) lh->OnLoadStart(this, frame.get(), TT_AUTO_SUBFRAME);
        }
        break;
      case kFrameSubframeLoadDone:
        // There is no FinishLoading here, because the loading state and the pending-load numbers
        // follow the main frame alone.
        if (auto frame = Subframe(a->GetInt(0)); frame && frame->load_id == a->GetInt(1)) {
          if (auto lh = Load("OnLoadEnd")) lh->OnLoadEnd(this, frame.get(), 200);
        }
        break;
      case kFrameCursor:
        ChangeCursor(a->GetString(0));
        break;
      case kFramePopupElement:
        ShowPopupElement(a->GetBool(0), CefRect(a->GetInt(1), a->GetInt(2), a->GetInt(3), a->GetInt(4)),
                         a->GetString(5));
        break;
    }
  }

  // --- frames inside the page. The render process names them; this process keeps its own tree and
  // records what it loads into each.
  CefRefPtr<FrameImpl> Subframe(int index) {
    std::lock_guard<std::mutex> l(frames_mu_);
    auto it = subframes_.find(index);
    return it == subframes_.end() ? nullptr : it->second;
  }
  CefRefPtr<FrameImpl> FrameAt(int index) { return index == 1 ? frame_ : Subframe(index); }

  void AttachSubframe(int index, int parent_index, const std::string& name, bool blank) {
    // Looked up before the lock is taken: FrameAt locks the same mutex, which is not recursive.
    CefRefPtr<FrameImpl> parent = FrameAt(parent_index);
    // The count includes the main frame, so a browser holds at most kMaxFramesPerBrowser - 1
    // subframes. A refused frame has no entry, and later messages that name it find nothing.
    std::lock_guard<std::mutex> l(frames_mu_);
    // Indexes only grow; a frame under a missing parent, too deep or beyond the count is not made.
    if (!parent || index <= last_frame_index_ || parent->depth_ + 1 > kMaxFrameDepth ||
        subframes_.size() + 1 >= static_cast<size_t>(kMaxFramesPerBrowser) || name.size() > 1024)
      return;
    // Not lowered when a frame goes away, so an index is not used twice and a late message about a
    // dropped frame cannot reach another one.
    last_frame_index_ = index;
    CefRefPtr<FrameImpl> frame = new FrameImpl(this, id_, index, parent_index, name, parent->depth_ + 1);
    // A blank frame shows its document without a load, so no commit would set its URL.
    if (blank) frame->SetUrl("about:blank");
    subframes_[index] = frame;
  }

  // Drops the frame |index| and every frame inside it.
  void DropFrame(int index) {
    // The frames inside go first. If frame 2 holds frame 3, dropping 2 drops 3 and then 2, and no
    // frame is left whose parent is missing.
    DropSubframes(index);
    CefRefPtr<FrameImpl> gone;
    {
      std::lock_guard<std::mutex> l(frames_mu_);
      auto it = subframes_.find(index);
      if (it == subframes_.end()) return;
      // The reference keeps the frame alive past the erase, so that it can be detached once the
      // lock is released.
      gone = it->second;
      subframes_.erase(it);
    }
    gone->Detach();
  }
  // Drops every frame inside the frame |index| (its document changed or it went away).
  void DropSubframes(int index) {
    // Collected first and dropped afterwards, because DropFrame takes the same lock and erases
    // from the map this loop walks.
    std::vector<int> children;
    {
      std::lock_guard<std::mutex> l(frames_mu_);
      for (auto& f : subframes_) {
        if (f.second->parent_ == index) children.push_back(f.first);
      }
    }
    for (int child : children) DropFrame(child);
  }

  void StartSubframeNavigation(CefRefPtr<FrameImpl> frame, const std::string& url) {
    if (closed_) return;
    // One counter serves all subframes of the browser, so no two of their loads share a number.
    int id = ++subframe_loads_;
    frame->load_id = id;
    if (auto rh = Request("OnBeforeBrowse")) {
      auto request = MakeRequest(url, RT_SUB_FRAME, TT_AUTO_SUBFRAME);
      SetRequestReadOnly(request, true);
      if (rh->OnBeforeBrowse(this, frame.get(), request, false)) return;
    }
    CefRefPtr<BrowserImpl> self = this;
    // False once the browser has closed, the frame has been given a newer load, or the frame was
    // dropped. It is tested at the start of the posted task and again when the content arrives.
    auto current = [self, frame, id] { return !self->closed_ && frame->load_id == id && frame->IsValid(); };
    PostUiTask([self, frame, url, current] {
      if (!current()) return;
      auto request = MakeRequest(url, RT_SUB_FRAME, TT_AUTO_SUBFRAME);
      auto done = [self, frame, current](cef_errorcode_t err, const std::string& final_url,
                                         const std::string& text) {
        if (!current()) return;
        if (err != ERR_NONE) {
          if (auto lh = self->Load("OnLoadError"))
            lh->OnLoadError(self.get(), frame.get(), err, ErrorText(err), final_url);
        }
        // A frame that failed shows an empty document, and its element still hears of the load.
        frame->loading_url = final_url;
        auto m = CefProcessMessage::Create("load");
        auto a = m->GetArgumentList();
        // Equal to the |id| of this load, because current() has just compared the two.
        a->SetInt(0, frame->load_id);
        a->SetString(1, final_url);
        a->SetString(2, err == ERR_NONE ? text : std::string());
        a->SetInt(3, frame->index_);
        if (auto r = self->Renderer()) r->Send(kFrameLoad, m);
      };
      self->ResolveResource(frame, request, done);
    });
  }

  // |written_ms|: when the page wrote the message, on the system's monotonic clock, which the log's
  // entry starts with (as the engine's log does with its tick count).
  void OnConsole(int level, const std::string& message, const std::string& source, int line, int64_t written_ms) {
    auto dh = Display("OnConsoleMessage");
    // A true answer means the client has dealt with the message, and it is not logged.
    if (dh && dh->OnConsoleMessage(this, message, source, line)) return;
    const std::string log = RuntimeSettings().log_file.ToString();
    if (log.empty()) return;
    // Indexed by the level, which is clamped when used: a level of 7 reads as ERROR and -1 as
    // VERBOSE.
    const char* names[] = {"VERBOSE", "INFO", "WARNING", "ERROR"};
    std::ostringstream entry;
    // A popup's entries say so first, so that they are told from its opener's.
    entry << "[" << (is_popup_ ? "popup:" : "") << written_ms << ":" << names[std::clamp(level, 0, 3)]
          << ":CONSOLE(" << line << ")] \"" << message << "\", source: " << source << " (" << line << ")\n";
    // Opened for each entry and closed at the end of the method, so entries from several browsers
    // append to the same file.
    std::ofstream out(log, std::ios::app);
    out << entry.str();
    // A log file that cannot be written leaves the log on standard error, as the engine's logging does.
    if (!out) std::fputs(entry.str().c_str(), stderr);
  }

  void OpenPopup(const std::string& url, const std::string& name) {
    CefWindowInfo info;
    // A popup starts out as the same kind as its opener, windowless or windowed, with the opener's
    // client and settings. OnBeforePopup gets these by reference and can replace them before the
    // browser is made; a true answer refuses the popup.
    if (windowless_) {
      info.SetAsWindowless(info_.parent_window, info_.transparent_painting_enabled != 0);
    } else {
      info.SetAsPopup(GetWindowHandle(), CefString());
    }
    CefRefPtr<CefClient> client = client_;
    CefBrowserSettings settings = settings_;
    CefPopupFeatures features;
    bool no_js = false;
    if (auto lsh = LifeSpan("OnBeforePopup")) {
      if (lsh->OnBeforePopup(this, frame_.get(), url, name, WOD_NEW_POPUP, false, features, info, client,
                             settings, &no_js)) {
        return;
      }
    }
    CefRefPtr<BrowserImpl> popup = new BrowserImpl(info, client, settings, true, 0);
    // Known before Create runs, since OnAfterCreated may ask for it.
    popup->opener_window_ = GetWindowHandle();
    popup->Create(url);
  }

  void RunContextMenuAt(int x, int y) {
    if (closed_) return;
    auto handler = Menu("OnBeforeContextMenu");
    auto params = MakeContextMenuParams(x, y, CM_TYPEFLAG_PAGE, Url());
    auto model = MakeMenuModel();
    model->AddItem(MENU_ID_BACK, "&Back");
    model->AddItem(MENU_ID_FORWARD, "&Forward");
    model->AddSeparator();
    model->AddItem(MENU_ID_PRINT, "&Print...");
    model->AddItem(MENU_ID_VIEW_SOURCE, "View s&ource");
    // The client gets the default items and may add, change or remove them. If it empties the
    // model no menu opens, and OnContextMenuDismissed is not called either.
    if (handler) handler->OnBeforeContextMenu(this, frame_.get(), params, model);
    if (model->GetCount() == 0) return;
    // A true answer means the client shows the menu itself.
    if (handler && handler->RunContextMenu(this, frame_.get(), params, model, nullptr)) return;
    cef_standin::ContextMenuHook hook;
    {
      std::lock_guard<std::mutex> l(HookLock());
      hook = MenuHook();
    }
    // -1 stands for a menu closed without a choice, which is also the result when no hook is set.
    // The client then gets just the dismissal.
    int command = hook ? hook(model) : -1;
    if (command >= 0 && handler)
      handler->OnContextMenuCommand(this, frame_.get(), params, command, EVENTFLAG_NONE);
    if (handler) handler->OnContextMenuDismissed(this, frame_.get());
  }

  // A windowless browser hands the system cursor to its render handler; a windowed one sets it on its
  // widget window, as the platform shows a window's class cursor.
  void ChangeCursor(const std::string& name) {
    const PageCursor& cursor = CursorNamed(name);
    HCURSOR handle = LoadCursorW(nullptr, MAKEINTRESOURCEW(cursor.id));
    if (!windowless_) {
      if (widget_ && IsWindow(widget_)) SetClassLongPtrW(widget_, GCLP_HCURSOR, reinterpret_cast<LONG_PTR>(handle));
      return;
    }
    // The switch from SetMouseCursorChangeDisabled applies to windowless browsers; a windowed one
    // has already returned above.
    if (cursor_change_disabled_) return;
    if (auto rh = RenderHandler("OnCursorChange")) rh->OnCursorChange(this, handle, cursor.type, CefCursorInfo());
  }

  // The page's popup element: shown at its rectangle (DIP, in the view) in one colour, painted as the
  // popup element of a windowless browser; hidden again by the page.
  void ShowPopupElement(bool show, const CefRect& dip, const std::string& colour) {
    if (!windowless_ || closed_) return;
    auto rh = RenderHandler("OnPopupShow");
    if (!rh) return;
    // 16384. The page chooses these numbers, so an empty rectangle or one beyond this size or
    // offset is ignored, and a popup already shown stays as it was.
    constexpr int kMaxPopup = 1 << 14;
    if (show && (dip.width <= 0 || dip.height <= 0 || dip.width > kMaxPopup || dip.height > kMaxPopup ||
                 std::abs(dip.x) > kMaxPopup || std::abs(dip.y) > kMaxPopup))
      return;
    // Opaque white, also for a colour that ParseCssColor cannot read.
    uint32_t argb = 0xFFFFFFFFu;
    if (show && !ParseCssColor(colour, argb)) argb = 0xFFFFFFFFu;
    if (!show) {
      // Hiding a popup that is not shown is not passed on, so the client gets one hide for a popup
      // it was shown.
      if (!popup_shown_) return;
      popup_shown_ = false;
      rh->OnPopupShow(this, false);
      SchedulePaint();
      return;
    }
    const double scale = DeviceScale(rh);
    popup_shown_ = true;
    popup_argb_ = argb;
    // The origin is rounded down and the size up, with at least one pixel. At scale 1.5, an x of 3
    // and a width of 5 give 4 and 8, from 4.5 and 7.5.
    popup_rect_ = CefRect(static_cast<int>(std::floor(dip.x * scale)), static_cast<int>(std::floor(dip.y * scale)),
                          std::max(1, static_cast<int>(std::ceil(dip.width * scale))),
                          std::max(1, static_cast<int>(std::ceil(dip.height * scale))));
    rh->OnPopupShow(this, true);
    rh->OnPopupSize(this, popup_rect_);
    SchedulePaint();
  }

  // Runs when the client invalidates PET_POPUP; showing the popup schedules a paint of the view
  // alone. The client therefore learns the rectangle from OnPopupSize before it gets pixels of
  // that size.
  void PaintPopup() {
    if (!windowless_ || !popup_shown_ || closed_ || closing_ || hidden_) return;
    auto rh = RenderHandler("OnPaint");
    if (!rh) return;
    const int w = popup_rect_.width, h = popup_rect_.height;
    PaintSpec spec;
    spec.has_background = true;
    spec.background = popup_argb_;
    std::vector<uint8_t> pixels;
    // Scale 1.0, because popup_rect_ is already in device pixels. Scaling again would enlarge it
    // twice.
    Rasterize(spec, 0, w, h, 1.0, pixels);
    rh->OnPaint(this, PET_POPUP, {CefRect(0, 0, w, h)}, pixels.data(), w, h);
  }

  double DeviceScale(CefRefPtr<CefRenderHandler> rh) {
    CefScreenInfo info;
    info.device_scale_factor = 1;
    // Written as a negated comparison so that a NaN scale is replaced as well as zero and negative
    // ones.
    if (!rh->GetScreenInfo(this, info) || !(info.device_scale_factor > 0)) info.device_scale_factor = 1;
    return info.device_scale_factor;
  }

  void SchedulePaint() {
    CefRefPtr<BrowserImpl> self = this;
    // The outer task brings the request to the UI thread, where paint_pending_ lives. The inner
    // one gathers requests: with three queued, the first sets the flag and posts the paint, the
    // other two see the flag and return, and one Paint follows.
    PostUiTask([self] {
      if (self->paint_pending_) return;
      self->paint_pending_ = true;
      PostUiTask([self] { self->Paint(); });
    });
  }

  void Paint() {
    // Cleared ahead of the early returns below. A flag left set would stop later requests from
    // painting.
    paint_pending_ = false;
    if (!windowless_) return PaintShared();
    if (closed_ || closing_ || hidden_ || !has_spec_) return;
    auto rh = RenderHandler("OnPaint");
    if (!rh) return;
    // The size used if the client leaves the rectangle untouched.
    CefRect rect(0, 0, 1, 1);
    rh->GetViewRect(this, rect);
    CefScreenInfo info;
    info.device_scale_factor = 1;
    if (!rh->GetScreenInfo(this, info) || !(info.device_scale_factor > 0)) info.device_scale_factor = 1;
    double scale = info.device_scale_factor;
    // Rounded up so that the view is covered: a width of 333 at scale 1.5 is 499.5 and gives 500
    // pixels. The upper bound keeps the pixel buffer finite for any scale the client reports.
    int w = std::clamp(static_cast<int>(std::ceil(std::max(rect.width, 1) * scale)), 1, 16384);
    int h = std::clamp(static_cast<int>(std::ceil(std::max(rect.height, 1) * scale)), 1, 16384);
    const uint32_t base = BaseColor();
    // The buffer lasts until this method returns, so a client that needs the pixels after OnPaint
    // has to copy them.
    std::vector<uint8_t> pixels;
    Rasterize(spec_, base, w, h, scale, pixels);
    uint64_t begin = NowMicros();
    rh->OnPaint(this, PET_VIEW, {CefRect(0, 0, w, h)}, pixels.data(), w, h);
    TraceEvent("cc", "OnPaint", begin, NowMicros());
  }

  // What the page is drawn on: nothing for a transparent browser, else its own background, the
  // runtime's, or white.
  uint32_t BaseColor() const {
    if (info_.transparent_painting_enabled) return 0;
    if (settings_.background_color) return settings_.background_color;
    return RuntimeSettings().background_color ? RuntimeSettings().background_color : 0xFFFFFFFFu;
  }

  // A windowed browser's frame reaches the client as the shared-surface paint, at the size of its
  // widget window (the panel window once the application lifts it out).
  void PaintShared() {
    if (closed_ || closing_ || !has_spec_ || !client_) return;
    // The outer window stands in when there is no widget or it has been destroyed.
    HWND target = widget_ && IsWindow(widget_) ? widget_ : window_;
    RECT rc{};
    if (!target || !GetClientRect(target, &rc)) return;
    const int w = std::clamp(static_cast<int>(rc.right - rc.left), 1, 16384);
    const int h = std::clamp(static_cast<int>(rc.bottom - rc.top), 1, 16384);
    const uint32_t base = BaseColor();
    std::vector<uint8_t> pixels;
    Rasterize(spec_, base, w, h, ForcedDeviceScale(), pixels);
    RequireUiThread("OnSharedPaint");
    client_->OnSharedPaint(this, PET_VIEW, {CefRect(0, 0, w, h)}, pixels.data(), w, h);
  }

  void BeginClose(bool force) {
    // A second polite request while closing is ignored. A forced one goes through again, and the
    // extra FinishClose it posts returns at closed_.
    if (closed_ || (closing_ && !force)) return;
    if (devtools_) devtools_->CloseBrowser(true);
    auto lsh = LifeSpan("DoClose");
    // DoClose is called for a forced close as well; force merely overrides the answer. If the
    // application takes over an unforced close, the browser stays open until CloseBrowser is
    // called again.
    bool app_closes = lsh && lsh->DoClose(this);
    if (app_closes && !force) return;
    closing_ = true;
    CefRefPtr<BrowserImpl> self = this;
    PostUiTask([self] { self->FinishClose(); });
  }

  void FinishClose() {
    if (closed_) return;
    // Set before the client is called, so that whatever it calls from OnBeforeClose finds the
    // browser closed. The window and the process still exist at that point.
    closed_ = true;
    if (auto lsh = LifeSpan("OnBeforeClose")) lsh->OnBeforeClose(this);
    // Destroying the outer window also destroys the nested ones, as Windows does with child
    // windows.
    if (window_ && IsWindow(window_)) DestroyWindow(window_);
    window_ = nullptr;
    std::shared_ptr<RendererHost> r;
    {
      std::lock_guard<std::mutex> l(mu_);
      // Emptied before the process is closed, so that nothing more can be sent through this
      // browser after its destroyed message.
      r = std::move(renderer_);
    }
    if (r) {
      r->Send(kFrameBrowserDestroyed, CefProcessMessage::Create("destroyed"));
      r->Close();
    }
    if (devtools_of_) {
      std::lock_guard<std::mutex> l(RegistryLock());
      auto it = Registry().find(devtools_of_);
      // Compared first, because ShowDevTools may have opened new tools while these were closing,
      // and the owner must keep those.
      if (it != Registry().end() && it->second->devtools_.get() == this) it->second->devtools_ = nullptr;
    }
    devtools_ = nullptr;
    DropSubframes(1);
    frame_->Detach();
    // Declared outside the block of the lock: if Registry held the last other reference, the
    // browser is destroyed after the mutex is released and not in the middle of the erase.
    CefRefPtr<BrowserImpl> keep = this;
    {
      std::lock_guard<std::mutex> l(RegistryLock());
      Registry().erase(id_);
    }
  }

  // Declared before frame_, because members are initialised in the order of their declaration and
  // the frame's identifier is computed from this.
  const int id_;
  CefWindowInfo info_;
  CefRefPtr<CefClient> client_;
  CefBrowserSettings settings_;
  const bool windowless_;
  const bool is_popup_;
  const int devtools_of_;
  CefRefPtr<FrameImpl> frame_;
  std::mutex frames_mu_;
  std::map<int, CefRefPtr<FrameImpl>> subframes_;  // under frames_mu_
  int last_frame_index_ = 1;                       // under frames_mu_
  int subframe_loads_ = 0;
  HWND window_ = nullptr;
  HWND widget_ = nullptr;
  HWND opener_window_ = nullptr;
  std::mutex mu_;
  std::shared_ptr<RendererHost> renderer_;
  // Whether the current render process has sent anything yet; UI thread only.
  struct RendererAnswer {
    bool heard = false;
    bool watched = false;
  };
  std::shared_ptr<RendererAnswer> renderer_answer_;
  std::atomic<bool> loading_{false};
  std::atomic<bool> has_document_{false};
  int load_id_ = 0;
  // The numbers of the latest main-frame load asked for and of the latest one that ended, failed or was
  // refused (settling a load settles those before it); the load in progress, UI thread only.
  std::atomic<int64_t> load_asked_{0}, load_settled_{0};
  // The number StartNavigation was given for the load now shown as loading; FinishLoading settles
  // it.
  int64_t loading_load_ = 0;
  cef_transition_type_t transition_ = TT_EXPLICIT;
  PaintSpec spec_;
  std::atomic<bool> has_spec_{false};
  bool paint_pending_ = false;
  bool hidden_ = false;
  bool popup_shown_ = false;
  CefRect popup_rect_;  // device pixels in the view
  uint32_t popup_argb_ = 0;
  std::atomic<bool> closing_{false};
  std::atomic<bool> closed_{false};
  CefRefPtr<BrowserImpl> devtools_;
  int frame_rate_;
  int copy_frame_rate_ = 0;
  double zoom_ = 0;
  bool cursor_change_disabled_ = false;
  friend class FrameImpl;
  IMPLEMENT_REFCOUNTING(BrowserImpl);
};

// The reference is taken under the lock that Detach also takes, so the caller holds either a live
// browser or null.
CefRefPtr<BrowserImpl> FrameImpl::Browser() {
  std::lock_guard<std::mutex> l(mu_);
  return browser_;
}
bool FrameImpl::IsValid() {
  auto b = Browser();
  return b && !b->Closed();
}
void FrameImpl::LoadURL(const CefString& url) {
  auto b = Browser();
  if (!b) return;
  std::string u = url.ToString();
  CefRefPtr<FrameImpl> self = this;
  // Just the main frame's loads are numbered this way. A subframe's load is not counted as
  // pending, so it takes no number.
  const int64_t asked = IsMain() ? b->AskLoad() : 0;
  PostUiTask([b, u, self, asked] {
    if (self->IsMain()) {
      b->StartNavigation(u, TT_EXPLICIT, nullptr, asked);
    } else if (self->IsValid()) {
      b->StartSubframeNavigation(self, u);
    }
  });
}
void FrameImpl::LoadString(const CefString& string_val, const CefString& url) {
  auto b = Browser();
  // A subframe ignores a document given as a string.
  if (!b || !IsMain()) return;
  std::string u = url.ToString(), doc = string_val.ToString();
  const int64_t asked = b->AskLoad();
  PostUiTask([b, u, doc, asked] { b->StartNavigation(u, TT_EXPLICIT, &doc, asked); });
}
void FrameImpl::ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) {
  if (auto b = Browser()) b->ExecuteJavaScript(code.ToString(), script_url.ToString(), start_line, index_);
}
CefRefPtr<CefBrowser> FrameImpl::GetBrowser() { return Browser().get(); }
CefRefPtr<CefFrame> FrameImpl::GetParent() {
  auto b = Browser();
  // Null for the main frame, for a detached frame, and when the parent is no longer known.
  return b && !IsMain() ? b->FrameAt(parent_).get() : nullptr;
}

// Looks the browser up by identifier instead of casting the pointer, so a closed browser, or one
// that is not of this class, gives null unless its identifier is in use here.
CefRefPtr<BrowserImpl> FindBrowser(CefRefPtr<CefBrowser> browser) {
  if (!browser) return nullptr;
  std::lock_guard<std::mutex> l(RegistryLock());
  auto it = Registry().find(browser->GetIdentifier());
  return it == Registry().end() ? nullptr : it->second;
}

CefRefPtr<BrowserImpl> NewBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                  const std::string& url, const CefBrowserSettings& settings) {
  // Null before the runtime has started and off the UI thread. Otherwise OnAfterCreated has
  // already run by the time the browser is returned, while its first load is still waiting in the
  // queue.
  if (!IsRuntimeStarted()) return nullptr;
  if (!OnUiThread()) {
    CheckFailed("CreateBrowserSync called off the UI thread");
    return nullptr;
  }
  CefRefPtr<BrowserImpl> b = new BrowserImpl(windowInfo, client, settings, false, 0);
  b->Create(url);
  return b;
}

}  // namespace

// Counts popups and developer tools too. A browser that is closing counts until the end of
// FinishClose.
int OpenBrowserCount() {
  std::lock_guard<std::mutex> l(RegistryLock());
  return static_cast<int>(Registry().size());
}

void CloseAllRenderersForShutdown() {
  std::vector<CefRefPtr<BrowserImpl>> open;
  std::vector<std::weak_ptr<RendererHost>> hosts;
  {
    std::lock_guard<std::mutex> l(RegistryLock());
    // References are collected so that clearing Registry destroys no browser under the lock, and
    // so that the processes are ended after it is released.
    for (auto& b : Registry()) open.push_back(b.second);
    Registry().clear();
    hosts.swap(Hosts());
  }
  for (auto& b : open) b->DropRenderer();
  // Reaches processes whose browser had closed before and which may still be running. A host
  // killed through its browser above can be met here again.
  for (auto& w : hosts) {
    if (auto h = w.lock()) h->Kill();
  }
}

bool PageLoadedIn(CefWindowHandle window) {
  std::lock_guard<std::mutex> l(RegistryLock());
  // Popups do not count, because ShowsLoadedPage is false for them, and neither does a page whose
  // next load is in progress.
  for (auto& b : Registry())
    if (b.second->GetWindowHandle() == window && b.second->ShowsLoadedPage()) return true;
  return false;
}

std::string DevToolsListJson() {
  std::lock_guard<std::mutex> l(RegistryLock());
  std::string out = "[";
  for (auto& b : Registry()) {
    // The string holds just the opening bracket before the first entry, so the comma comes from
    // the second entry on. Without browsers the result is "[]".
    out += (out.size() > 1 ? "," : "");
    out += "{\"id\":\"" + std::to_string(b.first) + "\",\"type\":\"page\",\"url\":\"" +
           JsonEscape(b.second->Url()) + "\"}";
  }
  return out + "]";
}

}  // namespace cef_impl

bool CefBrowserHost::CreateBrowser(const CefWindowInfo& windowInfo, CefRefPtr<CefClient> client,
                                   const CefString& url, const CefBrowserSettings& settings,
                                   CefRefPtr<CefRequestContext>) {
  if (!cef_impl::IsRuntimeStarted()) return false;
  std::string u = url.ToString();
  // The answer says whether the creation was queued, not whether it succeeded. The client learns
  // of the browser through OnAfterCreated.
  return cef_impl::PostUiTask(
      [windowInfo, client, u, settings] { cef_impl::NewBrowser(windowInfo, client, u, settings); });
}

CefRefPtr<CefBrowser> CefBrowserHost::CreateBrowserSync(const CefWindowInfo& windowInfo,
                                                        CefRefPtr<CefClient> client, const CefString& url,
                                                        const CefBrowserSettings& settings,
                                                        CefRefPtr<CefRequestContext>) {
  return cef_impl::NewBrowser(windowInfo, client, url.ToString(), settings).get();
}

namespace cef_standin {

// At least one millisecond. WatchFirstAnswer reads the value when it starts waiting, so a wait
// already under way keeps its old length.
void SetFirstAnswerTimeoutForTesting(int milliseconds) { cef_impl::gFirstAnswerMs = std::max(milliseconds, 1); }

void SetFileDialogHookForTesting(FileDialogHook hook) {
  std::lock_guard<std::mutex> l(cef_impl::HookLock());
  cef_impl::DialogHook() = std::move(hook);
}

void SetContextMenuHookForTesting(ContextMenuHook hook) {
  std::lock_guard<std::mutex> l(cef_impl::HookLock());
  cef_impl::MenuHook() = std::move(hook);
}

std::vector<PendingLoad> GetPendingLoadsForTesting() {
  std::lock_guard<std::mutex> l(cef_impl::RegistryLock());
  std::vector<PendingLoad> pending;
  // One object serves for all browsers, since PendingLoad overwrites its three fields on each call
  // and a copy is stored when it answers true.
  PendingLoad load;
  for (auto& b : cef_impl::Registry())
    if (b.second->PendingLoad(load)) pending.push_back(load);
  return pending;
}

int GetRenderProcessIdForTesting(CefRefPtr<CefBrowser> browser) {
  auto b = cef_impl::FindBrowser(browser);
  // 0 for a browser that is not registered, and also for one whose render process has ended.
  return b ? static_cast<int>(b->RendererPid()) : 0;
}

std::vector<std::string> GetRenderProcessArgvForTesting(CefRefPtr<CefBrowser> browser) {
  auto b = cef_impl::FindBrowser(browser);
  return b ? b->RendererArgv() : std::vector<std::string>();
}

bool AskRenderProcessLiveObjectsForTesting(CefRefPtr<CefBrowser> browser) {
  auto b = cef_impl::FindBrowser(browser);
  return b && b->SendToRenderer(cef_impl::kFrameLiveObjects, CefListValue::Create());
}

bool SendRuntimeFrameForTesting(CefRefPtr<CefBrowser> browser, uint8_t kind, CefRefPtr<CefListValue> args) {
  auto b = cef_impl::FindBrowser(browser);
  // The kind is passed on unchecked, so a test can send the render process a kind or arguments the
  // runtime itself would not.
  return b && args && b->SendToRenderer(kind, args);
}

}  // namespace cef_standin
