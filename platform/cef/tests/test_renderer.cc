// A render-process executable for the runtime tests: it plays the helper, reporting the render process
// handler's callbacks to the browser process and misbehaving on request.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "cef_app.h"
#include "standin/cef_message_wire.h"
#include "standin/cef_runtime_testing.h"

namespace {

// The channel's descriptor, from the command line.
int g_channel = -1;

// A frame of |kind| holding |body| as the runtime frames it.
std::vector<uint8_t> RawFrame(CefRefPtr<CefBrowser> browser, uint8_t kind, const std::vector<uint8_t>& body,
                              const int32_t* frameIndex = nullptr) {
  const size_t prefix = frameIndex ? 4 : 0;
  const uint32_t len = static_cast<uint32_t>(prefix + body.size() + 5);
  const int32_t id = browser->GetIdentifier();
  std::vector<uint8_t> bytes(9 + prefix + body.size());
  std::memcpy(bytes.data(), &len, 4);
  bytes[4] = kind;
  std::memcpy(bytes.data() + 5, &id, 4);
  if (frameIndex) std::memcpy(bytes.data() + 9, frameIndex, 4);
  if (!body.empty()) std::memcpy(bytes.data() + 9 + prefix, body.data(), body.size());
  return bytes;
}

// Writes a frame of |kind| holding |body| to the browser process as it is, past the runtime's own framing.
void SendRaw(CefRefPtr<CefBrowser> browser, uint8_t kind, const std::vector<uint8_t>& body,
             const int32_t* frameIndex = nullptr) {
  cef_standin::SendRawFrameToBrowserForTesting(RawFrame(browser, kind, body, frameIndex));
}

void SendRaw(CefRefPtr<CefBrowser> browser, uint8_t kind, CefRefPtr<CefProcessMessage> message,
             const int32_t* frameIndex) {
  std::vector<uint8_t> body;
  cef_standin::WriteProcessMessage(message, body);
  SendRaw(browser, kind, body, frameIndex);
}

class RendererApp : public CefApp, public CefRenderProcessHandler {
 public:
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

  void OnRenderThreadCreated(CefRefPtr<CefListValue> extra_info) override {
    order_.push_back("RenderThreadCreated");
    extra_ = extra_info->Copy();
    extra_read_only_ = extra_info->IsReadOnly();
  }
  void OnWebKitInitialized() override { order_.push_back("WebKitInitialized"); }
  void OnBrowserCreated(CefRefPtr<CefBrowser> browser) override {
    order_.push_back("BrowserCreated");
    browser_ = browser;
  }
  void OnContextCreated(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override {
    order_.push_back("ContextCreated");
    auto m = CefProcessMessage::Create("contextCreated");
    auto args = m->GetArgumentList();
    auto order = CefListValue::Create();
    for (size_t i = 0; i < order_.size(); ++i) order->SetString(i, order_[i]);
    args->SetList(0, order);
    args->SetList(1, extra_->Copy());
    args->SetBool(2, extra_read_only_);
    args->SetString(3, frame->GetURL());
    args->SetBool(4, frame->GetV8Context() && frame->GetV8Context()->IsSame(context));
    // The renderer's one frame: its identifier, and whether the browser finds it by that and by no name.
    int64_t id = frame->GetIdentifier();
    args->SetDouble(5, static_cast<double>(id));
    args->SetBool(6, browser->GetFrame(id).get() == frame.get() && !browser->GetFrame(id + 1) &&
                         browser->GetFrame(CefString()).get() == frame.get() &&
                         browser->GetFrameCount() == 1);
    browser->SendProcessMessage(PID_BROWSER, m);
  }
  void OnContextReleased(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context>) override {
    order_.push_back("ContextReleased");
  }
  // Sent on as "uncaught": the message, the line and the innermost function of the trace.
  void OnUncaughtException(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>, CefRefPtr<CefV8Context>,
                           CefRefPtr<CefV8Exception> exception, CefRefPtr<CefV8StackTrace> trace) override {
    auto m = CefProcessMessage::Create("uncaught");
    m->GetArgumentList()->SetString(0, exception->GetMessage());
    m->GetArgumentList()->SetInt(1, exception->GetLineNumber());
    m->GetArgumentList()->SetString(2, trace && trace->GetFrameCount() ? trace->GetFrame(0)->GetFunctionName()
                                                                       : CefString("(no frames)"));
    browser->SendProcessMessage(PID_BROWSER, m);
  }
  void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame>,
                            CefRefPtr<CefDOMNode> node) override {
    auto m = CefProcessMessage::Create("focusedNode");
    m->GetArgumentList()->SetBool(0, node != nullptr);
    m->GetArgumentList()->SetBool(1, node && node->IsEditable());
    browser->SendProcessMessage(PID_BROWSER, m);
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId,
                                CefRefPtr<CefProcessMessage> message) override {
    std::string name = message->GetName();
    if (name == "echo") {
      auto reply = CefProcessMessage::Create("echoReply");
      auto args = message->GetArgumentList();
      for (size_t i = 0; i < args->GetSize(); ++i)
        reply->GetArgumentList()->SetValue(i, args->GetValue(i)->Copy());
      browser->SendProcessMessage(PID_BROWSER, reply);
    } else if (name == "callBack") {
      // Calls the page's function named by element 0; answers whether the call failed and what it kept.
      CefRefPtr<CefV8Context> context = browser->GetMainFrame()->GetV8Context();
      if (!context || !context->Enter()) return true;
      CefRefPtr<CefV8Value> fn = context->GetGlobal()->GetValue(message->GetArgumentList()->GetString(0));
      const bool failed = fn && fn->IsFunction() && !fn->ExecuteFunction(nullptr, {});
      auto reply = CefProcessMessage::Create("calledBack");
      reply->GetArgumentList()->SetBool(0, failed);
      reply->GetArgumentList()->SetString(1, failed ? fn->GetException()->GetMessage() : CefString());
      context->Exit();
      browser->SendProcessMessage(PID_BROWSER, reply);
    } else if (name == "garbage") {
      // Element 0 picks the kind of damage.
      std::vector<uint8_t> bytes;
      int kind = message->GetArgumentList()->GetInt(0);
      if (kind == 0) {
        bytes = {0xFF, 0xFF, 0xFF, 0x7F, 1, 2, 3};  // a length past every limit
      } else if (kind == 3) {
        // A sound frame of one-byte nulls, one value more than a message may hold (with its list).
        const uint32_t nulls = cef_standin::kMaxWireValues;
        std::vector<uint8_t> body = {0x43, 0x50, 0x4D, 0x31, 1, 0, 0, 0, 'n'};
        body.insert(body.end(), reinterpret_cast<const uint8_t*>(&nulls),
                    reinterpret_cast<const uint8_t*>(&nulls) + 4);
        body.insert(body.end(), nulls, uint8_t{VTYPE_NULL});
        SendRaw(browser, 1, body);
        return true;
      } else {
        std::vector<uint8_t> body;
        cef_standin::WriteProcessMessage(CefProcessMessage::Create("x"), body);
        if (kind == 2) body.back() ^= 0xFF;  // a broken message inside a sound frame
        uint32_t len = static_cast<uint32_t>(body.size() + 5);
        int32_t id = browser->GetIdentifier();
        uint8_t frame_kind = kind == 1 ? 99 : 1;  // 99: a kind the browser process does not know
        bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&len), reinterpret_cast<uint8_t*>(&len) + 4);
        bytes.push_back(frame_kind);
        bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&id), reinterpret_cast<uint8_t*>(&id) + 4);
        bytes.insert(bytes.end(), body.begin(), body.end());
      }
      cef_standin::SendRawFrameToBrowserForTesting(bytes);
    } else if (name == "lie") {
      // Claims a commit of [element 0 as load id, element 1 as URL], then sends a message named "claimed"
      // from a frame index (element 2) that the page never made.
      auto args = message->GetArgumentList();
      auto committed = CefProcessMessage::Create("committed");
      committed->GetArgumentList()->SetInt(0, args->GetInt(0));
      committed->GetArgumentList()->SetString(1, args->GetString(1));
      int32_t index = args->GetInt(2);
      SendRaw(browser, 32, committed, nullptr);
      SendRaw(browser, 41, CefProcessMessage::Create("claimed"), &index);
    } else if (name == "stall") {
      // A message named "stalling", then the first bytes of a frame that never ends, in one write.
      std::vector<uint8_t> body;
      cef_standin::WriteProcessMessage(CefProcessMessage::Create("stalling"), body);
      std::vector<uint8_t> bytes = RawFrame(browser, 1, body);
      std::vector<uint8_t> begun = RawFrame(browser, 1, body);
      begun.resize(begun.size() - 1);
      bytes.insert(bytes.end(), begun.begin(), begun.end());
      cef_standin::SendRawFrameToBrowserForTesting(bytes);
    } else if (name == "hangUp") {
      // Lets go of the channel and stays: the descriptor becomes a pipe that never has data.
      int p[2];
      if (g_channel < 0 || pipe(p) != 0 || dup2(p[0], g_channel) < 0) std::abort();
      for (;;) pause();
    } else if (name == "crash") {
      std::abort();
    } else if (name == "exit") {
      _exit(3);
    } else {
      return false;
    }
    return true;
  }

 private:
  std::vector<std::string> order_;
  CefRefPtr<CefListValue> extra_ = CefListValue::Create();
  bool extra_read_only_ = false;
  CefRefPtr<CefBrowser> browser_;
  IMPLEMENT_REFCOUNTING(RendererApp);
};

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--cef-channel=", 14) == 0) g_channel = std::atoi(argv[i] + 14);
  }
  CefMainArgs args(argc, argv);
  CefRefPtr<CefApp> app = new RendererApp();
  return CefExecuteProcess(args, app, nullptr);
}
