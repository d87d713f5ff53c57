// A stand-in for the plug-in's renderer helper until the real one is built: it runs the render
// process role with no bridge of its own, and tells the page's console what start-up information the
// browser process gave it, so a run shows that information arriving in the child.
#include <sstream>

#include "cef_app.h"

namespace {

class StubApp : public CefApp, public CefRenderProcessHandler {
 public:
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override { return this; }

  void OnRenderThreadCreated(CefRefPtr<CefListValue> extraInfo) override {
    CefRefPtr<CefDictionaryValue> info =
        extraInfo && extraInfo->GetType(0) == VTYPE_DICTIONARY ? extraInfo->GetDictionary(0) : nullptr;
    std::ostringstream text;
    if (!info) {
      text << "no start-up information";
    } else {
      CefRefPtr<CefDictionaryValue> version = info->GetDictionary("version");
      if (version)
        text << "version " << version->GetInt("major") << "." << version->GetInt("minor") << "."
             << version->GetInt("patch");
      text << ", debugging port " << info->GetInt("RemoteDebuggingPort") << ", scale "
           << info->GetDouble("ScaleFactorKey");
    }
    startup_ = text.str();
  }

  void OnContextCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                        CefRefPtr<CefV8Context> context) override {
    // The text reaches the page as a value, never as script source.
    context->GetGlobal()->SetValue("helperStartup", CefV8Value::CreateString(startup_),
                                   V8_PROPERTY_ATTRIBUTE_NONE);
    CefRefPtr<CefV8Value> result;
    CefRefPtr<CefV8Exception> exception;
    context->Eval("console.log('helper start-up: ' + helperStartup)", "", 0, result, exception);
  }

 private:
  std::string startup_;
  IMPLEMENT_REFCOUNTING(StubApp);
};

}  // namespace

int main(int argc, char** argv) {
  CefMainArgs args(argc, argv);
  CefRefPtr<CefApp> app = new StubApp;
  int code = CefExecuteProcess(args, app, nullptr);
  return code < 0 ? 1 : code;
}
