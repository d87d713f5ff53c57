// Basic types of the Imbrast plug-in interface: results, identifiers, opaque handles, the entry record.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Every suite operation returns 0 or a host error; host errors lie in the signed 16-bit range,
// except the four-character codes the string suite answers for bad arguments.
typedef int32_t IBErr;
// Four-character identifiers: keys, classes, types, enumerations, units, events (first character high).
typedef uint32_t IBKey;

#define IB_FOURCC(a, b, c, d)                                                                                \
  ((IBKey)(((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | ((uint32_t)(uint8_t)(c) << 8) | \
           (uint32_t)(uint8_t)(d)))

enum {
  kIBNoErr = 0,
  kIBErrGeneral = -1,
  kIBErrFileNotFound = -43,
  kIBErrParam = -50,
  kIBErrNoMemory = -108,
  kIBErrBadHandle = -109,
  kIBErrUserCanceled = -128,
  kIBErrBufferTooSmall = -1703,
  kIBErrWrongType = -1700,
  kIBErrNoSuchKey = -1728,
  kIBErrNotHandled = -1708,
  kIBErrBadStream = -1751,
  kIBErrSuiteNotFound = -1752,
  kIBErrUnknownEvent = -1753,
};
// The string suite answers this for a null text.
#define kIBErrParmCode ((IBErr)0x5061726D) /* 'Parm' */

// Opaque host objects, 64-bit handles. The host validates every handle it is given.
typedef struct IBDescriptorOpaque* IBDescriptor;
typedef struct IBReferenceOpaque* IBReference;
typedef struct IBListOpaque* IBList;
typedef struct IBStringOpaque* IBString;
typedef struct IBHandleOpaque* IBHandle;
typedef void* IBPluginRef;

// Value type codes of descriptors and lists.
#define kIBTypeInteger IB_FOURCC('l', 'o', 'n', 'g')
#define kIBTypeLargeInteger IB_FOURCC('c', 'o', 'm', 'p')
#define kIBTypeFloat IB_FOURCC('d', 'o', 'u', 'b')
#define kIBTypeUnitFloat IB_FOURCC('U', 'n', 't', 'F')
#define kIBTypeText IB_FOURCC('T', 'E', 'X', 'T')
#define kIBTypeBoolean IB_FOURCC('b', 'o', 'o', 'l')
#define kIBTypeEnumerated IB_FOURCC('e', 'n', 'u', 'm')
#define kIBTypeClass IB_FOURCC('t', 'y', 'p', 'e')
#define kIBTypeGlobalClass IB_FOURCC('G', 'l', 'b', 'C')
#define kIBTypeObject IB_FOURCC('O', 'b', 'j', 'c')
#define kIBTypeGlobalObject IB_FOURCC('G', 'l', 'b', 'O')
#define kIBTypeReference IB_FOURCC('o', 'b', 'j', ' ')
#define kIBTypeList IB_FOURCC('V', 'l', 'L', 's')
#define kIBTypeAlias IB_FOURCC('a', 'l', 'i', 's')
#define kIBTypePath IB_FOURCC('P', 't', 'h', ' ')
#define kIBTypeRawData IB_FOURCC('t', 'd', 't', 'a')

// Reference element forms.
#define kIBFormClass IB_FOURCC('C', 'l', 's', 's')
#define kIBFormEnumerated IB_FOURCC('E', 'n', 'm', 'r')
#define kIBFormIdentifier IB_FOURCC('I', 'd', 'n', 't')
#define kIBFormIndex IB_FOURCC('i', 'n', 'd', 'x')
#define kIBFormName IB_FOURCC('n', 'a', 'm', 'e')
#define kIBFormOffset IB_FOURCC('r', 'e', 'l', 'e')
#define kIBFormProperty IB_FOURCC('p', 'r', 'o', 'p')

#define kIBClassNull IB_FOURCC('n', 'u', 'l', 'l')
// A handle value that stands for "no handle" in alias cells.
#define kIBNoHandleMarker IB_FOURCC('u', 't', 'x', 't')

// The record the host hands to PluginMain: the plug-in reads the second and the fourth word.
struct IBBasicSuite;
typedef struct IBPluginMessage {
  int64_t version;
  IBPluginRef pluginRef;
  int64_t reserved;
  const struct IBBasicSuite* basicSuite;
} IBPluginMessage;

typedef int32_t (*IBPluginMainProc)(const char* caller, const char* selector, void* message);

#ifdef __cplusplus
}
#endif
