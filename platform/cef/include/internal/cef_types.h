// Enumerations and plain records shared by the CEF stand-in's interfaces.
#pragma once

#include <cstdint>

// Value types of CefValue, CefDictionaryValue and CefListValue entries.
typedef enum {
  VTYPE_INVALID = 0,
  VTYPE_NULL,
  VTYPE_BOOL,
  VTYPE_INT,
  VTYPE_DOUBLE,
  VTYPE_STRING,
  VTYPE_BINARY,
  VTYPE_DICTIONARY,
  VTYPE_LIST,
} cef_value_type_t;
typedef cef_value_type_t CefValueType;

// The process a message is sent to.
typedef enum {
  PID_BROWSER,
  PID_RENDERER,
} cef_process_id_t;
typedef cef_process_id_t CefProcessId;

// Attributes of a property set with CefV8Value::SetValue; they combine as bits.
typedef enum {
  V8_PROPERTY_ATTRIBUTE_NONE = 0,
  V8_PROPERTY_ATTRIBUTE_READONLY = 1 << 0,
  V8_PROPERTY_ATTRIBUTE_DONTENUM = 1 << 1,
  V8_PROPERTY_ATTRIBUTE_DONTDELETE = 1 << 2,
} cef_v8_propertyattribute_t;
typedef cef_v8_propertyattribute_t CefV8PropertyAttribute;

// A calendar time in UTC, as CEF passes dates.
typedef struct _cef_time_t {
  int year;          // four digits
  int month;         // 1 = January
  int day_of_week;   // 0 = Sunday (read only)
  int day_of_month;  // 1-based
  int hour;
  int minute;
  int second;  // 0-60 (leap second)
  int millisecond;
} cef_time_t;
