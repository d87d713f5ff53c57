// The descriptor JSON form: host descriptors, references and lists to and from JSON-shaped values by
// the reserved keys ("_obj", "_value", "_unit", "_ref", "_enum", "_path", "_class", "_id", "_index",
// "_property", "_name", "_offset"), and the text form of four-character identifiers. Main thread only.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "action_facades.h"
#include "cef_values.h"
#include "json_provider.h"

namespace ib {

// Host values nested deeper than this are refused in both directions (ConversionError).
inline constexpr int kMaxDescriptorDepth = 500;

// "$" and the four characters, trailing blanks dropped, ending at an embedded zero; bytes of 0x80 and
// above read as Windows-1252.
std::string FourCharCodeToText(IBKey id);
// The "$" form back to a code; false when the text is not an acceptable "$" form.
bool TextToFourCharCode(const std::string& text, IBKey& id);
// The host's text id of the code, else FourCharCodeToText.
std::string IDToString(IBKey id);
// 0 for a null or empty text; a "$" form; else the host's id of the text.
IBKey StringToID(const char* text);
inline IBKey StringToID(const std::string& text) { return StringToID(text.c_str()); }
// The class that stands for JSON null.
IBKey JsonNullClass();

// JSON → host. The provider must be an object (a require failure otherwise).
void DescriptorFromProvider(ActionDescriptorFacade& holder, const json::JsonProvider& provider);
void ReferenceFromProvider(ActionReferenceFacade& holder, const json::JsonProvider& provider);
void FillDescriptorFromProvider(ActionDescriptorFacade& descriptor, const json::JsonProvider& provider,
                                int depth = 0);
void WriteValueToDescriptorKey(ActionDescriptorFacade& descriptor, IBKey key, const json::JsonProvider& value,
                               int depth = 0);
void WriteValueToList(ActionListFacade& list, const json::JsonProvider& value, int depth = 0);
void AddReferenceElement(ActionReferenceFacade& reference, const json::JsonProvider& element);
ActionReferenceFacade ReferenceFromJsonValue(const json::JsonValue& value);

// Host → JSON.
void WriteClassKey(IBKey cls, json::JsonConsumerMap& map);
void ReadDescriptorKeyToConsumer(const ActionDescriptorFacade& descriptor, IBKey key,
                                 json::JsonConsumerMap& map, int depth = 0);
void ReadListItemToConsumer(const ActionListFacade& list, uint32_t index, json::JsonConsumerList& out,
                            int depth = 0);
void WriteDescriptorProperties(const ActionDescriptorFacade& descriptor, json::JsonConsumerMap& map,
                               int depth = 0);
void WriteReferenceJson(const ActionReferenceFacade& reference, json::JsonConsumerMap& map);
void DescriptorToJson(const ActionDescriptorFacade& descriptor, json::JsonConsumer& consumer);
void ReferenceToJson(const ActionReferenceFacade& reference, json::JsonConsumer& consumer);
void DescriptorToJsonValue(const ActionDescriptorFacade& descriptor, json::JsonValue& out);
void ReferenceToJsonValue(const ActionReferenceFacade& reference, json::JsonValue& out);
// A new CEF dictionary holding the reference's JSON form.
CefRefPtr<CefDictionaryValue> ReferenceToCefDictionary(const ActionReferenceFacade& reference);
// The JSON text of a descriptor or reference.
void WriteDescriptorJsonText(const ActionDescriptorFacade& descriptor, std::ostream& out, bool pretty);
void WriteReferenceJsonText(const ActionReferenceFacade& reference, std::ostream& out, bool pretty);

}  // namespace ib
