// CefExecuteProcess and the render role: the channel to the browser process, the application's render
// process handler in CEF's order, one JavaScriptCore context per document with its page objects, timers,
// console and focus.
#include "render_process.h"

#include <fcntl.h>
#include <malloc.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <limits>
#include <map>
#include <thread>

#include "cef_app.h"
#include "channel.h"
#include "page_parser.h"
#include "page_script.h"
#include "renderer_tasks.h"
#include "runtime.h"
#include "single_frame.h"
#include "standin/cef_runtime_testing.h"
#include "standin/cef_v8_owner.h"
#include "standin/cef_v8_runtime.h"
#include "task_record.h"

namespace cef_impl {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPageObjectsUrl = "cef://page-objects";
// The most one read from the channel takes.
constexpr size_t kReadChunk = 65536;

class RenderProcess;
RenderProcess* g_process = nullptr;

std::string JsonText(const std::string& s) { return "\"" + JsonEscape(s) + "\""; }

std::string ElementsJson(const std::vector<PageElement>& elements) {
  std::string out = "[";
  for (size_t i = 0; i < elements.size(); ++i) {
    const auto& e = elements[i];
    out += i ? ",{" : "{";
    out += "\"t\":" + JsonText(e.tag) + ",\"f\":" + (IsFocusableElement(e) ? "true" : "false") +
           ",\"e\":" + (IsEditableElement(e) ? "true" : "false") + ",\"a\":{";
    bool first = true;
    for (auto& a : e.attributes) {
      out += (first ? "" : ",") + JsonText(a.first) + ":" + JsonText(a.second);
      first = false;
    }
    out += "}}";
  }
  return out + "]";
}

class DomNodeImpl : public CefDOMNode {
 public:
  DomNodeImpl(PageElement e, int index) : e_(std::move(e)), index_(index) {}
  Type GetType() override { return DOM_NODE_TYPE_ELEMENT; }
  bool IsText() override { return false; }
  bool IsElement() override { return true; }
  bool IsEditable() override { return IsEditableElement(e_); }
  bool IsFormControlElement() override {
    return e_.tag == "input" || e_.tag == "textarea" || e_.tag == "select" || e_.tag == "button";
  }
  CefString GetFormControlElementType() override {
    if (e_.tag == "input") return e_.attributes.count("type") ? e_.attributes.at("type") : "text";
    if (e_.tag == "textarea") return "textarea";
    if (e_.tag == "select") return "select-one";
    if (e_.tag == "button") return e_.attributes.count("type") ? e_.attributes.at("type") : "submit";
    return CefString();
  }
  bool IsSame(CefRefPtr<CefDOMNode> that) override {
    auto* o = dynamic_cast<DomNodeImpl*>(that.get());
    return o && o->index_ == index_;
  }
  CefString GetName() override { return GetElementTagName(); }
  CefString GetValue() override { return e_.attributes.count("value") ? e_.attributes.at("value") : ""; }
  CefString GetElementTagName() override {
    std::string t = e_.tag;
    for (auto& c : t) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return t;
  }
  bool HasElementAttribute(const CefString& n) override { return e_.attributes.count(n.ToString()) > 0; }
  CefString GetElementAttribute(const CefString& n) override {
    auto it = e_.attributes.find(n.ToString());
    return it == e_.attributes.end() ? CefString() : CefString(it->second);
  }

 private:
  PageElement e_;
  int index_;
  IMPLEMENT_REFCOUNTING(DomNodeImpl);
};

class RBrowser;

// Frames not yet freed, for the tests' count of what the process holds.
int g_live_frames = 0;

struct Timer {
  Clock::time_point due;
  int interval_ms = 0;
  bool repeat = false;
};

// A frame of a browser in this process (index 1 is the main frame) and its current document.
class RFrame : public SingleFrame {
 public:
  RFrame(RBrowser* b, int browser_id, int index, int parent, std::string name, int depth)
      : index(index),
        parent(parent),
        depth(depth),
        name(std::move(name)),
        b_(b),
        id_(FrameIdOf(browser_id, index)) {
    ++g_live_frames;
  }
  ~RFrame() override { --g_live_frames; }
  bool IsValid() override { return b_ != nullptr; }
  void LoadURL(const CefString& url) override;
  void LoadString(const CefString&, const CefString&) override {}
  void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) override;
  int64_t GetIdentifier() override { return id_; }
  CefString GetURL() override { return url; }
  CefRefPtr<CefBrowser> GetBrowser() override;
  CefRefPtr<CefV8Context> GetV8Context() override { return b_ ? context : nullptr; }
  bool IsMain() override { return index == 1; }
  CefString GetName() override { return name; }
  CefRefPtr<CefFrame> GetParent() override;
  RBrowser* browser() { return b_; }
  void Detach() { b_ = nullptr; }

  const int index;
  const int parent;  // 0 for the main frame
  const int depth;
  const std::string name;
  // The current document. Its origin decides which frames' scripts may reach each other.
  std::string url;
  std::string origin;
  bool loading = false;
  CefRefPtr<CefV8Context> context;
  CefRefPtr<CefV8Value> entry;  // the bootstrap's entry points
  std::vector<PageElement> elements;
  std::map<int, Timer> timers;
  int focused = -1;
  bool reporting_error = false;  // the page's error handlers are running

 private:
  RBrowser* b_;
  const int64_t id_;
  IMPLEMENT_REFCOUNTING(RFrame);
};

class RBrowser : public SingleFrameBrowser {
 public:
  RBrowser(int id, bool popup, bool file_access) : file_access(file_access), id_(id), popup_(popup) {
    frames[1] = new RFrame(this, id, 1, 0, std::string(), 0);
  }
  CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
  bool IsLoading() override { return main()->loading; }
  void Reload() override { main()->LoadURL(main()->url); }
  void ReloadIgnoreCache() override { Reload(); }
  void StopLoad() override {}
  int GetIdentifier() override { return id_; }
  bool IsPopup() override { return popup_; }
  bool HasDocument() override { return main()->context != nullptr; }
  CefRefPtr<CefFrame> GetMainFrame() override { return main().get(); }
  int64_t MainFrameId() const override { return MainFrameIdOf(id_); }
  std::vector<CefRefPtr<CefFrame>> Frames() override {
    std::vector<CefRefPtr<CefFrame>> all;
    for (auto& f : frames) all.push_back(f.second.get());
    return all;
  }
  bool SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) override;

  CefRefPtr<RFrame> main() { return frames.at(1); }
  CefRefPtr<RFrame> Find(int index) {
    auto it = frames.find(index);
    return it == frames.end() ? nullptr : it->second;
  }
  std::vector<CefRefPtr<RFrame>> ChildrenOf(int index) {
    std::vector<CefRefPtr<RFrame>> children;
    for (auto& f : frames) {
      if (f.second->parent == index) children.push_back(f.second);
    }
    return children;
  }

  std::map<int, CefRefPtr<RFrame>> frames;  // by index; the main frame is always there
  int next_index = 2;
  // The browser's setting: documents of file: URLs share one origin, else each is an origin of its own.
  const bool file_access;

 private:
  const int id_;
  const bool popup_;
  IMPLEMENT_REFCOUNTING(RBrowser);
};

// The page objects' natives of one frame's document.
class Natives : public CefV8Handler {
 public:
  Natives(int browser_id, int frame_index) : browser_id_(browser_id), frame_index_(frame_index) {}
  bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& args,
               CefRefPtr<CefV8Value>& retval, CefString& exception) override;

 private:
  const int browser_id_;
  const int frame_index_;
  IMPLEMENT_REFCOUNTING(Natives);
};

class FrameLoadedTask : public CefTask {
 public:
  FrameLoadedTask(int browser_id, int index) : browser_id_(browser_id), index_(index) {}
  void Execute() override;

 private:
  const int browser_id_, index_;
  IMPLEMENT_REFCOUNTING(FrameLoadedTask);
};

// What a frame's script is given for another frame's window: the window when both documents have one
// origin, else this mark, which the page objects turn into a window that refuses every access.
constexpr const char* kCrossOriginMark = "cross-origin";

class RenderProcess {
 public:
  RenderProcess(int fd, CefRefPtr<CefApp> app) : fd_(fd) {
    if (app) handler_ = app->GetRenderProcessHandler();
  }

  int Run() {
    Frame init;
    if (!NextFrame(init, -1) || init.kind != kFrameInit) return 1;
    auto a = init.message->GetArgumentList();
    CefRefPtr<CefListValue> extra = a->GetType(0) == VTYPE_LIST ? a->GetList(0) : CefListValue::Create();
    stack_size_ = a->GetInt(1);
    cef_standin::SetUncaughtExceptionReporter(
        [this](CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Exception> e, CefRefPtr<CefV8StackTrace> trace,
               CefRefPtr<CefV8Value> thrown,
               CefRefPtr<CefV8Value> promise) { ReportUncaught(context, e, trace, thrown, promise); },
        stack_size_);
    if (handler_) {
      handler_->OnRenderThreadCreated(extra);
      handler_->OnWebKitInitialized();
    }
    for (;;) {
      removed_.clear();
      Frame f;
      if (!NextFrame(f, NextTimerWait())) {
        if (eof_) break;
        RunDueTimers();
        continue;
      }
      {
        TaskScope task;
        Dispatch(f);
      }
      RunDueTimers();
    }
    for (auto& b : browsers_) ReleaseDocument(*b.second, *b.second->main());
    cef_standin::SetUncaughtExceptionReporter(nullptr, 0);
    return 0;
  }

  // Frames are written from one buffer kept between them, as the reader keeps its own; large strings
  // are written from where the message holds them.
  bool Send(uint8_t kind, int browser_id, CefRefPtr<CefProcessMessage> m, int frame_index = 1) {
    const bool sent = EncodeFrame(kind, browser_id, m, send_frame_, frame_index) && WriteAll(fd_, send_frame_);
    send_frame_.references.clear();
    if (send_frame_.bytes.capacity() > FrameReader::kKeptBytes) std::vector<uint8_t>().swap(send_frame_.bytes);
    return sent;
  }
  bool SendRaw(const std::vector<uint8_t>& bytes) { return WriteAll(fd_, bytes); }

  void Console(RBrowser& b, int level, const std::string& message, const std::string& source, int line) {
    auto m = CefProcessMessage::Create("console");
    auto a = m->GetArgumentList();
    a->SetInt(0, level);
    a->SetString(1, message);
    a->SetString(2, source);
    a->SetInt(3, line);
    a->SetDouble(4, static_cast<double>(MonotonicMs()));
    Send(kFrameConsole, b.GetIdentifier(), m);
  }

  // What the engine reports as uncaught in a page's context: first the page's own handlers hear of it; one
  // they do not handle is a console error, and OnUncaughtException when the runtime asked for stacks.
  void ReportUncaught(CefRefPtr<CefV8Context> context, CefRefPtr<CefV8Exception> e,
                      CefRefPtr<CefV8StackTrace> trace, CefRefPtr<CefV8Value> thrown,
                      CefRefPtr<CefV8Value> promise) {
    CefRefPtr<RFrame> f = FrameFor(context);
    RBrowser* b = f ? f->browser() : nullptr;
    const std::string script = e->GetScriptResourceName();
    if (!b) {
      // A frame that removed itself: what its script throws afterwards is still its page's error.
      auto removed = std::find_if(removed_.begin(), removed_.end(),
                                  [&](const RemovedFrame& r) { return r.context->IsSame(context); });
      if (removed == removed_.end() || !(b = FindBrowser(removed->browser_id))) return;
      Console(*b, 3, e->GetMessage(), script.empty() ? removed->url : script, e->GetLineNumber());
      return;
    }
    const std::string source = script.empty() ? f->url : script;
    if (HandledByPage(*f, e, source, thrown, promise)) return;
    Console(*b, 3, e->GetMessage(), source, e->GetLineNumber());
    if (handler_ && stack_size_ > 0) handler_->OnUncaughtException(b, f.get(), context, e, trace);
  }

  // As a browser's window does: window.onerror and the 'error' listeners, or the 'unhandledrejection'
  // listeners for a rejection, and one that cancels the event handles the error. What they throw themselves
  // goes to the console without them.
  bool HandledByPage(RFrame& f, CefRefPtr<CefV8Exception> e, const std::string& source,
                     CefRefPtr<CefV8Value> thrown, CefRefPtr<CefV8Value> promise) {
    if (f.reporting_error || !thrown) return false;
    CefRefPtr<RFrame> keep = &f;
    f.reporting_error = true;
    CefRefPtr<CefV8Value> handled;
    if (promise) {
      handled = CallEntry(f, "reportRejection", {promise, thrown});
    } else {
      const int column = e->GetStartColumn();
      handled = CallEntry(f, "reportError",
                          {CefV8Value::CreateString(e->GetMessage()), CefV8Value::CreateString(source),
                           CefV8Value::CreateInt(e->GetLineNumber()),
                           CefV8Value::CreateInt(column < 0 ? 0 : column + 1), thrown});
    }
    f.reporting_error = false;
    return handled && handled->GetBoolValue();
  }

  // Asks the browser process to load |url| (already resolved) into the frame.
  void Navigate(RBrowser& b, RFrame& f, const std::string& url) {
    auto m = CefProcessMessage::Create("navigate");
    if (f.IsMain()) {
      m->GetArgumentList()->SetString(0, url);
      Send(kFrameNavigate, b.GetIdentifier(), m);
      return;
    }
    m->GetArgumentList()->SetInt(0, f.index);
    m->GetArgumentList()->SetString(1, url.empty() ? "about:blank" : url);
    Send(kFrameSubframeNavigate, b.GetIdentifier(), m);
  }

  void OpenPopup(RBrowser& b, RFrame& f, const std::string& url, const std::string& name) {
    auto m = CefProcessMessage::Create("popup");
    m->GetArgumentList()->SetString(0, ResolveUrl(f.url, url));
    m->GetArgumentList()->SetString(1, name);
    Send(kFrameOpenPopup, b.GetIdentifier(), m);
  }

  void FocusChanged(RBrowser& b, RFrame& f, int index) {
    f.focused = index;
    if (!handler_) return;
    CefRefPtr<CefDOMNode> node;
    if (index >= 0 && index < static_cast<int>(f.elements.size()))
      node = new DomNodeImpl(f.elements[index], index);
    handler_->OnFocusedNodeChanged(&b, &f, node);
  }

  // The engine reports what the script throws.
  void Eval(RFrame& f, const std::string& code, const std::string& url, int line) {
    if (!f.context || !f.context->IsValid()) return;
    CefRefPtr<CefV8Value> result;
    CefRefPtr<CefV8Exception> exception;
    f.context->Eval(code, url, line, result, exception);
  }

  CefRefPtr<RFrame> FrameFor(CefRefPtr<CefV8Context> context) {
    if (!context) return nullptr;
    for (auto& b : browsers_) {
      for (auto& f : b.second->frames) {
        if (f.second->context && f.second->context->IsSame(context)) return f.second;
      }
    }
    return nullptr;
  }

  RBrowser* FindBrowser(int id) {
    auto it = browsers_.find(id);
    return it == browsers_.end() ? nullptr : it->second.get();
  }

  // --- frames inside a page

  // A new frame inside |parent|'s document, showing |src| (resolved against the parent's document); the
  // empty document is made at once. The frame's index, or -1 when it may not be made.
  int AttachFrame(RBrowser& b, RFrame& parent, const std::string& name, const std::string& src) {
    if (parent.depth + 1 > kMaxFrameDepth || b.frames.size() >= static_cast<size_t>(kMaxFramesPerBrowser) ||
        b.next_index == std::numeric_limits<int>::max()) {
      Console(b, 2, "A frame was not made: too many frames, or frames nested too deep", parent.url, 0);
      return -1;
    }
    const int index = b.next_index++;
    CefRefPtr<RFrame> child = new RFrame(&b, b.GetIdentifier(), index, parent.index, name, parent.depth + 1);
    b.frames[index] = child;
    const bool blank = src.empty() || src == "about:blank";
    auto m = CefProcessMessage::Create("attached");
    auto a = m->GetArgumentList();
    a->SetInt(0, index);
    a->SetInt(1, parent.index);
    a->SetString(2, name);
    a->SetBool(3, blank);
    Send(kFrameSubframeAttached, b.GetIdentifier(), m);
    if (blank) {
      LoadEmptyDocument(b, *child);
    } else {
      Navigate(b, *child, ResolveUrl(parent.url, src));
    }
    return index;
  }

  // Removes the frame, its document and every frame inside it; the browser process hears of it when
  // |notify| (a frame whose parent's document goes away is dropped there with it).
  void DetachFrame(RBrowser& b, int index, bool notify) {
    CefRefPtr<RFrame> f = b.Find(index);
    if (!f || f->IsMain()) return;
    ReleaseDocument(b, *f);
    b.frames.erase(index);
    f->Detach();
    if (!notify) return;
    auto m = CefProcessMessage::Create("detached");
    m->GetArgumentList()->SetInt(0, index);
    Send(kFrameSubframeDetached, b.GetIdentifier(), m);
  }

  // The window of |target| as |from|'s script sees it: null without a document, the global when both
  // documents share an origin, else the cross-origin mark.
  CefRefPtr<CefV8Value> WindowFor(RFrame& from, RFrame* target) {
    if (!target || !target->context || !target->context->IsValid()) return CefV8Value::CreateNull();
    if (target->origin != from.origin) return CefV8Value::CreateString(kCrossOriginMark);
    return target->context->GetGlobal();
  }

  std::string OriginOf(RBrowser& b, RFrame& f, const std::string& url) {
    std::string scheme = Lower(url.substr(0, url.find(':')));
    if (url.empty() || url == "about:blank") {
      CefRefPtr<RFrame> parent = b.Find(f.parent);
      if (parent) return parent->origin;
    } else if (scheme == "file") {
      if (b.file_access) return "file://";
    } else if (scheme != "data" && url.find("://") != std::string::npos) {
      size_t host_end = url.find_first_of("/?#", url.find("://") + 3);
      return Lower(url.substr(0, host_end));
    }
    return "opaque:" + std::to_string(++opaque_origins_);
  }

  std::map<int, CefRefPtr<RBrowser>> browsers_;

 private:
  static std::string Lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  }

  // A frame from the queue or the channel, waiting at most |wait_ms| (-1: no limit). False on timeout
  // and at the end of the channel (eof_ set).
  bool NextFrame(Frame& f, int wait_ms) {
    if (!queued_.empty()) {
      f = queued_.front();
      queued_.pop_front();
      return true;
    }
    for (;;) {
      int r = reader_.Next(f);
      if (r > 0) return true;
      if (r < 0) {
        eof_ = true;
        return false;
      }
      pollfd p{fd_, POLLIN, 0};
      int pr = poll(&p, 1, wait_ms);
      if (pr == 0) return false;
      if (pr < 0) {
        if (errno == EINTR) continue;
        eof_ = true;
        return false;
      }
      ssize_t n = recv(fd_, reader_.Room(kReadChunk), kReadChunk, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        eof_ = true;
        return false;
      }
      reader_.Commit(static_cast<size_t>(n));
    }
  }

  int NextTimerWait() {
    if (cef_impl::HasRendererTasks()) return 0;
    auto now = Clock::now();
    int wait = -1;
    for (auto& b : browsers_) {
      for (auto& f : b.second->frames) {
        for (auto& t : f.second->timers) {
          auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.second.due - now).count();
          ms = std::max<int64_t>(0, ms);
          if (wait < 0 || ms < wait) wait = static_cast<int>(ms);
        }
      }
    }
    return wait;
  }

  void RunDueTimers() {
    cef_impl::RunRendererTasks();
    auto now = Clock::now();
    std::vector<std::pair<CefRefPtr<RBrowser>, CefRefPtr<RFrame>>> frames;
    for (auto& b : browsers_) {
      for (auto& f : b.second->frames) frames.emplace_back(b.second, f.second);
    }
    // A timer's script may remove frames or load documents: each frame is checked before its turn.
    for (auto& [b, f] : frames) {
      std::vector<int> due;
      for (auto& t : f->timers) {
        if (t.second.due <= now) due.push_back(t.first);
      }
      for (int id : due) {
        if (!f->browser()) break;
        auto it = f->timers.find(id);
        if (it == f->timers.end()) continue;
        if (it->second.repeat) {
          it->second.due = now + std::chrono::milliseconds(std::max(it->second.interval_ms, 1));
        } else {
          f->timers.erase(it);
        }
        TaskScope task;
        CallEntry(*f, "fireTimer", CefV8Value::CreateInt(id));
      }
    }
  }

 public:
  void CallEntry(RFrame& f, const char* name, CefRefPtr<CefV8Value> arg) {
    CefV8ValueList args;
    if (arg) args.push_back(arg);
    CallEntry(f, name, args);
  }
  // The engine reports what the entry point throws.
  CefRefPtr<CefV8Value> CallEntry(RFrame& f, const char* name, const CefV8ValueList& args) {
    if (!f.context || !f.context->IsValid() || !f.entry) return nullptr;
    CefRefPtr<RFrame> keep = &f;
    CefRefPtr<CefV8Context> context = f.context;
    CefRefPtr<CefV8Value> fn = f.entry->GetValue(name), result;
    context->Enter();
    if (fn && fn->IsFunction()) result = fn->ExecuteFunction(nullptr, args);
    context->Exit();
    return result;
  }

 private:
  // The browser process is a peer: a mouse frame with a field of the wrong type or out of range is
  // dropped before the page sees anything.
  void DispatchMouse(RBrowser& b, CefRefPtr<CefListValue> a) {
    if (a->GetSize() != kMouseFields) return;
    int v[kMouseFields];
    for (size_t i = 0; i < kMouseFields; ++i) {
      if (a->GetType(i) != VTYPE_INT) return;
      v[i] = a->GetInt(i);
    }
    constexpr int kMaxCoordinate = 1 << 20, kMaxDelta = 1 << 20, kMaxClicks = 64;
    auto within = [](int x, int limit) { return x >= -limit && x <= limit; };
    const int action = v[0], button = v[3], flags = v[4], clicks = v[5];
    if (action < kMouseDown || action > kMouseWheel || button < MBT_LEFT || button > MBT_RIGHT ||
        !within(v[1], kMaxCoordinate) || !within(v[2], kMaxCoordinate) || flags < 0 || flags >= (1 << 16) ||
        clicks < 0 || clicks > kMaxClicks || !within(v[6], kMaxDelta) || !within(v[7], kMaxDelta))
      return;
    CefV8ValueList args;
    for (int x : v) args.push_back(CefV8Value::CreateInt(x));
    CefRefPtr<RFrame> top = b.main();
    CefRefPtr<CefV8Value> changes = CallEntry(*top, "dispatchMouse", args);
    if (!changes || !changes->IsObject() || !top->context || !top->context->IsValid()) return;
    top->context->Enter();
    SendShownChanges(b, changes);
    top->context->Exit();
  }

  // The frame a browser-process frame names by its index (element |at| when present), else the main one.
  static CefRefPtr<RFrame> TargetFrame(RBrowser& b, CefRefPtr<CefListValue> a, size_t at) {
    if (a->GetSize() <= at || a->GetType(at) != VTYPE_INT) return b.main();
    return b.Find(a->GetInt(at));
  }

  // The cursor and popup the page's elements declare, as the mouse event left them.
  void SendShownChanges(RBrowser& b, CefRefPtr<CefV8Value> changes) {
    CefRefPtr<CefV8Value> cursor = changes->GetValue("cursor");
    if (cursor && cursor->IsString()) {
      auto m = CefProcessMessage::Create("cursor");
      m->GetArgumentList()->SetString(0, cursor->GetStringValue());
      Send(kFrameCursor, b.GetIdentifier(), m);
    }
    CefRefPtr<CefV8Value> popup = changes->GetValue("popup");
    if (!popup || popup->IsUndefined()) return;
    auto m = CefProcessMessage::Create("popupElement");
    auto a = m->GetArgumentList();
    const bool open = popup->IsArray() && popup->GetArrayLength() == 5;
    a->SetBool(0, open);
    for (int i = 0; i < 4; ++i) {
      CefRefPtr<CefV8Value> n = open ? popup->GetValue(i) : nullptr;
      a->SetInt(1 + i, n && n->IsInt() ? n->GetIntValue() : 0);
    }
    CefRefPtr<CefV8Value> colour = open ? popup->GetValue(4) : nullptr;
    a->SetString(5, colour && colour->IsString() ? colour->GetStringValue() : CefString());
    Send(kFramePopupElement, b.GetIdentifier(), m);
  }

  void Dispatch(const Frame& f) {
    auto a = f.message->GetArgumentList();
    auto it = browsers_.find(f.browser_id);
    CefRefPtr<RBrowser> b = it == browsers_.end() ? nullptr : it->second;
    switch (f.kind) {
      case kFrameBrowserCreated:
        if (!b) {
          bool file_access = a->GetSize() > 1 && a->GetBool(1);
          CefRefPtr<RBrowser> nb = new RBrowser(f.browser_id, a->GetBool(0), file_access);
          browsers_[f.browser_id] = nb;
          if (handler_) handler_->OnBrowserCreated(nb.get());
        }
        break;
      case kFrameLoad:
        if (b) {
          if (auto frame = TargetFrame(*b, a, 3))
            LoadDocument(*b, *frame, a->GetInt(0), a->GetString(1), a->GetString(2));
        }
        break;
      case kFrameProcessMessage:
        if (b && handler_) handler_->OnProcessMessageReceived(b, PID_BROWSER, f.message);
        break;
      case kFrameExecuteJavaScript:
        if (b) {
          if (auto frame = TargetFrame(*b, a, 3))
            Eval(*frame, a->GetString(0), a->GetString(1), a->GetInt(2));
        }
        break;
      case kFrameFocus:
        if (b)
          CallEntry(*b->main(), "dispatchWindow", CefV8Value::CreateString(a->GetBool(0) ? "focus" : "blur"));
        break;
      case kFrameMouse:
        if (b) DispatchMouse(*b, a);
        break;
      case kFrameLiveObjects:
        if (b) SendLiveObjects(*b);
        break;
      case kFrameBrowserDestroyed:
        if (b) {
          ReleaseDocument(*b, *b->main());
          browsers_.erase(f.browser_id);
          if (handler_) handler_->OnBrowserDestroyed(b.get());
          b->main()->Detach();
        }
        break;
      default:
        break;
    }
  }

  void SendLiveObjects(RBrowser& b) {
    const cef_standin::V8LiveObjects live = cef_standin::CollectAndCountV8ObjectsForTesting();
    auto m = CefProcessMessage::Create(cef_standin::kLiveObjectsMessage);
    auto a = m->GetArgumentList();
    a->SetInt(0, static_cast<int>(live.contexts));
    a->SetInt(1, g_live_frames);
    a->SetInt(2, static_cast<int>(live.values));
    a->SetInt(3, static_cast<int>(live.objects));
    Send(kFrameProcessMessage, b.GetIdentifier(), m);
  }

  // Ends the frame's document: the frames inside it first, then its own context.
  void ReleaseDocument(RBrowser& b, RFrame& f) {
    for (auto& child : b.ChildrenOf(f.index)) DetachFrame(b, child->index, false);
    f.timers.clear();
    f.entry = nullptr;
    if (!f.context) return;
    auto context = f.context;
    // Removed by a script, which may be the frame's own and go on running.
    if (CefV8Context::InContext()) removed_.push_back({context, b.GetIdentifier(), f.url});
    if (handler_) handler_->OnContextReleased(&b, &f, context);
    cef_standin::ReleaseV8Context(context);
    f.context = nullptr;
    f.focused = -1;
  }

  // Asks the browser process for a resource and waits for it; frames arriving meanwhile are kept.
  // On failure |text| is the browser's name for the error.
  bool FetchResource(RBrowser& b, RFrame& f, const std::string& url, std::string& text) {
    int id = ++next_request_;
    auto m = CefProcessMessage::Create("fetch");
    m->GetArgumentList()->SetInt(0, id);
    m->GetArgumentList()->SetString(1, url);
    m->GetArgumentList()->SetInt(2, f.index);
    if (!Send(kFrameResourceRequest, b.GetIdentifier(), m)) return false;
    std::deque<Frame> held;
    for (;;) {
      Frame fr;
      int r = reader_.Next(fr);
      if (r < 0) break;
      if (r == 0) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, -1) < 0 && errno != EINTR) break;
        ssize_t n = recv(fd_, reader_.Room(kReadChunk), kReadChunk, 0);
        if (n <= 0) break;
        reader_.Commit(static_cast<size_t>(n));
        continue;
      }
      auto fa = fr.message->GetArgumentList();
      if (fr.kind == kFrameResourceReply && fa->GetInt(0) == id) {
        queued_.insert(queued_.end(), held.begin(), held.end());
        const bool ok = fa->GetBool(1);
        text = ok ? fa->GetString(2).ToString()
                  : fa->GetSize() > 3 ? fa->GetString(3).ToString() : std::string("net::ERR_FILE_NOT_FOUND");
        return ok;
      }
      held.push_back(fr);
    }
    eof_ = true;
    queued_.insert(queued_.end(), held.begin(), held.end());
    return false;
  }

  // A new context for the frame's document with the page objects, announced to the application.
  void CreateDocumentContext(RBrowser& b, RFrame& f, const std::vector<PageElement>& elements,
                             const std::string& title) {
    f.context = cef_standin::CreateV8Context();
    cef_standin::SetV8ContextOwner(f.context, &b, &f, cef_impl::RendererTaskRunner());
    f.context->Enter();
    CefRefPtr<CefV8Value> boot;
    CefRefPtr<CefV8Exception> exception;
    if (f.context->Eval(kPageBootstrap, kPageObjectsUrl, 1, boot, exception) && boot->IsFunction()) {
      CefRefPtr<Natives> natives = new Natives(b.GetIdentifier(), f.index);
      auto n = CefV8Value::CreateObject(nullptr);
      for (const char* name :
           {"console", "invoke", "setTimer", "clearTimer", "navigate", "open", "focusChanged", "attachFrame",
            "detachFrame", "navigateFrame", "frameWindow", "relativeWindow", "frameElement", "childFrames"}) {
        n->SetValue(name, CefV8Value::CreateFunction(name, natives.get()), V8_PROPERTY_ATTRIBUTE_NONE);
      }
      f.entry = boot->ExecuteFunction(
          nullptr, {f.context->GetGlobal(), n, CefV8Value::CreateString(ElementsJson(elements)),
                    CefV8Value::CreateString(f.url), CefV8Value::CreateString(title),
                    CefV8Value::CreateString(f.name), CefV8Value::CreateString(kCrossOriginMark)});
      if (!f.entry)
        std::fprintf(stderr, "[cef] page objects failed: %s\n", boot->GetException()->GetMessage().c_str());
    }
    f.context->Exit();
    if (handler_) handler_->OnContextCreated(&b, &f, f.context);
  }

  // The document a frame shows before (or instead of) a load: empty, of its parent's origin. Its element
  // hears of the load on a later turn, as for any other document.
  void LoadEmptyDocument(RBrowser& b, RFrame& f) {
    f.url = "about:blank";
    f.origin = OriginOf(b, f, f.url);
    f.elements.clear();
    CreateDocumentContext(b, f, {}, std::string());
    CallEntry(f, "finishLoad", nullptr);
    cef_impl::RendererTaskRunner()->PostTask(new FrameLoadedTask(b.GetIdentifier(), f.index));
  }

 public:
  // Tells the frame's element in its parent's document that the frame's document finished loading.
  void FrameLoaded(int browser_id, int index) {
    RBrowser* b = FindBrowser(browser_id);
    CefRefPtr<RFrame> f = b ? b->Find(index) : nullptr;
    CefRefPtr<RFrame> parent = f ? b->Find(f->parent) : nullptr;
    if (parent) CallEntry(*parent, "frameLoaded", CefV8Value::CreateInt(index));
  }

 private:
  void LoadDocument(RBrowser& b, RFrame& frame, int load_id, const std::string& url,
                    const std::string& html) {
    CefRefPtr<RFrame> keep = &frame;
    RFrame& f = frame;
    ReleaseDocument(b, f);
    f.url = url;
    f.origin = OriginOf(b, f, url);
    f.loading = true;
    ParsedPage page = ParsePage(html);
    f.elements = page.elements;

    auto committed = CefProcessMessage::Create("committed");
    if (f.IsMain()) {
      committed->GetArgumentList()->SetInt(0, load_id);
      committed->GetArgumentList()->SetString(1, url);
      Send(kFrameCommitted, b.GetIdentifier(), committed);
    } else {
      committed->GetArgumentList()->SetInt(0, f.index);
      committed->GetArgumentList()->SetInt(1, load_id);
      Send(kFrameSubframeCommitted, b.GetIdentifier(), committed);
    }

    CreateDocumentContext(b, f, page.elements, page.title);
    CefRefPtr<CefV8Context> document = f.context;
    // Scripts may remove this frame or load another document into it; either ends this load.
    auto current = [&] { return f.browser() && f.context && f.context == document && f.context->IsValid(); };
    CallEntry(f, "attachMarkupFrames", nullptr);
    for (const auto& s : page.scripts) {
      if (!current()) return;
      if (s.src.empty()) {
        NextTask();
        Eval(f, s.code, url, s.line);
        continue;
      }
      std::string src_url = ResolveUrl(url, s.src), text;
      if (!FetchResource(b, f, src_url, text)) {
        Console(b, 3, "Failed to load resource: " + text.substr(0, 100), src_url, 0);
        if (eof_) return;
        continue;
      }
      NextTask();
      Eval(f, text, src_url, 1);
    }
    if (!current()) return;
    NextTask();
    CallEntry(f, "finishLoad", nullptr);
    f.loading = false;
    auto done = CefProcessMessage::Create("done");
    if (f.IsMain()) {
      done->GetArgumentList()->SetInt(0, load_id);
      done->GetArgumentList()->SetList(1, PaintSpecToList(page.paint));
      Send(kFrameLoadDone, b.GetIdentifier(), done);
      return;
    }
    done->GetArgumentList()->SetInt(0, f.index);
    done->GetArgumentList()->SetInt(1, load_id);
    Send(kFrameSubframeLoadDone, b.GetIdentifier(), done);
    FrameLoaded(b.GetIdentifier(), f.index);
  }

  const int fd_;
  CefRefPtr<CefRenderProcessHandler> handler_;
  FrameReader reader_;
  OutgoingFrame send_frame_;
  std::deque<Frame> queued_;
  bool eof_ = false;
  // Frames removed during this turn of the loop, whose script may still run and throw.
  struct RemovedFrame {
    CefRefPtr<CefV8Context> context;
    int browser_id;
    std::string url;
  };
  std::vector<RemovedFrame> removed_;
  int stack_size_ = 0;
  int next_request_ = 0;
  int opaque_origins_ = 0;
};

bool Natives::Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& args,
                      CefRefPtr<CefV8Value>& retval, CefString&) {
  retval = CefV8Value::CreateUndefined();
  if (!g_process) return true;
  CefRefPtr<RBrowser> browser = g_process->FindBrowser(browser_id_);
  CefRefPtr<RFrame> frame = browser ? browser->Find(frame_index_) : nullptr;
  // A frame that went away keeps no say over the page.
  if (!frame) return true;
  RBrowser& b = *browser;
  RFrame& f = *frame;
  std::string n = name.ToString();
  auto str = [&](size_t i) {
    return i < args.size() && args[i] ? args[i]->GetStringValue().ToString() : std::string();
  };
  auto num = [&](size_t i) { return i < args.size() && args[i] ? args[i]->GetDoubleValue() : 0.0; };
  auto child = [&](size_t i) -> CefRefPtr<RFrame> {
    CefRefPtr<RFrame> c = b.Find(static_cast<int>(num(i)));
    return c && c->parent == f.index ? c : nullptr;
  };
  if (n == "console") {
    std::string source = f.url;
    int line = 0;
    // The caller of console.*: the first frame outside the page objects' own script.
    auto trace = CefV8StackTrace::GetCurrent(8);
    for (int i = 0; trace && i < trace->GetFrameCount(); ++i) {
      auto sf = trace->GetFrame(i);
      if (sf->GetScriptName().ToString() == kPageObjectsUrl) continue;
      source = sf->GetScriptName().ToString();
      line = sf->GetLineNumber();
      break;
    }
    g_process->Console(b, static_cast<int>(num(0)), str(1), source, line);
  } else if (n == "invoke") {
    // A listener is called as the engine calls page code: what it throws is reported, and the caller goes on.
    if (args.size() == 3 && args[0]->IsFunction() && args[1]->IsObject())
      args[0]->ExecuteFunction(args[1], {args[2]});
  } else if (n == "setTimer") {
    Timer t;
    t.interval_ms = static_cast<int>(std::min(num(1), 2147483647.0));
    t.repeat = args.size() > 2 && args[2]->GetBoolValue();
    t.due = Clock::now() + std::chrono::milliseconds(t.interval_ms);
    f.timers[static_cast<int>(num(0))] = t;
  } else if (n == "clearTimer") {
    f.timers.erase(static_cast<int>(num(0)));
  } else if (n == "navigate") {
    g_process->Navigate(b, f, ResolveUrl(f.url, str(0)));
  } else if (n == "open") {
    g_process->OpenPopup(b, f, str(0), str(1));
  } else if (n == "focusChanged") {
    g_process->FocusChanged(b, f, static_cast<int>(num(0)));
  } else if (n == "attachFrame") {
    retval = CefV8Value::CreateInt(g_process->AttachFrame(b, f, str(0), str(1)));
  } else if (n == "detachFrame") {
    if (auto c = child(0)) g_process->DetachFrame(b, c->index, true);
  } else if (n == "navigateFrame") {
    if (auto c = child(0)) g_process->Navigate(b, *c, ResolveUrl(f.url, str(1)));
  } else if (n == "frameWindow") {
    auto c = child(0);
    retval = g_process->WindowFor(f, c.get());
  } else if (n == "relativeWindow") {
    // The main frame is its own parent and top: the page objects answer with their own window.
    if (f.IsMain()) return true;
    retval = g_process->WindowFor(f, (str(0) == "top" ? b.main() : b.Find(f.parent)).get());
  } else if (n == "frameElement") {
    CefRefPtr<RFrame> parent = b.Find(f.parent);
    retval = CefV8Value::CreateNull();
    if (parent && parent->origin == f.origin) {
      auto element =
          g_process->CallEntry(*parent, "elementOfFrame", CefV8ValueList{CefV8Value::CreateInt(f.index)});
      if (element) retval = element;
    }
  } else if (n == "childFrames") {
    auto children = b.ChildrenOf(f.index);
    retval = CefV8Value::CreateArray(static_cast<int>(children.size()));
    for (size_t i = 0; i < children.size(); ++i)
      retval->SetValue(static_cast<int>(i), CefV8Value::CreateInt(children[i]->index));
  }
  return true;
}

void FrameLoadedTask::Execute() {
  if (g_process) g_process->FrameLoaded(browser_id_, index_);
}

// The frame whose script is running, when it belongs to |b|: messages sent from its context come from it.
int SendingFrame(RBrowser& b) {
  if (!g_process || !CefV8Context::InContext()) return 1;
  CefRefPtr<RFrame> f = g_process->FrameFor(CefV8Context::GetCurrentContext());
  return f && f->browser() == &b ? f->index : 1;
}

bool RBrowser::SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) {
  if (target_process != PID_BROWSER || !message || !message->IsValid() || !g_process) return false;
  int index = SendingFrame(*this);
  if (index == 1) return g_process->Send(kFrameProcessMessage, id_, message);
  return g_process->Send(kFrameSubframeMessage, id_, message, index);
}

void RFrame::LoadURL(const CefString& url) {
  if (b_ && g_process) g_process->Navigate(*b_, *this, ResolveUrl(this->url, url.ToString()));
}
void RFrame::ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) {
  if (b_ && g_process) g_process->Eval(*this, code.ToString(), script_url.ToString(), start_line);
}
CefRefPtr<CefBrowser> RFrame::GetBrowser() { return b_; }
CefRefPtr<CefFrame> RFrame::GetParent() { return b_ && !IsMain() ? b_->Find(parent).get() : nullptr; }

// Ends the render process when its browser process is gone, even while a script that never returns holds
// the main thread: at once when the parent changed (the browser process died and this one was adopted),
// and when the channel was hung up and the process did not end on its own within a grace period.
class Watchdog {
 public:
  explicit Watchdog(int channel) : channel_(channel), parent_(getppid()) {
    if (pipe2(stop_, O_CLOEXEC) != 0) return;
    thread_ = std::thread([this] { Run(); });
  }
  ~Watchdog() {
    if (thread_.joinable()) {
      char c = 0;
      ssize_t n = write(stop_[1], &c, 1);
      (void)n;
      thread_.join();
    }
    for (int fd : stop_) {
      if (fd >= 0) close(fd);
    }
  }

 private:
  static constexpr int kPollMs = 100;
  static constexpr int kGraceMs = 1000;

  void Run() {
    bool hung_up = false;
    Clock::time_point deadline;
    for (;;) {
      // Only the hang-up is watched on the channel: its data is the main thread's to read.
      pollfd p[2] = {{stop_[0], POLLIN, 0}, {channel_, POLLRDHUP, 0}};
      int wait = kPollMs;
      if (hung_up) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        wait = static_cast<int>(std::clamp<int64_t>(left, 0, kPollMs));
      }
      int r = poll(p, hung_up ? 1 : 2, wait);
      if (r > 0 && p[0].revents) return;
      if (getppid() != parent_) _exit(0);
      if (!hung_up && r > 0 && p[1].revents) {
        hung_up = true;
        deadline = Clock::now() + std::chrono::milliseconds(kGraceMs);
      }
      if (hung_up && Clock::now() >= deadline) _exit(0);
    }
  }

  const int channel_;
  const pid_t parent_;
  int stop_[2] = {-1, -1};
  std::thread thread_;
};

}  // namespace

CefRefPtr<CefFrame> FrameForContext(CefRefPtr<CefV8Context> context) {
  return g_process ? g_process->FrameFor(context) : nullptr;
}

CefRefPtr<CefBrowser> BrowserForContext(CefRefPtr<CefV8Context> context) {
  auto frame = FrameForContext(context);
  return frame ? frame->GetBrowser() : nullptr;
}

}  // namespace cef_impl

int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application, void*) {
  CefRefPtr<CefCommandLine> cmd;
  if (args.argv()) {
    cmd = CefCommandLine::CreateCommandLine();
    cmd->InitFromArgv(args.argc(), args.argv());
  } else {
    cmd = CefCommandLine::GetGlobalCommandLine();
  }
  if (!cmd->HasSwitch("type")) return -1;
  if (cmd->GetSwitchValue("type").ToString() != "renderer") return 0;
  std::string channel = cmd->GetSwitchValue("cef-channel").ToString();
  char* end = nullptr;
  long fd = std::strtol(channel.c_str(), &end, 10);
  if (channel.empty() || *end || fd < 0 || fd > 1000000) {
    std::fprintf(stderr, "[cef] render process started without a channel\n");
    return 1;
  }
  cef_standin::KeepRendererHeap();
  // The record of the tasks the browser process watches; a process started otherwise has none.
  const std::string record = cmd->GetSwitchValue(cef_impl::kTaskRecordSwitch).ToString();
  long record_fd = std::strtol(record.c_str(), &end, 10);
  if (!record.empty() && !*end && record_fd >= 0 && record_fd <= 1000000) {
    cef_impl::OpenTaskRecord(static_cast<int>(record_fd));
    close(static_cast<int>(record_fd));
  }
  cef_impl::RenderProcess process(static_cast<int>(fd), application);
  cef_impl::g_process = &process;
  int code;
  {
    cef_impl::Watchdog watchdog(static_cast<int>(fd));
    code = process.Run();
  }
  cef_impl::g_process = nullptr;
  cef_impl::CloseTaskRecord();
  close(static_cast<int>(fd));
  return code;
}

namespace cef_standin {
void KeepRendererHeap() {
  // Freed memory up to this much stays with the process, and blocks of every size come from the heap,
  // whose pages are reused, rather than from fresh mappings: a fresh page costs a fault, and a text of
  // tens of megabytes passed to the bridge would pay thousands of them at every call.
  mallopt(M_TRIM_THRESHOLD, 128 << 20);
  mallopt(M_MMAP_THRESHOLD, 32 << 20);
  mallopt(M_MMAP_MAX, 0);
}

bool SendRawFrameToBrowserForTesting(const std::vector<uint8_t>& bytes) {
  return cef_impl::g_process && cef_impl::g_process->SendRaw(bytes);
}
}  // namespace cef_standin
