// The thin layer between the plug-in and the host's suites: the suite table acquired at start-up,
// host errors as exceptions, External UI and action-control forwarders, the play helpers, host
// strings and handles, the panel locale and the exchange of descriptors as action streams.
// Main thread only.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "action_facades.h"
#include "cef_values.h"

namespace ib {

// ---- the suite table ----
struct HostSuiteEntry {
  const char* name;  // null ends the table
  int32_t version;
  const void** cell;
};
const HostSuiteEntry* GetHostSuiteTable();
extern const IBHandleSuite* gHostHandleSuite;
extern const IBActionControlSuite* gHostActionControlSuite;
extern const IBDescriptorSuite* gHostDescriptorSuite;
extern const IBReferenceSuite* gHostReferenceSuite;
extern const IBListSuite* gHostListSuite;
extern const IBStringSuite* gHostStringSuite;
extern const IBUtilitiesSuite* gHostUtilitiesSuite;
extern const IBExternalUISuite* gHostExternalUISuite;
extern const IBPropertySuite* gHostPropertySuite;

// Acquires every suite of the table in order; on the first failure releases what was acquired and
// answers that host result. Also keeps |basic| for freeing host blocks.
IBErr AcquireHostSuites(const IBBasicSuite* basic);
void ReleaseHostSuites(const IBBasicSuite* basic);

// kst::Exception 1100 "KJError: " and the error as a signed 16-bit decimal.
[[noreturn]] void ThrowKJError(IBErr error);

// ---- External UI forwarders ----
int32_t ExternalUIGetSlot1Int();  // the host state (1 idle); 0 without the suite
void ExternalUIGetSlot2(int32_t& a, int32_t& b, intptr_t c, intptr_t d);
void ExternalUICallSlot3(void* a, const void* b, int32_t c, void* d);
void ExternalUICallSlot16(void* window);
void* ExternalUIGetSlot17Pointer();
IBErr ExternalUICallSlot28(int32_t a, int32_t b);  // require failure without the suite
IBErr ExternalUICallSlot35(intptr_t a, intptr_t b, intptr_t c, intptr_t d);
IBErr ExternalUICallSlot38(int32_t document, const char* name, int32_t suppress, IBString uname);
std::string GetHostLocale();
// The panel language from the host locale ("en_GB", "en", "es_419", "es", "pt_BR", ...).
std::string GetUILocale();

// ---- descriptors as action streams ----
// A dictionary with a binary "_actionStream" goes to the host's reader after a structural check;
// any other dictionary is read as the descriptor JSON form.
ActionDescriptorFacade DeserializeDescriptor(CefRefPtr<CefDictionaryValue> dictionary);
ActionReferenceFacade DeserializeReference(CefRefPtr<CefDictionaryValue> dictionary);
// {"_actionStream": bytes}; an empty dictionary for an empty facade; a host failure throws 1100.
CefRefPtr<CefDictionaryValue> SerializeDescriptor(const ActionDescriptorFacade& descriptor);
CefRefPtr<CefDictionaryValue> SerializeReference(const ActionReferenceFacade& reference);

// ---- action control ----
IBKey StringIDToTypeID(const std::string& name);
std::string TypeIDToStringID(IBKey id);
IBErr PlayHostEvent(IBKey event, ActionDescriptorFacade& descriptor, int32_t dialogOption,
                    ActionDescriptorFacade& result, std::string& errorText);
IBErr PlayHostEventAsync(IBPluginRef plugin, IBKey event, ActionDescriptorFacade& descriptor,
                         int32_t dialogOption, IBAsyncPlayProc callback, void* context, int32_t& playId);
IBErr AddHostNotifier(IBPluginRef plugin, IBKey event, IBNotifierProc callback, void* data);
IBErr AddExtendedHostNotifier(IBPluginRef plugin, IBKey event, IBExtendedNotifierProc callback, void* data);
IBErr RemoveExtendedHostNotifier(IBPluginRef plugin, IBKey event);
IBErr ActionControlSlot4(intptr_t a, intptr_t b, intptr_t c, intptr_t d);
IBErr ActionControlSlot5(IBPluginRef plugin, IBKey event);
IBErr ActionControlSlot10(IBPluginRef plugin, int32_t playId);
void SetPlayOptions(ActionDescriptorFacade& descriptor);
// Error not 0 and not -128, and 'Msge' in the result: "error: <e> message: <text>".
void FormatPlayError(IBErr error, const ActionDescriptorFacade& result, std::string& text);
void SetHostNotificationsEnabled(bool enabled);

// ---- strings, handles, paths ----
std::string HostUnicodeStringToUtf8(IBString s);
IBString Utf8ToHostUnicodeString(const std::string& text);  // owned by the caller
std::string HostWideStringToUtf8(const char16_t* text);
void FreeHostWideString(char16_t*& text);

struct HostHandleHolder {
  IBHandle handle = nullptr;
};
struct HostStringHolder {
  IBString handle = nullptr;
};
void ReleaseHostHandle(HostHandleHolder& holder);
void ResetHostHandle(HostHandleHolder& holder, IBHandle handle);
IBHandle DetachHostHandle(HostHandleHolder& holder);
void ReleaseHostHandleNoThrow(HostHandleHolder& holder) noexcept;
void ReleaseHostString(HostStringHolder& holder);
void ResetHostString(HostStringHolder& holder, IBString handle);
IBString DetachHostString(HostStringHolder& holder);
void ReleaseHostStringNoThrow(HostStringHolder& holder) noexcept;

std::string StripTrailingBackslash(const std::string& path);
// A self-check of the string suite; the first failure is written as one line.
bool TestStringSuite(std::ostream& out);

// The biggest action stream the plug-in hands to the host.
inline constexpr size_t kMaxActionStreamBytes = 16u << 20;
// Checks the structure of an action stream of |kind| (0 descriptor, 2 reference) before the host
// reads it; a malformed stream throws norvik::cef::ConversionError naming what is wrong.
void ValidateActionStream(const uint8_t* bytes, size_t size, int kind);

}  // namespace ib
