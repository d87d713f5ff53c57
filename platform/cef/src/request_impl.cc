// Small CEF objects: requests, responses, drag data, menu models, context-menu parameters, the global
// request context and the cookie manager.
#include "request_impl.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "runtime.h"
#include "standin/cef_runtime_testing.h"
#include "wrapper/cef_closure_task.h"

namespace cef_impl {
namespace {

// Starts at 1, and the atomic increment gives requests made on different threads distinct
// identifiers.
std::atomic<uint64_t> g_next_request_id{1};

// A request whose strings and header map are guarded by mu_. The flags and the read-only switch
// are atomics, and the type, transition and identifier are const, so those are read without the
// lock.
class RequestImpl : public CefRequest {
 public:
  RequestImpl(std::string url, cef_resource_type_t type, cef_transition_type_t transition)
      : url_(std::move(url)), type_(type), transition_(transition), id_(g_next_request_id++) {}

  bool IsReadOnly() override { return read_only_; }
  CefString GetURL() override { return Get(url_); }
  void SetURL(const CefString& url) override { Set(url_, url.ToString()); }
  CefString GetMethod() override { return Get(method_); }
  void SetMethod(const CefString& method) override { Set(method_, method.ToString()); }
  void GetHeaderMap(HeaderMap& headerMap) override {
    std::lock_guard<std::mutex> l(mu_);
    headerMap = headers_;
  }
  void SetHeaderMap(const HeaderMap& headerMap) override {
    std::lock_guard<std::mutex> l(mu_);
    // A write to a read-only request is dropped silently; the caller gets no error and has to ask
    // IsReadOnly.
    if (!read_only_) headers_ = headerMap;
  }
  int GetFlags() override { return flags_; }
  void SetFlags(int flags) override {
    if (!read_only_) flags_ = flags;
  }
  CefString GetFirstPartyForCookies() override { return Get(first_party_); }
  void SetFirstPartyForCookies(const CefString& url) override { Set(first_party_, url.ToString()); }
  cef_resource_type_t GetResourceType() override { return type_; }
  cef_transition_type_t GetTransitionType() override { return transition_; }
  uint64_t GetIdentifier() override { return id_; }

  // Not part of the CefRequest interface; SetRequestReadOnly reaches it by casting. The switch
  // works both ways, so a locked request can be made writable again.
  void SetReadOnly(bool ro) { read_only_ = ro; }

 private:
  // Takes the field by reference so that its text is first read under the lock. The returned
  // CefString is built before the lock is released.
  CefString Get(const std::string& s) {
    std::lock_guard<std::mutex> l(mu_);
    return s;
  }
  // The caller has already converted the value, so the lock covers just the read-only check and
  // the move. On a read-only request the value is discarded.
  void Set(std::string& field, std::string value) {
    std::lock_guard<std::mutex> l(mu_);
    if (!read_only_) field = std::move(value);
  }

  std::mutex mu_;
  std::string url_;
  std::string method_ = "GET";
  std::string first_party_;
  HeaderMap headers_;
  std::atomic<int> flags_{0};
  std::atomic<bool> read_only_{false};
  const cef_resource_type_t type_;
  const cef_transition_type_t transition_;
  const uint64_t id_;
  IMPLEMENT_REFCOUNTING(RequestImpl);
};

// Plain storage for a response. No lock guards the fields, so callers must not change a response
// on one thread while another uses it.
class ResponseImpl : public CefResponse {
 public:
  bool IsReadOnly() override { return false; }
  cef_errorcode_t GetError() override { return error_; }
  void SetError(cef_errorcode_t error) override { error_ = error; }
  int GetStatus() override { return status_; }
  void SetStatus(int status) override { status_ = status; }
  CefString GetStatusText() override { return status_text_; }
  void SetStatusText(const CefString& statusText) override { status_text_ = statusText.ToString(); }
  CefString GetMimeType() override { return mime_; }
  void SetMimeType(const CefString& mimeType) override { mime_ = mimeType.ToString(); }

 private:
  cef_errorcode_t error_ = ERR_NONE;
  int status_ = 0;
  std::string status_text_, mime_;
  IMPLEMENT_REFCOUNTING(ResponseImpl);
};

// Drag data holding a link and a text fragment. Its kind is not stored but derived from which
// string is non-empty, so IsLink and IsFragment can both be true at once.
class DragDataImpl : public CefDragData {
 public:
  CefRefPtr<CefDragData> Clone() override {
    // Both strings are copied, so later changes to the clone leave the source as it was.
    auto* c = new DragDataImpl();
    c->link_ = link_;
    c->fragment_ = fragment_;
    return c;
  }
  bool IsReadOnly() override { return false; }
  bool IsLink() override { return !link_.empty(); }
  bool IsFragment() override { return !fragment_.empty(); }
  bool IsFile() override { return false; }
  CefString GetLinkURL() override { return link_; }
  CefString GetFragmentText() override { return fragment_; }
  void SetLinkURL(const CefString& url) override { link_ = url.ToString(); }
  void SetFragmentText(const CefString& text) override { fragment_ = text.ToString(); }

 private:
  std::string link_, fragment_;
  IMPLEMENT_REFCOUNTING(DragDataImpl);
};

// A menu kept as a vector in display order, where an item's index is its position. Command ids are
// not checked for duplicates; lookups by id find the first match. Inserting or removing shifts the
// indexes after that point, so an index kept from before may name another item.
class MenuModelImpl : public CefMenuModel {
 public:
  bool Clear() override {
    items_.clear();
    return true;
  }
  int GetCount() override { return static_cast<int>(items_.size()); }
  // The current count is a valid insertion index, so this appends.
  bool AddSeparator() override { return InsertSeparatorAt(GetCount()); }
  bool AddItem(int command_id, const CefString& label) override {
    return InsertItemAt(GetCount(), command_id, label);
  }
  bool AddCheckItem(int command_id, const CefString& label) override {
    items_.push_back({MENUITEMTYPE_CHECK, command_id, label.ToString(), true});
    return true;
  }
  bool InsertSeparatorAt(int index) override {
    // The upper bound is inclusive, unlike in RemoveAt: with three items, 0 to 3 are accepted and
    // 3 appends.
    if (index < 0 || index > GetCount()) return false;
    // A separator carries id -1, which is also what GetCommandIdAt returns for a bad index;
    // GetTypeAt tells the two apart.
    items_.insert(items_.begin() + index, {MENUITEMTYPE_SEPARATOR, -1, "", true});
    return true;
  }
  bool InsertItemAt(int index, int command_id, const CefString& label) override {
    if (index < 0 || index > GetCount()) return false;
    items_.insert(items_.begin() + index, {MENUITEMTYPE_COMMAND, command_id, label.ToString(), true});
    return true;
  }
  // An unknown id becomes index -1, which RemoveAt refuses, so the result is false. With duplicate
  // ids one call removes just the first.
  bool Remove(int command_id) override { return RemoveAt(GetIndexOf(command_id)); }
  bool RemoveAt(int index) override {
    // The index must name an existing item: with three items, 3 is refused here although
    // InsertItemAt takes it.
    if (index < 0 || index >= GetCount()) return false;
    items_.erase(items_.begin() + index);
    return true;
  }
  int GetIndexOf(int command_id) override {
    for (size_t i = 0; i < items_.size(); ++i) {
      // Separators are skipped, so looking up -1 cannot land on one through its placeholder id.
      if (items_[i].type != MENUITEMTYPE_SEPARATOR && items_[i].id == command_id) return static_cast<int>(i);
    }
    return -1;
  }
  int GetCommandIdAt(int index) override { return Valid(index) ? items_[index].id : -1; }
  CefString GetLabelAt(int index) override { return Valid(index) ? items_[index].label : std::string(); }
  MenuItemType GetTypeAt(int index) override { return Valid(index) ? items_[index].type : MENUITEMTYPE_NONE; }
  bool IsEnabledAt(int index) override { return Valid(index) && items_[index].enabled; }
  bool SetEnabledAt(int index, bool enabled) override {
    if (!Valid(index)) return false;
    items_[index].enabled = enabled;
    return true;
  }

 private:
  struct Item {
    MenuItemType type;
    int id;
    std::string label;
    bool enabled;
  };
  // Shared range check for the by-index accessors. The size is cast to int so that a negative
  // index is not compared as a huge unsigned number.
  bool Valid(int index) const { return index >= 0 && index < static_cast<int>(items_.size()); }
  std::vector<Item> items_;
  IMPLEMENT_REFCOUNTING(MenuModelImpl);
};

// A fixed snapshot of where and on what a context menu was opened. The page URL also answers for
// the frame URL, and there is no link, media or selection to report.
class ContextMenuParamsImpl : public CefContextMenuParams {
 public:
  ContextMenuParamsImpl(int x, int y, int flags, std::string page_url)
      : x_(x), y_(y), flags_(flags), page_url_(std::move(page_url)) {}
  int GetXCoord() override { return x_; }
  int GetYCoord() override { return y_; }
  TypeFlags GetTypeFlags() override { return static_cast<TypeFlags>(flags_); }
  CefString GetLinkUrl() override { return CefString(); }
  CefString GetPageUrl() override { return page_url_; }
  CefString GetFrameUrl() override { return page_url_; }
  MediaType GetMediaType() override { return CM_MEDIATYPE_NONE; }
  CefString GetSelectionText() override { return CefString(); }
  // Tests one bit of the flags, so other flags set alongside it do not change the answer.
  bool IsEditable() override { return (flags_ & CM_TYPEFLAG_EDITABLE) != 0; }

 private:
  int x_, y_, flags_;
  std::string page_url_;
  IMPLEMENT_REFCOUNTING(ContextMenuParamsImpl);
};

// Chooses how FlushStore behaves. It is read once per call, so a change affects later flushes and
// not those already posted or held.
std::atomic<int> g_cookie_flush_mode{cef_standin::kCookieFlushOnUi};
// Guards g_held_flushes, which FlushStore fills and CompleteHeldCookieFlushesForTesting empties.
std::mutex g_held_flushes_mutex;
std::vector<CefRefPtr<CefCompletionCallback>> g_held_flushes;

class CookieManagerImpl : public CefCookieManager {
 public:
  bool SetStoragePath(const CefString&, bool, CefRefPtr<CefCompletionCallback> callback) override {
    // The path and the session flag are ignored; only the completion is reported.
    return Complete(callback, TID_UI);
  }
  bool FlushStore(CefRefPtr<CefCompletionCallback> callback) override {
    switch (g_cookie_flush_mode.load()) {
      case cef_standin::kCookieFlushRefused:
        // Refusal means the callback is neither run nor kept.
        return false;
      case cef_standin::kCookieFlushNeverCompletes:
        // Reports that the flush was accepted, yet drops the callback, so a caller waiting for it
        // needs its own time limit.
        return true;
      case cef_standin::kCookieFlushHeld: {
        std::lock_guard<std::mutex> lock(g_held_flushes_mutex);
        // A null callback is not queued, so it does not count in the number released later, but
        // the flush is still accepted.
        if (callback) g_held_flushes.push_back(callback);
        return true;
      }
      case cef_standin::kCookieFlushOnIo:
        return Complete(callback, TID_IO);
      // Takes kCookieFlushOnUi as well as any value without a case of its own.
      default:
        return Complete(callback, TID_UI);
    }
  }

 private:
  // Posts the callback instead of calling it here, so OnComplete runs as a task on the named
  // thread. The closure holds a reference that keeps the callback alive until then. The result
  // tells whether the task was posted; with no callback there is nothing to post and it is true.
  static bool Complete(CefRefPtr<CefCompletionCallback> callback, CefThreadId thread) {
    if (!callback) return true;
    return CefPostTask(thread, CefCreateClosureTask([callback] { callback->OnComplete(); }));
  }
  IMPLEMENT_REFCOUNTING(CookieManagerImpl);
};

class RequestContextImpl : public CefRequestContext {
 public:
  bool IsGlobal() override { return true; }
  CefRefPtr<CefCookieManager> GetDefaultCookieManager(CefRefPtr<CefCompletionCallback> callback) override {
    return CefCookieManager::GetGlobalManager(callback);
  }
  IMPLEMENT_REFCOUNTING(RequestContextImpl);
};

}  // namespace

CefRefPtr<CefRequest> MakeRequest(const std::string& url, cef_resource_type_t type,
                                  cef_transition_type_t transition) {
  return new RequestImpl(url, type, transition);
}

void SetRequestReadOnly(CefRefPtr<CefRequest> request, bool read_only) {
  // The cast yields null for a null request or another implementation of CefRequest, and the call
  // then does nothing.
  if (auto* r = dynamic_cast<RequestImpl*>(request.get())) r->SetReadOnly(read_only);
}

CefRefPtr<CefContextMenuParams> MakeContextMenuParams(int x, int y, int type_flags,
                                                      const std::string& page_url) {
  return new ContextMenuParamsImpl(x, y, type_flags, page_url);
}

CefRefPtr<CefMenuModel> MakeMenuModel() { return new MenuModelImpl(); }

}  // namespace cef_impl

CefRefPtr<CefRequest> CefRequest::Create() { return cef_impl::MakeRequest("", RT_MAIN_FRAME, TT_EXPLICIT); }
CefRefPtr<CefResponse> CefResponse::Create() { return new cef_impl::ResponseImpl(); }
CefRefPtr<CefDragData> CefDragData::Create() { return new cef_impl::DragDataImpl(); }

CefRefPtr<CefRequestContext> CefRequestContext::GetGlobalContext() {
  // Built on the first call and shared by later ones; the static reference keeps it alive between
  // callers.
  static CefRefPtr<CefRequestContext> global = new cef_impl::RequestContextImpl();
  return global;
}

CefRefPtr<CefCookieManager> CefCookieManager::GetGlobalManager(CefRefPtr<CefCompletionCallback> callback) {
  static CefRefPtr<CefCookieManager> manager = new cef_impl::CookieManagerImpl();
  // Posted on every call that brings a callback, not just the one that creates the manager, and
  // whatever the flush mode.
  if (callback) CefPostTask(TID_UI, CefCreateClosureTask([callback] { callback->OnComplete(); }));
  return manager;
}

namespace cef_standin {
// Leaving the held mode does not release callbacks already held; that takes
// CompleteHeldCookieFlushesForTesting.
void SetCookieFlushModeForTesting(int mode) { cef_impl::g_cookie_flush_mode = mode; }
size_t CompleteHeldCookieFlushesForTesting() {
  std::vector<CefRefPtr<CefCompletionCallback>> held;
  {
    std::lock_guard<std::mutex> lock(cef_impl::g_held_flushes_mutex);
    // The swap empties the shared list in one step, so each held callback is released once.
    // Posting then happens without the lock, and a flush held meanwhile waits for the next call.
    held.swap(cef_impl::g_held_flushes);
  }
  for (auto& callback : held) CefPostTask(TID_IO, CefCreateClosureTask([callback] { callback->OnComplete(); }));
  // Counts the callbacks handed to the IO thread, which may not have run yet. Three held flushes,
  // one of them without a callback, give 2.
  return held.size();
}
CefRefPtr<CefMenuModel> CreateMenuModelForTesting() { return cef_impl::MakeMenuModel(); }
CefRefPtr<CefContextMenuParams> CreateContextMenuParamsForTesting(int x, int y, int type_flags) {
  return cef_impl::MakeContextMenuParams(x, y, type_flags, "");
}
}  // namespace cef_standin
