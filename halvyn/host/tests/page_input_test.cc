// What a page's odd input does, end to end: the plug-in on the real browser engine, its pages in the real
// helper, the simulated editor behind it. The engine starts once per process, so each test runs as its
// own ctest entry.
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "cef_app.h"
#include "cef_runtime.h"
#include "client_handler.h"
#include "host_callbacks.h"
#include "panel_view.h"
#include "plugin_state.h"
#include "real_helper_fixture.h"
#include "standin/cef_runtime_testing.h"

namespace spine_test {
namespace {

namespace fs = std::filesystem;

class PageInput : public RealHelperTest {
 protected:
  // The application frame's panel shows www/index.html, with the host up: its requests run at once.
  void StartFrame() {
    ASSERT_EQ(Call("Startup"), 0);
    sim::RunIdle();
    HostCallback<int32_t (*)(int32_t)>(0)(2);
    ASSERT_TRUE(kst::cef::GetClientHandler());
    ASSERT_NE(FrameView(), nullptr);
    HostCallback<int32_t (*)(int32_t)>(0)(3);
  }
};

// The page's own code throws while its command is read: the call throws that, its callback is never
// called, and the editor plays nothing of it. A later request of the page is answered as usual.
TEST_F(PageInput, ACommandThatThrowsWhileReadThrowsToThePageAndPlaysNothing) {
  WriteFile("www/index.html",
            "<!doctype html><script>"
            "var named = new Proxy({_obj: 'document', name: 'from a proxy'},"
            "                      {ownKeys: function () { throw new Error('no keys today'); }});"
            "try {"
            "  _halvyn.ib.descriptor.batchPlay("
            "      [{name: 'make', descriptor: {null: {_ref: 'document'}, new: named}}], {synchronous: true},"
            "      function (err) { console.log('make answered: ' + (err ? err.message : 'ok')); });"
            "  console.log('make returned');"
            "} catch (e) { console.log('make threw: ' + e.message); }"
            "_halvyn.ib.descriptor.batchPlay("
            "    [{name: 'get', descriptor: {null: {_ref: [{_property: 'name'}, {_ref: 'application'}]}}}], {},"
            "    function (err, result) {"
            "      console.log('get answered: ' + (err ? err.message : JSON.stringify(result))); });"
            "</script>");
  StartFrame();
  ASSERT_TRUE(PumpUntil([&] { return ConsoleLog().find("get answered") != std::string::npos; })) << ConsoleLog();
  std::string log = ConsoleLog();
  EXPECT_NE(log.find("make threw: no keys today\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("make returned"), std::string::npos) << log;
  EXPECT_EQ(log.find("make answered"), std::string::npos) << log;
  EXPECT_NE(log.find("get answered: [{\"name\":\"Imbrast\"}]\n"), std::string::npos) << log;
  std::vector<std::string> played = sim::PlayedEvents();
  EXPECT_EQ(std::count(played.begin(), played.end(), "make"), 0);
  EXPECT_TRUE(sim::Documents().empty());
}

// A reply that fails a check while the helper turns it back into script values (an empty reference
// coming back) is that request's error, with the check's text; the render process lives on and answers.
TEST_F(PageInput, AReplyThatFailsACheckIsThatRequestsErrorAndTheRendererLivesOn) {
  WriteFile("www/index.html",
            "<!doctype html><script>"
            "_halvyn._debug.descriptorIdentity({}, {a: 1}, function (err, descriptor, reference) {"
            "  console.log('identity: ' + (err ? err.number + ' ' + err.message : 'ok'));"
            "  _halvyn.getPropertyValue('ui.tooltip.delay.coldToHot', {}, function (err, value) {"
            "    console.log('then a property: ' + (err ? err.message : typeof value)); });"
            "});"
            "</script>");
  StartFrame();
  kst::cef::PanelView* view = FrameView();
  ASSERT_TRUE(PumpUntil([&] { return cef_standin::GetRenderProcessIdForTesting(view->GetBrowser()) > 0; }));
  const int pid = cef_standin::GetRenderProcessIdForTesting(view->GetBrowser());
  ASSERT_TRUE(PumpUntil([&] { return ConsoleLog().find("then a property") != std::string::npos; }))
      << ConsoleLog();
  EXPECT_TRUE(Logged("identity: 1 require failed")) << ConsoleLog();
  EXPECT_TRUE(Logged("then a property: number")) << ConsoleLog();
  EXPECT_EQ(cef_standin::GetRenderProcessIdForTesting(view->GetBrowser()), pid);
  const std::vector<std::string>& events = view->LoadEvents();
  EXPECT_EQ(std::count(events.begin(), events.end(), "start"), 1);
}

// A frame made without a source by one of the plug-in's pages is that page's: its style can be set, its
// own bridge answers, and the plug-in dispatches its requests. A foreign page's empty frame stays refused.
TEST_F(PageInput, AnEmptyFrameOfAnOwnPageIsThatPagesWithAStyleAndTheBridge) {
  WriteFile("elsewhere/page.html",
            "<!doctype html><body><script>"
            "var f = document.createElement('iframe'); f.name = 'foreign-blank';"
            "document.body.appendChild(f);"
            "try { f.contentWindow._halvyn.getPropertyValue('ui.tooltip.delay.coldToHot', {}, function () {"
            "  console.log('foreign blank answered'); }); }"
            "catch (e) { console.log('foreign blank refused: ' + e.message); }"
            "</script>");
  const std::string foreign = "file://" + (folder_ / "elsewhere/page.html").string();
  WriteFile("www/index.html",
            "<!doctype html><body><script>"
            "var f = document.createElement('iframe'); f.name = 'blank';"
            "f.style.display = 'none';"
            "f.style.setProperty('background-color', 'red');"
            "console.log('style: ' + f.style.display + ' ' + f.style.backgroundColor + ' ' +"
            "            JSON.stringify(document.createElement('div').style));"
            "document.body.appendChild(f);"
            "f.contentWindow.eval(\"_halvyn.getPropertyValue('ui.tooltip.delay.coldToHot', {},"
            "    function (err, value) { console.log('blank frame: ' + (err ? err.message : typeof value)); })\");"
            "var g = document.createElement('iframe'); g.name = 'foreign'; g.src = '" +
                foreign +
                "'; document.body.appendChild(g);"
                "</script>");
  StartFrame();
  ASSERT_TRUE(PumpUntil([&] {
    std::string log = ConsoleLog();
    return log.find("blank frame: ") != std::string::npos && log.find("foreign blank ") != std::string::npos;
  })) << ConsoleLog();
  EXPECT_TRUE(Logged("style: none red {}")) << ConsoleLog();
  EXPECT_TRUE(Logged("blank frame: number")) << ConsoleLog();
  EXPECT_TRUE(Logged("foreign blank refused: _halvyn is only available to the plug-in's own pages")) << ConsoleLog();

  // The plug-in judges by the frames the browser recorded: the own page's empty frame is the page's,
  // the foreign page's is not.
  CefRefPtr<CefBrowser> browser = FrameView()->GetBrowser();
  CefRefPtr<kst::cef::ClientHandler> handler = kst::cef::GetClientHandler();
  CefRefPtr<CefFrame> blank = browser->GetFrame(CefString("blank"));
  CefRefPtr<CefFrame> foreignBlank = browser->GetFrame(CefString("foreign-blank"));
  ASSERT_TRUE(blank && foreignBlank);
  EXPECT_EQ(blank->GetURL().ToString(), "about:blank");
  EXPECT_EQ(foreignBlank->GetURL().ToString(), "about:blank");
  auto message = CefProcessMessage::Create("ksNoSuchCommand");
  EXPECT_TRUE(handler->OnProcessMessageReceived(browser, blank, PID_RENDERER, message));
  EXPECT_FALSE(handler->OnProcessMessageReceived(browser, foreignBlank, PID_RENDERER, message));
}

}  // namespace
}  // namespace spine_test
