// CefExecuteProcess and the render role: the channel to the browser process, the application's render
// process handler in CEF's order, one JavaScriptCore context per document with its page objects, timers,
// console and focus.
#include "render_process.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>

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

namespace cef_impl {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kPageObjectsUrl = "cef://page-objects";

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

class RFrame : public SingleFrame {
 public:
  explicit RFrame(RBrowser* b) : b_(b) {}
  bool IsValid() override;
  void LoadURL(const CefString& url) override;
  void LoadString(const CefString&, const CefString&) override {}
  void ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) override;
  int64_t GetIdentifier() override;
  CefString GetURL() override;
  CefRefPtr<CefBrowser> GetBrowser() override;
  CefRefPtr<CefV8Context> GetV8Context() override;
  void Detach() { b_ = nullptr; }

 private:
  RBrowser* b_;
  IMPLEMENT_REFCOUNTING(RFrame);
};

struct Timer {
  Clock::time_point due;
  int interval_ms = 0;
  bool repeat = false;
};

class RBrowser : public SingleFrameBrowser {
 public:
  RBrowser(int id, bool popup) : id_(id), popup_(popup), frame_(new RFrame(this)) {}
  CefRefPtr<CefBrowserHost> GetHost() override { return nullptr; }
  bool IsLoading() override { return loading; }
  void Reload() override { frame_->LoadURL(url); }
  void ReloadIgnoreCache() override { Reload(); }
  void StopLoad() override {}
  int GetIdentifier() override { return id_; }
  bool IsPopup() override { return popup_; }
  bool HasDocument() override { return context != nullptr; }
  CefRefPtr<CefFrame> GetMainFrame() override { return frame_.get(); }
  int64_t MainFrameId() const override { return MainFrameIdOf(id_); }
  bool SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) override;

  CefRefPtr<RFrame> frame() { return frame_; }

  // The current document.
  std::string url;
  bool loading = false;
  CefRefPtr<CefV8Context> context;
  CefRefPtr<CefV8Value> entry;  // the bootstrap's entry points
  std::vector<PageElement> elements;
  std::map<int, Timer> timers;
  int focused = -1;

 private:
  const int id_;
  const bool popup_;
  CefRefPtr<RFrame> frame_;
  IMPLEMENT_REFCOUNTING(RBrowser);
};

class Natives : public CefV8Handler {
 public:
  explicit Natives(RBrowser* b) : b_(b) {}
  bool Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& args,
               CefRefPtr<CefV8Value>& retval, CefString& exception) override;

 private:
  RBrowser* b_;
  IMPLEMENT_REFCOUNTING(Natives);
};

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
    if (handler_) {
      handler_->OnRenderThreadCreated(extra);
      handler_->OnWebKitInitialized();
    }
    for (;;) {
      Frame f;
      if (!NextFrame(f, NextTimerWait())) {
        if (eof_) break;
        RunDueTimers();
        continue;
      }
      Dispatch(f);
      RunDueTimers();
    }
    for (auto& b : browsers_) ReleaseDocument(*b.second);
    return 0;
  }

  bool Send(uint8_t kind, int browser_id, CefRefPtr<CefProcessMessage> m) {
    std::vector<uint8_t> bytes;
    return EncodeFrame(kind, browser_id, m, bytes) && WriteAll(fd_, bytes);
  }
  bool SendRaw(const std::vector<uint8_t>& bytes) { return WriteAll(fd_, bytes); }

  void Console(RBrowser& b, int level, const std::string& message, const std::string& source, int line) {
    auto m = CefProcessMessage::Create("console");
    auto a = m->GetArgumentList();
    a->SetInt(0, level);
    a->SetString(1, message);
    a->SetString(2, source);
    a->SetInt(3, line);
    Send(kFrameConsole, b.GetIdentifier(), m);
  }

  void ReportException(RBrowser& b, CefRefPtr<CefV8Exception> e) {
    if (!e) return;
    Console(b, 3, e->GetMessage(), e->GetScriptResourceName(), e->GetLineNumber());
    if (handler_ && stack_size_ > 0) {
      handler_->OnUncaughtException(&b, b.frame().get(), b.context, e,
                                    CefV8StackTrace::GetCurrent(stack_size_));
    }
  }

  void Navigate(RBrowser& b, const std::string& url) {
    auto m = CefProcessMessage::Create("navigate");
    m->GetArgumentList()->SetString(0, ResolveUrl(b.url, url));
    Send(kFrameNavigate, b.GetIdentifier(), m);
  }

  void OpenPopup(RBrowser& b, const std::string& url, const std::string& name) {
    auto m = CefProcessMessage::Create("popup");
    m->GetArgumentList()->SetString(0, ResolveUrl(b.url, url));
    m->GetArgumentList()->SetString(1, name);
    Send(kFrameOpenPopup, b.GetIdentifier(), m);
  }

  void FocusChanged(RBrowser& b, int index) {
    b.focused = index;
    if (!handler_) return;
    CefRefPtr<CefDOMNode> node;
    if (index >= 0 && index < static_cast<int>(b.elements.size()))
      node = new DomNodeImpl(b.elements[index], index);
    handler_->OnFocusedNodeChanged(&b, b.frame().get(), node);
  }

  void Eval(RBrowser& b, const std::string& code, const std::string& url, int line) {
    if (!b.context || !b.context->IsValid()) return;
    CefRefPtr<CefV8Value> result;
    CefRefPtr<CefV8Exception> exception;
    if (!b.context->Eval(code, url, line, result, exception)) ReportException(b, exception);
  }

  CefRefPtr<CefFrame> FrameFor(CefRefPtr<CefV8Context> context) {
    for (auto& b : browsers_) {
      if (b.second->context && context && b.second->context->IsSame(context)) return b.second->frame().get();
    }
    return nullptr;
  }

  std::map<int, CefRefPtr<RBrowser>> browsers_;

 private:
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
      uint8_t buf[65536];
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        eof_ = true;
        return false;
      }
      reader_.Append(buf, static_cast<size_t>(n));
    }
  }

  int NextTimerWait() {
    if (cef_impl::HasRendererTasks()) return 0;
    auto now = Clock::now();
    int wait = -1;
    for (auto& b : browsers_) {
      for (auto& t : b.second->timers) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.second.due - now).count();
        ms = std::max<int64_t>(0, ms);
        if (wait < 0 || ms < wait) wait = static_cast<int>(ms);
      }
    }
    return wait;
  }

  void RunDueTimers() {
    cef_impl::RunRendererTasks();
    auto now = Clock::now();
    for (auto& entry : browsers_) {
      RBrowser& b = *entry.second;
      std::vector<int> due;
      for (auto& t : b.timers) {
        if (t.second.due <= now) due.push_back(t.first);
      }
      for (int id : due) {
        auto it = b.timers.find(id);
        if (it == b.timers.end()) continue;
        if (it->second.repeat) {
          it->second.due = now + std::chrono::milliseconds(std::max(it->second.interval_ms, 1));
        } else {
          b.timers.erase(it);
        }
        CallEntry(b, "fireTimer", CefV8Value::CreateInt(id));
      }
    }
  }

  void CallEntry(RBrowser& b, const char* name, CefRefPtr<CefV8Value> arg) {
    CefV8ValueList args;
    if (arg) args.push_back(arg);
    CallEntry(b, name, args);
  }
  void CallEntry(RBrowser& b, const char* name, const CefV8ValueList& args) {
    if (!b.context || !b.context->IsValid() || !b.entry) return;
    b.context->Enter();
    auto fn = b.entry->GetValue(name);
    if (fn && fn->IsFunction() && !fn->ExecuteFunction(nullptr, args)) ReportException(b, fn->GetException());
    b.context->Exit();
  }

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
    CallEntry(b, "dispatchMouse", args);
  }

  void Dispatch(const Frame& f) {
    auto a = f.message->GetArgumentList();
    auto it = browsers_.find(f.browser_id);
    RBrowser* b = it == browsers_.end() ? nullptr : it->second.get();
    switch (f.kind) {
      case kFrameBrowserCreated:
        if (!b) {
          CefRefPtr<RBrowser> nb = new RBrowser(f.browser_id, a->GetBool(0));
          browsers_[f.browser_id] = nb;
          if (handler_) handler_->OnBrowserCreated(nb.get());
        }
        break;
      case kFrameLoad:
        if (b) LoadDocument(*b, a->GetInt(0), a->GetString(1), a->GetString(2));
        break;
      case kFrameProcessMessage:
        if (b && handler_) handler_->OnProcessMessageReceived(b, PID_BROWSER, f.message);
        break;
      case kFrameExecuteJavaScript:
        if (b) Eval(*b, a->GetString(0), a->GetString(1), a->GetInt(2));
        break;
      case kFrameFocus:
        if (b) CallEntry(*b, "dispatchWindow", CefV8Value::CreateString(a->GetBool(0) ? "focus" : "blur"));
        break;
      case kFrameMouse:
        if (b) DispatchMouse(*b, a);
        break;
      case kFrameBrowserDestroyed:
        if (b) {
          CefRefPtr<RBrowser> keep = b;
          ReleaseDocument(*b);
          browsers_.erase(f.browser_id);
          if (handler_) handler_->OnBrowserDestroyed(keep.get());
          keep->frame()->Detach();
        }
        break;
      default:
        break;
    }
  }

  void ReleaseDocument(RBrowser& b) {
    b.timers.clear();
    b.entry = nullptr;
    if (!b.context) return;
    auto context = b.context;
    if (handler_) handler_->OnContextReleased(&b, b.frame().get(), context);
    cef_standin::ReleaseV8Context(context);
    b.context = nullptr;
    b.focused = -1;
  }

  // Asks the browser process for a resource and waits for it; frames arriving meanwhile are kept.
  bool FetchResource(RBrowser& b, const std::string& url, std::string& text) {
    int id = ++next_request_;
    auto m = CefProcessMessage::Create("fetch");
    m->GetArgumentList()->SetInt(0, id);
    m->GetArgumentList()->SetString(1, url);
    if (!Send(kFrameResourceRequest, b.GetIdentifier(), m)) return false;
    std::deque<Frame> held;
    for (;;) {
      Frame f;
      int r = reader_.Next(f);
      if (r < 0) break;
      if (r == 0) {
        pollfd p{fd_, POLLIN, 0};
        if (poll(&p, 1, -1) < 0 && errno != EINTR) break;
        uint8_t buf[65536];
        ssize_t n = recv(fd_, buf, sizeof buf, 0);
        if (n <= 0) break;
        reader_.Append(buf, static_cast<size_t>(n));
        continue;
      }
      auto fa = f.message->GetArgumentList();
      if (f.kind == kFrameResourceReply && fa->GetInt(0) == id) {
        queued_.insert(queued_.end(), held.begin(), held.end());
        text = fa->GetString(2);
        return fa->GetBool(1);
      }
      held.push_back(f);
    }
    eof_ = true;
    queued_.insert(queued_.end(), held.begin(), held.end());
    return false;
  }

  void LoadDocument(RBrowser& b, int load_id, const std::string& url, const std::string& html) {
    ReleaseDocument(b);
    b.url = url;
    b.loading = true;
    ParsedPage page = ParsePage(html);
    b.elements = page.elements;

    auto committed = CefProcessMessage::Create("committed");
    committed->GetArgumentList()->SetInt(0, load_id);
    committed->GetArgumentList()->SetString(1, url);
    Send(kFrameCommitted, b.GetIdentifier(), committed);

    b.context = cef_standin::CreateV8Context();
    cef_standin::SetV8ContextOwner(b.context, &b, b.frame().get(), cef_impl::RendererTaskRunner());
    b.context->Enter();
    CefRefPtr<CefV8Value> boot;
    CefRefPtr<CefV8Exception> exception;
    if (b.context->Eval(kPageBootstrap, kPageObjectsUrl, 1, boot, exception) && boot->IsFunction()) {
      CefRefPtr<Natives> natives = new Natives(&b);
      auto n = CefV8Value::CreateObject(nullptr);
      for (const char* name :
           {"console", "reportError", "setTimer", "clearTimer", "navigate", "open", "focusChanged"}) {
        n->SetValue(name, CefV8Value::CreateFunction(name, natives.get()), V8_PROPERTY_ATTRIBUTE_NONE);
      }
      b.entry = boot->ExecuteFunction(
          nullptr, {b.context->GetGlobal(), n, CefV8Value::CreateString(ElementsJson(page.elements)),
                    CefV8Value::CreateString(url), CefV8Value::CreateString(page.title)});
      if (!b.entry)
        std::fprintf(stderr, "[cef] page objects failed: %s\n", boot->GetException()->GetMessage().c_str());
    }
    b.context->Exit();
    if (handler_) handler_->OnContextCreated(&b, b.frame().get(), b.context);

    for (const auto& s : page.scripts) {
      if (!b.context || !b.context->IsValid()) break;
      if (s.src.empty()) {
        Eval(b, s.code, url, s.line);
        continue;
      }
      std::string src_url = ResolveUrl(url, s.src), text;
      if (!FetchResource(b, src_url, text)) {
        Console(b, 3, "Failed to load resource: net::ERR_FILE_NOT_FOUND", src_url, 0);
        if (eof_) return;
        continue;
      }
      Eval(b, text, src_url, 1);
    }
    CallEntry(b, "finishLoad", nullptr);
    b.loading = false;
    auto done = CefProcessMessage::Create("done");
    done->GetArgumentList()->SetInt(0, load_id);
    done->GetArgumentList()->SetList(1, PaintSpecToList(page.paint));
    Send(kFrameLoadDone, b.GetIdentifier(), done);
  }

  const int fd_;
  CefRefPtr<CefRenderProcessHandler> handler_;
  FrameReader reader_;
  std::deque<Frame> queued_;
  bool eof_ = false;
  int stack_size_ = 0;
  int next_request_ = 0;
};

bool Natives::Execute(const CefString& name, CefRefPtr<CefV8Value>, const CefV8ValueList& args,
                      CefRefPtr<CefV8Value>& retval, CefString&) {
  if (!g_process) return false;
  RBrowser& b = *b_;
  std::string n = name.ToString();
  auto str = [&](size_t i) {
    return i < args.size() && args[i] ? args[i]->GetStringValue().ToString() : std::string();
  };
  auto num = [&](size_t i) { return i < args.size() && args[i] ? args[i]->GetDoubleValue() : 0.0; };
  if (n == "console") {
    std::string source = b.url;
    int line = 0;
    // The caller of console.*: the first frame outside the page objects' own script.
    auto trace = CefV8StackTrace::GetCurrent(8);
    for (int i = 0; trace && i < trace->GetFrameCount(); ++i) {
      auto frame = trace->GetFrame(i);
      if (frame->GetScriptName().ToString() == kPageObjectsUrl) continue;
      source = frame->GetScriptName().ToString();
      line = frame->GetLineNumber();
      break;
    }
    g_process->Console(b, static_cast<int>(num(0)), str(1), source, line);
  } else if (n == "reportError") {
    g_process->Console(b, 3, str(0), str(1), static_cast<int>(num(2)));
  } else if (n == "setTimer") {
    Timer t;
    t.interval_ms = static_cast<int>(std::min(num(1), 2147483647.0));
    t.repeat = args.size() > 2 && args[2]->GetBoolValue();
    t.due = Clock::now() + std::chrono::milliseconds(t.interval_ms);
    b.timers[static_cast<int>(num(0))] = t;
  } else if (n == "clearTimer") {
    b.timers.erase(static_cast<int>(num(0)));
  } else if (n == "navigate") {
    g_process->Navigate(b, str(0));
  } else if (n == "open") {
    g_process->OpenPopup(b, str(0), str(1));
  } else if (n == "focusChanged") {
    g_process->FocusChanged(b, static_cast<int>(num(0)));
  }
  retval = CefV8Value::CreateUndefined();
  return true;
}

bool RBrowser::SendProcessMessage(CefProcessId target_process, CefRefPtr<CefProcessMessage> message) {
  if (target_process != PID_BROWSER || !message || !message->IsValid() || !g_process) return false;
  return g_process->Send(kFrameProcessMessage, id_, message);
}

bool RFrame::IsValid() { return b_ != nullptr; }
void RFrame::LoadURL(const CefString& url) {
  if (b_ && g_process) g_process->Navigate(*b_, url.ToString());
}
void RFrame::ExecuteJavaScript(const CefString& code, const CefString& script_url, int start_line) {
  if (b_ && g_process) g_process->Eval(*b_, code.ToString(), script_url.ToString(), start_line);
}
int64_t RFrame::GetIdentifier() { return b_ ? b_->MainFrameId() : 0; }
CefString RFrame::GetURL() { return b_ ? CefString(b_->url) : CefString(); }
CefRefPtr<CefBrowser> RFrame::GetBrowser() { return b_; }
CefRefPtr<CefV8Context> RFrame::GetV8Context() { return b_ ? b_->context : nullptr; }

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
  cef_impl::RenderProcess process(static_cast<int>(fd), application);
  cef_impl::g_process = &process;
  int code = process.Run();
  cef_impl::g_process = nullptr;
  close(static_cast<int>(fd));
  return code;
}

namespace cef_standin {
bool SendRawFrameToBrowserForTesting(const std::vector<uint8_t>& bytes) {
  return cef_impl::g_process && cef_impl::g_process->SendRaw(bytes);
}
}  // namespace cef_standin
