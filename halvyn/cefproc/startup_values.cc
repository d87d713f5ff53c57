// Reading the render thread's start-up dictionary.
#include "startup_values.h"

#include "checked_cef_values.h"

namespace zel {

RendererStartupValues& StartupValues() {
  static RendererStartupValues values;
  return values;
}

namespace {

// An integer as it is, a double truncated toward zero; anything else throws.
int ReadVersionNumber(const CheckedCefDictionary& version, const char* key) { return version.GetInt(key); }

}  // namespace

void ReadRendererStartupInfo(CefRefPtr<CefListValue> extraInfo, RendererStartupValues& values) {
  try {
    if (!extraInfo || !extraInfo->IsValid() || extraInfo->GetSize() == 0) return;
    if (extraInfo->GetType(0) != VTYPE_DICTIONARY) return;
    CefRefPtr<CefDictionaryValue> info = extraInfo->GetDictionary(0);
    if (!info) return;
    if (info->HasKey("RemoteDebuggingPort") && info->GetType("RemoteDebuggingPort") == VTYPE_INT)
      values.remoteDebuggingPort = info->GetInt("RemoteDebuggingPort");
    // An integer scale factor is not taken: only a double is.
    if (info->HasKey("ScaleFactorKey") && info->GetType("ScaleFactorKey") == VTYPE_DOUBLE)
      values.scaleFactor = info->GetDouble("ScaleFactorKey");
    if (info->HasKey("OwnPageFolders") && info->GetType("OwnPageFolders") == VTYPE_LIST) {
      CefRefPtr<CefListValue> folders = info->GetList("OwnPageFolders");
      // A handful at most: anything beyond is not what the plug-in sends.
      for (size_t i = 0; i < folders->GetSize() && i < 8; ++i) {
        std::string folder = folders->GetType(i) == VTYPE_STRING ? folders->GetString(i).ToString() : "";
        if (!folder.empty() && folder[0] == '/') values.ownPageFolders.push_back(folder);
      }
    }
    if (info->HasKey("version") && info->GetType("version") == VTYPE_DICTIONARY) {
      CheckedCefDictionary version(info->GetDictionary("version"));
      if (version.HasKey("major")) values.versionMajor = ReadVersionNumber(version, "major");
      if (version.HasKey("minor")) values.versionMinor = ReadVersionNumber(version, "minor");
      if (version.HasKey("patch")) values.versionPatch = ReadVersionNumber(version, "patch");
    }
  } catch (...) {
    // A malformed dictionary leaves the defaults; the natives answer with them.
  }
}

}  // namespace zel
