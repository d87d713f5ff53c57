// kst::cef::ClientHandler: the one engine client of the plug-in. It keeps the runtime's browser views,
// routes each engine callback to the view of its browser, hands page requests to the command
// registry, maps resource hosts, writes the console log, reloads crashed renderers (a few times a
// minute at most), and offers the developer menu, developer tools and tracing. Main thread, which is
// the engine's UI thread; BeginTracing and EndTracing may be called from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "browser_view.h"
#include "cef_client.h"
#include "norvik/geometry.h"

namespace kst::cef {

class BrowserViewOwner;
class ExtensionManager;
class HostSession;

enum DeveloperMenuCommand : int {
  kMenuShowDevTools = 26500,
  kMenuCloseDevTools = 26501,
  kMenuInspectElement = 26502,
  kMenuBeginTracing = 26505,
  kMenuEndTracing = 26506,
  kMenuReload = 26507,
};

// Whether panels' context menus show the developer entries (off: panels show no context menu).
void SetDeveloperContextMenuEnabled(bool enabled);
bool IsDeveloperContextMenuEnabled();

// The developer-tools browsers that are open, process-wide.
std::vector<CefRefPtr<CefBrowser>>& GetDevToolsBrowsers();

struct BrowserViewRequest {
  std::weak_ptr<BrowserViewOwner> owner;
  std::string url;
  void* parent = nullptr;
  norvik::Rect<double> bounds;  // DIP
  int32_t kind = 1;             // 0 application frame, 1 embedded, 2 overlay
  double scale = 1.0;
  bool visible = true;
  bool offscreen = true;
  int32_t windowlessFrameRate = 30;
  int32_t copyFrameRate = 0;
};

class ClientHandler : public CefClient,
                      public CefContextMenuHandler,
                      public CefDisplayHandler,
                      public CefDownloadHandler,
                      public CefDragHandler,
                      public CefFocusHandler,
                      public CefGeolocationHandler,
                      public CefJSDialogHandler,
                      public CefKeyboardHandler,
                      public CefLifeSpanHandler,
                      public CefLoadHandler,
                      public CefRenderHandler,
                      public CefRequestHandler {
 public:
  // consoleLogFile: the session's "console-log-file" (empty: beside the host executable).
  // wwwFolder: the plug-in's page folder, whose pages (and the mapped hosts') may send commands.
  ClientHandler(std::weak_ptr<HostSession> session, std::string consoleLogFile, std::string wwwFolder);
  ~ClientHandler() override;

  bool IsOpen() const { return open_; }
  void SetExtensionManager(std::shared_ptr<ExtensionManager> registry) { registry_ = std::move(registry); }
  std::shared_ptr<ExtensionManager> GetExtensionManager() const { return registry_; }
  void SetResourceMappings(const std::map<std::string, std::string>& mappings);
  const std::map<std::string, std::string>& GetResourceMappings() const { return mappings_; }
  // A further folder (as it is on disk) whose pages may send commands: the start page's.
  void AddOwnPageFolder(const std::string& folder) { ownFolders_.push_back(folder); }

  // The platform's view with its browser; empty when the handler is closed or no browser came.
  CefRefPtr<BrowserView> CreateBrowserView(const BrowserViewRequest& request);
  void RemoveBrowserView(BrowserView* view);
  BrowserView* FindBrowserView(CefRefPtr<CefBrowser> browser) const;
  CefRefPtr<BrowserView> FirstBrowserView() const;
  size_t BrowserViewCount() const { return views_.size(); }
  // Every view that is neither closed nor suspended, in order, until the visitor answers false; a
  // visitor that throws counts as true.
  void ForEachBrowserView(const std::function<bool(BrowserView&)>& visitor);
  // Detaches every view; the views stay listed until their browsers close.
  void Close();

  // ---- developer menu, developer tools, tracing ----
  void BuildDeveloperContextMenu(CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model);
  bool HandleDeveloperMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefContextMenuParams> params,
                                  int commandId);
  void ShowDevToolsAt(CefRefPtr<CefBrowserHost> host, const CefPoint& point);
  void ShowDevTools(BrowserView& view, const CefPoint& point);
  void CloseDevTools(BrowserView& view);
  // Closes every developer-tools window; with wait, pumps (through the guarded pump) until they are
  // gone, a bounded number of rounds.
  void CloseAllDevTools(bool wait);
  void BeginTracing();
  void EndTracing();
  // Where the last trace went without a dialog (no view to parent one); empty otherwise.
  std::string LastTraceFile() const { return lastTraceFile_; }
  void SetLastTraceFile(const std::string& file) { lastTraceFile_ = file; }

  // Reloads of crashed renderers allowed per view within a minute.
  static constexpr int kMaxCrashReloadsPerMinute = 3;
  // Console lines longer than this are cut in the log.
  static constexpr size_t kMaxConsoleLine = 4096;

  // ---- CefClient ----
  CefRefPtr<CefContextMenuHandler> GetContextMenuHandler() override { return this; }
  CefRefPtr<CefDisplayHandler> GetDisplayHandler() override { return this; }
  CefRefPtr<CefDownloadHandler> GetDownloadHandler() override { return this; }
  CefRefPtr<CefDragHandler> GetDragHandler() override { return this; }
  CefRefPtr<CefFocusHandler> GetFocusHandler() override { return this; }
  CefRefPtr<CefGeolocationHandler> GetGeolocationHandler() override { return this; }
  CefRefPtr<CefJSDialogHandler> GetJSDialogHandler() override { return this; }
  CefRefPtr<CefKeyboardHandler> GetKeyboardHandler() override { return this; }
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override { return this; }
  CefRefPtr<CefRenderHandler> GetRenderHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }
  // A message of the main frame's page.
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefProcessId source,
                                CefRefPtr<CefProcessMessage> message) override;
  // A message of |frame|'s page: dispatched only when the URL the browser loaded into the frame is one of
  // the plug-in's own pages.
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, CefProcessId source,
                                CefRefPtr<CefProcessMessage> message) override;

  // ---- context menu ----
  void OnBeforeContextMenu(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefContextMenuParams> params, CefRefPtr<CefMenuModel> model) override;
  bool OnContextMenuCommand(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefContextMenuParams> params, int commandId, EventFlags flags) override;

  // ---- display ----
  bool OnTooltip(CefRefPtr<CefBrowser> browser, CefString& text) override;
  bool OnConsoleMessage(CefRefPtr<CefBrowser> browser, const CefString& message, const CefString& source,
                        int line) override;

  // ---- download: nothing is ever downloaded ----
  void OnBeforeDownload(CefRefPtr<CefBrowser>, CefRefPtr<CefDownloadItem>, const CefString&,
                        CefRefPtr<CefBeforeDownloadCallback>) override {}

  // ---- focus ----
  void OnTakeFocus(CefRefPtr<CefBrowser> browser, bool next) override;
  bool OnSetFocus(CefRefPtr<CefBrowser> browser, FocusSource source) override;
  void OnGotFocus(CefRefPtr<CefBrowser> browser) override;

  // ---- geolocation ----
  bool OnRequestGeolocationPermission(CefRefPtr<CefBrowser> browser, const CefString& url, int requestId,
                                      CefRefPtr<CefGeolocationCallback> callback) override;

  // ---- life span ----
  void OnAfterCreated(CefRefPtr<CefBrowser> browser) override;
  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override;

  // ---- load ----
  void OnLoadingStateChange(CefRefPtr<CefBrowser> browser, bool loading, bool canGoBack,
                            bool canGoForward) override;
  void OnLoadStart(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                   TransitionType transition) override;
  void OnLoadEnd(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, int status) override;
  void OnLoadError(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame, ErrorCode errorCode,
                   const CefString& errorText, const CefString& failedUrl) override;

  // ---- render ----
  bool GetRootScreenRect(CefRefPtr<CefBrowser> browser, CefRect& rect) override;
  bool GetViewRect(CefRefPtr<CefBrowser> browser, CefRect& rect) override;
  bool GetScreenPoint(CefRefPtr<CefBrowser> browser, int viewX, int viewY, int& screenX,
                      int& screenY) override;
  bool GetScreenInfo(CefRefPtr<CefBrowser> browser, CefScreenInfo& info) override;
  void OnPaint(CefRefPtr<CefBrowser> browser, PaintElementType type, const RectList& dirtyRects,
               const void* buffer, int width, int height) override;
  void OnPopupShow(CefRefPtr<CefBrowser> browser, bool show) override;
  void OnPopupSize(CefRefPtr<CefBrowser> browser, const CefRect& rect) override;
  void OnCursorChange(CefRefPtr<CefBrowser> browser, CefCursorHandle cursor, CefRenderHandler::CursorType type,
                      const CefCursorInfo& customCursorInfo) override;
  bool StartDragging(CefRefPtr<CefBrowser> browser, CefRefPtr<CefDragData> dragData,
                     CefRenderHandler::DragOperationsMask allowedOps, int x, int y) override;
  void UpdateDragCursor(CefRefPtr<CefBrowser> browser, CefRenderHandler::DragOperation operation) override;
  // A windowed browser's frame on the shared surface (its pixels in this runtime).
  void OnSharedPaint(CefRefPtr<CefBrowser> browser, cef_paint_element_type_t type,
                     const std::vector<CefRect>& dirtyRects, void* sharedHandle, int width,
                     int height) override;

  // ---- request ----
  ReturnValue OnBeforeResourceLoad(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                                   CefRefPtr<CefRequest> request,
                                   CefRefPtr<CefRequestCallback> callback) override;
  bool OnQuotaRequest(CefRefPtr<CefBrowser> browser, const CefString& origin, int64_t newSize,
                      CefRefPtr<CefRequestCallback> callback) override;
  void OnProtocolExecution(CefRefPtr<CefBrowser> browser, const CefString& url, bool& allow) override;
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser, TerminationStatus status) override;

 private:
  std::weak_ptr<HostSession> session_;
  bool open_ = true;
  std::shared_ptr<ExtensionManager> registry_;
  std::vector<CefRefPtr<BrowserView>> views_;
  std::string consoleLogFile_;
  std::string consoleLogPath_;
  std::vector<std::string> ownFolders_;
  std::map<std::string, std::string> mappings_;
  // While a view is created: its parent and scale answer the engine's first geometry questions.
  void* creatingWindow_ = nullptr;
  double creatingScale_ = 1.0;
  norvik::Rect<double> creatingBounds_;
  // Recent crash reloads per browser id, in monotonic milliseconds.
  std::map<int, std::vector<uint64_t>> crashReloads_;
  std::string lastTraceFile_;

  IMPLEMENT_REFCOUNTING(ClientHandler);
};

}  // namespace kst::cef
