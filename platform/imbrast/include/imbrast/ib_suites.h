// The host's suites as C function tables, each in its slot order (slot n is the table's n-th pointer).
// Every operation returns 0 or a host error (ib_types.h) unless it names another result.
// All suites are called on the host's main thread.
#pragma once

#include "imbrast/ib_types.h"

#ifdef __cplusplus
extern "C" {
#endif

// A slot that this host version does not offer; calling it answers kIBErrNotHandled.
typedef IBErr (*IBReservedProc)(void);

// ---- basic suite (handed to the plug-in in its entry record) ----
typedef struct IBBasicSuite {
  // The table comes back as an untyped pointer, so nothing checks that it fits: cast it to the
  // struct whose heading carries the same name and version that were passed in.
  IBErr (*AcquireSuite)(const char* name, int32_t version, const void** suite);  // 0
  // Takes the name and version again, not the table pointer, so a caller must keep both for as
  // long as it holds the suite.
  IBErr (*ReleaseSuite)(const char* name, int32_t version);                      // 1
  // The result is the answer itself, not an error code: 0 here means different, whereas 0 from
  // most other slots means success. It is also the reverse of strcmp, where 0 means equal.
  int32_t (*IsEqual)(const char* a, const char* b);                              // 2: 1 when equal
  // Returns the block directly, so there is no error code to look at. Blocks from here go back
  // through FreeBlock, not through the plug-in's own free or delete.
  void* (*AllocateBlock)(size_t size);                                           // 3
  // Also the way to free memory that the host allocated for the caller, such as the path from
  // GetFolder in the External UI suite.
  void (*FreeBlock)(void* block);                                                // 4
} IBBasicSuite;

// ---- "Imbrast Handle Suite for Plug-ins", version 2 ----
typedef struct IBHandleSuite {
  // The size is a signed 32-bit number, so a size_t has to be range-checked before it is narrowed:
  // 2147483647 is the largest size that can be expressed.
  IBErr (*New)(int32_t size, IBHandle* out);    // 0
  IBErr (*GetSize)(IBHandle h, int32_t* size);  // 1
  IBErr (*Dispose)(IBHandle h);                 // 2
  // IBHandle is opaque, so its bytes cannot be reached by dereferencing it; they are reached
  // through the address written here. Unlock takes the handle again, not this address, so keep
  // both until then.
  IBErr (*Lock)(IBHandle h, void** address);    // 3
  IBErr (*Unlock)(IBHandle h);                  // 4
  // The handle is passed by value, so the caller's handle variable is the same after a resize and
  // does not need to be replaced.
  IBErr (*SetSize)(IBHandle h, int32_t size);   // 5
} IBHandleSuite;

// ---- action control, "3eb0d966-56fa-4105-8791-98f0835223a5", version 6 ----
typedef void (*IBNotifierProc)(IBKey event, IBDescriptor descriptor, void* data);
// Has mode between the descriptor and data, so it is not interchangeable with IBNotifierProc.
// Casting one to the other would make the third argument, data, arrive where mode is expected.
typedef void (*IBExtendedNotifierProc)(IBKey event, IBDescriptor descriptor, int32_t mode, void* data);
// The completion of a posted play; the result descriptor belongs to the host and lives for the call.
typedef int32_t (*IBAsyncPlayProc)(int32_t playId, IBErr error, void* context, IBDescriptor result);
// Unlike the notifier callbacks, this one returns an error code, so each path through it has to
// return a value, with 0 for success.
typedef IBErr (*IBHistoryStateProc)(void* data);

// The reserved slots hold the later operations at their index. With 8-byte pointers AddNotifier,
// slot 8, lies at byte 64; if reserved7 were dropped it would move to byte 56, and calls to it and
// to the slots after it would reach the wrong host function.
typedef struct IBActionControlSuite {
  // The output comes first here and in Get, while the descriptor, reference and list suites put
  // their outputs last.
  IBErr (*Play)(IBDescriptor* result, IBKey event, IBDescriptor descriptor, int32_t dialogOption);  // 0
  IBErr (*Get)(IBDescriptor* result, IBReference reference);                                        // 1
  // The answer is an ordinary IBKey, so events and keys known by a string go into the same
  // parameters as those built with IB_FOURCC.
  IBErr (*StringIDToTypeID)(const char* stringId, IBKey* typeId);                                   // 2
  // This table has no slot that asks for the length first, so the caller has to choose a buffer
  // size up front and check the result.
  IBErr (*TypeIDToStringID)(IBKey typeId, char* buffer, int32_t bufferSize);                        // 3
  IBErr (*SetEventLogging)(intptr_t a, intptr_t b, intptr_t c, intptr_t d);                         // 4
  // A registration is named by plug-in and event alone. Neither the callback nor its data is
  // passed, so the call cannot say which of two callbacks for one event is meant.
  IBErr (*RemoveNotifier)(IBPluginRef plugin, IBKey event);                                         // 5
  // The name is an IBString, so it has to be made with the string suite first. State for the
  // callback travels through data, as the callback has no other parameter.
  IBErr (*RunInHistoryState)(IBReference target, IBHistoryStateProc callback, void* data,
                             IBString name);                                                   // 6
  IBReservedProc reserved7;                                                                    // 7
  IBErr (*AddNotifier)(IBPluginRef plugin, IBKey event, IBNotifierProc callback, void* data);  // 8
  // The completion comes through the callback, so context has to stay valid until then and must
  // not point into a stack frame that may already be gone. The playId written here is the one the
  // callback receives as its first argument. A callback that needs the result after it returns
  // must take its own copy, for example with Derive in the descriptor suite.
  IBErr (*PlayAsync)(IBPluginRef plugin, IBKey event, IBDescriptor descriptor, int32_t dialogOption,
                     IBAsyncPlayProc callback, void* context, int32_t* playId);  // 9
  // Needs the playId that PlayAsync wrote, so a caller that may cancel has to store it beside its
  // context.
  IBErr (*CancelAsyncPlay)(IBPluginRef plugin, int32_t playId);                  // 10
  IBReservedProc reserved11;                                                     // 11
  IBReservedProc reserved12;                                                     // 12
  // Extended notifiers have their own removal slot, 14; slot 5 is the counterpart of the plain
  // AddNotifier.
  IBErr (*AddExtendedNotifier)(IBPluginRef plugin, IBKey event, IBExtendedNotifierProc callback, void* data,
                               int32_t flags);                       // 13
  IBErr (*RemoveExtendedNotifier)(IBPluginRef plugin, IBKey event);  // 14
} IBActionControlSuite;

// ---- action descriptors, "22e05c50-95f1-4117-b424-7c3d7d093061", version 5 ----
typedef struct IBDescriptorSuite {
  // Each descriptor made here is the caller's to end with Free, on error paths too.
  IBErr (*Make)(IBDescriptor* out);                                                      // 0
  IBErr (*Free)(IBDescriptor d);                                                         // 1
  // The type code tells which getter fits the value: kIBTypeInteger goes with slot 22,
  // kIBTypeLargeInteger with slot 47, kIBTypeText with the string getters and kIBTypeRawData with
  // slots 44 and 45.
  IBErr (*GetType)(IBDescriptor d, IBKey key, IBKey* type);                              // 2
  // Together with GetCount this walks a descriptor whose keys are not known in advance: take the
  // key at an index, ask GetType for it, then call the matching getter.
  IBErr (*GetKey)(IBDescriptor d, uint32_t index, IBKey* key);                           // 3
  // The return value tells whether the question could be answered; the answer itself is in has. It
  // is a single byte, so passing the address of a wider, uninitialised integer would leave its
  // other bytes unset.
  IBErr (*HasKey)(IBDescriptor d, IBKey key, uint8_t* has);                              // 4
  // The count is unsigned: for an empty descriptor, count - 1 wraps to 4294967295, so a loop
  // running downwards needs a check for 0 first.
  IBErr (*GetCount)(IBDescriptor d, uint32_t* count);                                    // 5
  // Unlike IsEqual in the basic suite, this returns an error code and writes the answer through
  // equal; a return of 0 does not mean that the two differ.
  IBErr (*IsEqual)(IBDescriptor a, IBDescriptor b, uint8_t* equal);                      // 6
  IBErr (*Erase)(IBDescriptor d, IBKey key);                                             // 7
  IBErr (*Clear)(IBDescriptor d);                                                        // 8
  // Holds 32 bits only. A wider value belongs in PutInteger64, slot 46: narrowed to int32_t,
  // 4294967296 would arrive as 0.
  IBErr (*PutInteger)(IBDescriptor d, IBKey key, int32_t value);                         // 9
  IBErr (*PutFloat)(IBDescriptor d, IBKey key, double value);                            // 10
  IBErr (*PutUnitFloat)(IBDescriptor d, IBKey key, IBKey unit, double value);            // 11
  IBErr (*PutCString)(IBDescriptor d, IBKey key, const char* text);                      // 12
  IBErr (*PutBoolean)(IBDescriptor d, IBKey key, uint8_t value);                         // 13
  IBErr (*PutList)(IBDescriptor d, IBKey key, IBList list);                              // 14
  // The class is given beside the nested descriptor, and GetObject hands both back as a pair.
  // Global objects use their own slots, 16 and 30, and their own type code.
  IBErr (*PutObject)(IBDescriptor d, IBKey key, IBKey cls, IBDescriptor value);          // 15
  IBErr (*PutGlobalObject)(IBDescriptor d, IBKey key, IBKey cls, IBDescriptor value);    // 16
  // Key, type and value are all plain IBKey numbers, so the compiler does not notice when two of
  // them are swapped.
  IBErr (*PutEnumerated)(IBDescriptor d, IBKey key, IBKey type, IBKey value);            // 17
  IBErr (*PutReference)(IBDescriptor d, IBKey key, IBReference ref);                     // 18
  IBErr (*PutClass)(IBDescriptor d, IBKey key, IBKey cls);                               // 19
  IBErr (*PutGlobalClass)(IBDescriptor d, IBKey key, IBKey cls);                         // 20
  IBErr (*PutAlias)(IBDescriptor d, IBKey key, IBHandle alias);                          // 21
  IBErr (*GetInteger)(IBDescriptor d, IBKey key, int32_t* value);                        // 22
  IBErr (*GetFloat)(IBDescriptor d, IBKey key, double* value);                           // 23
  IBErr (*GetUnitFloat)(IBDescriptor d, IBKey key, IBKey* unit, double* value);          // 24
  // Call this before GetCString to size the buffer. Allocating length + 1 bytes and passing that
  // as size leaves room for a terminator whether or not the length counts one.
  IBErr (*GetCStringLength)(IBDescriptor d, IBKey key, uint32_t* length);                // 25
  IBErr (*GetCString)(IBDescriptor d, IBKey key, char* buffer, uint32_t size);           // 26
  IBErr (*GetBoolean)(IBDescriptor d, IBKey key, uint8_t* value);                        // 27
  IBErr (*GetList)(IBDescriptor d, IBKey key, IBList* list);                             // 28
  IBErr (*GetObject)(IBDescriptor d, IBKey key, IBKey* cls, IBDescriptor* value);        // 29
  IBErr (*GetGlobalObject)(IBDescriptor d, IBKey key, IBKey* cls, IBDescriptor* value);  // 30
  IBErr (*GetEnumerated)(IBDescriptor d, IBKey key, IBKey* type, IBKey* value);          // 31
  IBErr (*GetReference)(IBDescriptor d, IBKey key, IBReference* ref);                    // 32
  IBErr (*GetClass)(IBDescriptor d, IBKey key, IBKey* cls);                              // 33
  IBErr (*GetGlobalClass)(IBDescriptor d, IBKey key, IBKey* cls);                        // 34
  IBErr (*GetAlias)(IBDescriptor d, IBKey key, IBHandle* alias);                         // 35
  // Five placeholders, 36 to 40, keep PutString at slot 41, which is byte 328 with 8-byte
  // pointers. Without them it would sit at byte 288.
  IBReservedProc reserved36;                                                             // 36
  IBReservedProc reserved37;                                                             // 37
  IBReservedProc reserved38;                                                             // 38
  IBReservedProc reserved39;                                                             // 39
  IBReservedProc reserved40;                                                             // 40
  IBErr (*PutString)(IBDescriptor d, IBKey key, IBString text);                          // 41
  // Yields an IBString rather than filling a buffer; its text is read with CopyUTF16 or CopyUTF8
  // of the string suite.
  IBErr (*GetString)(IBDescriptor d, IBKey key, IBString* text);                         // 42
  IBErr (*PutData)(IBDescriptor d, IBKey key, int32_t length, const void* bytes);        // 43
  IBErr (*GetDataLength)(IBDescriptor d, IBKey key, int32_t* length);                    // 44
  // There is no size parameter, so the host cannot be told how large the buffer is. Ask
  // GetDataLength first and provide at least that many bytes: a reported length of 10 needs a
  // buffer of 10 or more.
  IBErr (*GetData)(IBDescriptor d, IBKey key, void* buffer);                             // 45
  IBErr (*PutInteger64)(IBDescriptor d, IBKey key, int64_t value);                       // 46
  IBErr (*GetInteger64)(IBDescriptor d, IBKey key, int64_t* value);                      // 47
  IBErr (*MakeWithClass)(IBKey cls, IBDescriptor* out);                                  // 48
  IBErr (*GetDescriptorClass)(IBDescriptor d, IBKey* cls);                               // 49
  // A copy of d for the caller; a and b name the caller's purpose and are only recorded.
  IBErr (*Derive)(IBDescriptor d, IBDescriptor* out, intptr_t a, intptr_t b, int32_t flags);  // 50
} IBDescriptorSuite;

// ---- action references, "227e76a5-cd9d-4989-895c-e06e731e0d8e", version 3 ----
typedef struct IBReferenceSuite {
  IBErr (*Make)(IBReference* out);                                            // 0
  IBErr (*Free)(IBReference r);                                               // 1
  // The form decides which getter applies: kIBFormIndex goes with slot 13, kIBFormIdentifier with
  // 14, kIBFormOffset with 15, kIBFormEnumerated with 16, kIBFormProperty with 17 and kIBFormName
  // with the name getters. For kIBFormClass the class from GetDesiredClass is all there is to
  // read.
  IBErr (*GetForm)(IBReference r, IBKey* form);                               // 2
  IBErr (*GetDesiredClass)(IBReference r, IBKey* cls);                        // 3
  IBErr (*PutCName)(IBReference r, IBKey cls, const char* name);              // 4
  IBErr (*PutIndex)(IBReference r, IBKey cls, int32_t index);                 // 5
  // Identifiers are unsigned while indexes and offsets are signed. An id such as 4000000000 fits
  // here but not in an int32_t, so do not pass ids through a signed variable.
  IBErr (*PutIdentifier)(IBReference r, IBKey cls, uint32_t id);              // 6
  // The offset is signed, so it can express a step in either direction, such as -1 or 1.
  IBErr (*PutOffset)(IBReference r, IBKey cls, int32_t offset);               // 7
  // The order is class, enumeration type, value. All three are IBKey, so a swapped pair compiles
  // without complaint.
  IBErr (*PutEnumerated)(IBReference r, IBKey cls, IBKey type, IBKey value);  // 8
  IBErr (*PutProperty)(IBReference r, IBKey cls, IBKey key);                  // 9
  IBErr (*PutClass)(IBReference r, IBKey cls);                                // 10
  IBErr (*GetCNameLength)(IBReference r, uint32_t* length);                   // 11
  IBErr (*GetCName)(IBReference r, char* buffer, uint32_t size);              // 12
  IBErr (*GetIndex)(IBReference r, int32_t* index);                           // 13
  IBErr (*GetIdentifier)(IBReference r, uint32_t* id);                        // 14
  IBErr (*GetOffset)(IBReference r, int32_t* offset);                         // 15
  IBErr (*GetEnumerated)(IBReference r, IBKey* type, IBKey* value);           // 16
  IBErr (*GetProperty)(IBReference r, IBKey* key);                            // 17
  // The getters take no element index, so a nested reference is read by stepping: fetch the
  // container, then run GetForm and the matching getter on that.
  IBErr (*GetContainer)(IBReference r, IBReference* container);               // 18
  IBErr (*PutName)(IBReference r, IBKey cls, IBString name);                  // 19
  IBErr (*GetName)(IBReference r, IBString* name);                            // 20
} IBReferenceSuite;

// ---- action lists, "275cdb98-eaa1-44c2-8c51-514c31637b17", version 3 ----
typedef struct IBListSuite {
  // The put slots take neither an index nor a key, and the table names no operation to replace or
  // remove an element, so a changed list is built anew.
  IBErr (*Make)(IBList* out);                                                           // 0
  IBErr (*Free)(IBList l);                                                              // 1
  // Elements of one list can differ in type, so ask for each index before choosing a getter.
  IBErr (*GetType)(IBList l, uint32_t index, IBKey* type);                              // 2
  IBErr (*GetCount)(IBList l, uint32_t* count);                                         // 3
  // Slot numbers do not carry over between tables: PutInteger is slot 4 here but slot 9 in the
  // descriptor suite. Code that works with slot numbers must use those of the right table.
  IBErr (*PutInteger)(IBList l, int32_t value);                                         // 4
  IBErr (*PutFloat)(IBList l, double value);                                            // 5
  IBErr (*PutUnitFloat)(IBList l, IBKey unit, double value);                            // 6
  IBErr (*PutCString)(IBList l, const char* text);                                      // 7
  IBErr (*PutBoolean)(IBList l, uint8_t value);                                         // 8
  IBErr (*PutList)(IBList l, IBList value);                                             // 9
  IBErr (*PutObject)(IBList l, IBKey cls, IBDescriptor value);                          // 10
  IBErr (*PutGlobalObject)(IBList l, IBKey cls, IBDescriptor value);                    // 11
  IBErr (*PutEnumerated)(IBList l, IBKey type, IBKey value);                            // 12
  IBErr (*PutReference)(IBList l, IBReference ref);                                     // 13
  IBErr (*PutClass)(IBList l, IBKey cls);                                               // 14
  IBErr (*PutGlobalClass)(IBList l, IBKey cls);                                         // 15
  IBErr (*PutAlias)(IBList l, IBHandle alias);                                          // 16
  IBErr (*GetInteger)(IBList l, uint32_t index, int32_t* value);                        // 17
  IBErr (*GetFloat)(IBList l, uint32_t index, double* value);                           // 18
  IBErr (*GetUnitFloat)(IBList l, uint32_t index, IBKey* unit, double* value);          // 19
  // As with descriptors, ask for the length before GetCString and allocate one byte more.
  IBErr (*GetCStringLength)(IBList l, uint32_t index, uint32_t* length);                // 20
  IBErr (*GetCString)(IBList l, uint32_t index, char* buffer, uint32_t size);           // 21
  IBErr (*GetBoolean)(IBList l, uint32_t index, uint8_t* value);                        // 22
  IBErr (*GetList)(IBList l, uint32_t index, IBList* value);                            // 23
  IBErr (*GetObject)(IBList l, uint32_t index, IBKey* cls, IBDescriptor* value);        // 24
  IBErr (*GetGlobalObject)(IBList l, uint32_t index, IBKey* cls, IBDescriptor* value);  // 25
  IBErr (*GetEnumerated)(IBList l, uint32_t index, IBKey* type, IBKey* value);          // 26
  IBErr (*GetReference)(IBList l, uint32_t index, IBReference* ref);                    // 27
  IBErr (*GetClass)(IBList l, uint32_t index, IBKey* cls);                              // 28
  IBErr (*GetGlobalClass)(IBList l, uint32_t index, IBKey* cls);                        // 29
  IBErr (*GetAlias)(IBList l, uint32_t index, IBHandle* alias);                         // 30
  IBErr (*PutData)(IBList l, int32_t length, const void* bytes);                        // 31
  IBErr (*GetDataLength)(IBList l, uint32_t index, int32_t* length);                    // 32
  // Again without a size parameter: the buffer must hold the number of bytes that GetDataLength
  // reported for the same index.
  IBErr (*GetData)(IBList l, uint32_t index, void* buffer);                             // 33
  // Slots 34 and 35 are placeholders that keep PutString at slot 36, byte 288 with 8-byte
  // pointers.
  IBReservedProc reserved34;                                                            // 34
  IBReservedProc reserved35;                                                            // 35
  IBErr (*PutString)(IBList l, IBString text);                                          // 36
  IBErr (*GetString)(IBList l, uint32_t index, IBString* text);                         // 37
  IBErr (*PutInteger64)(IBList l, int64_t value);                                       // 38
  IBErr (*GetInteger64)(IBList l, uint32_t index, int64_t* value);                      // 39
} IBListSuite;

// ---- "Imbrast Unicode String Suite", version 2 ----
typedef struct IBStringSuite {
  // No length is passed, so the text must end with a zero unit, and an embedded zero ends it
  // early; slot 2 takes a length instead. A null text is answered with kIBErrParmCode, 0x5061726D,
  // which is a positive number: test the result against 0, because a check for negative values
  // would miss it.
  IBErr (*MakeFromUTF16)(const char16_t* text, IBString* out);                            // 0
  IBErr (*MakeFromUTF8)(const char* text, IBString* out);                                 // 1
  IBErr (*MakeFromUTF16WithLength)(const char16_t* text, int32_t length, IBString* out);  // 2
  // The count includes the terminator, so it is the array size to allocate and to pass to
  // CopyUTF16: "abc" gives 4 and an empty string gives 1. It counts units, not characters, so a
  // single character that needs a surrogate pair gives 3.
  IBErr (*GetUTF16Length)(IBString s, int32_t* length);                                   // 3: units + 1
  IBErr (*CopyUTF16)(IBString s, char16_t* buffer, int32_t size);                         // 4
  // Gives the caller a string handle of its own, which needs its own Release besides the one for
  // the original.
  IBErr (*Duplicate)(IBString s, IBString* out);                                          // 5
  IBErr (*IsEqual)(IBString a, IBString b, uint8_t* equal);                               // 6
  // Slots 7 to 11 are placeholders; they keep Release at slot 12, byte 96 with 8-byte pointers.
  IBReservedProc reserved7;                                                               // 7
  IBReservedProc reserved8;                                                               // 8
  IBReservedProc reserved9;                                                               // 9
  IBReservedProc reserved10;                                                              // 10
  IBReservedProc reserved11;                                                              // 11
  IBErr (*Release)(IBString s);                                                           // 12
  IBReservedProc reserved13;                                                              // 13
  IBReservedProc reserved14;                                                              // 14
  IBReservedProc reserved15;                                                              // 15
  IBReservedProc reserved16;                                                              // 16
  IBReservedProc reserved17;                                                              // 17
  // Unlike GetUTF16Length this leaves the terminator out: "abc" gives 3 here and 4 there. Pass
  // length + 1 as the size to CopyUTF8, since a size of 3 leaves room for only two bytes and the
  // terminator.
  IBErr (*GetUTF8Length)(IBString s, int32_t* length);  // 18: bytes, no terminator
  // Copies at most size - 1 bytes and a terminator; a buffer too small answers kIBErrBufferTooSmall.
  IBErr (*CopyUTF8)(IBString s, char* buffer, int32_t size, int32_t terminate);  // 19
} IBStringSuite;

// ---- "Imbrast Utilities Suite for Plug-ins", version 1 ----
typedef struct IBUtilitiesSuite {
  IBReservedProc reserved0;              // 0
  IBReservedProc reserved1;              // 1
  IBErr (*ShowAlert)(const char* text);  // 2
  IBReservedProc reserved3;              // 3
  IBReservedProc reserved4;              // 4
  IBReservedProc reserved5;              // 5
  // An alias for a path; a path that does not exist still yields an alias with kIBErrFileNotFound.
  IBErr (*PathToAlias)(const char16_t* path, IBHandle* alias);  // 6
  // The alias's path into capacity units with a terminator; too small: truncated, kIBErrBufferTooSmall.
  IBErr (*AliasToPath)(IBHandle alias, char16_t* buffer, int32_t capacity);  // 7
} IBUtilitiesSuite;

// ---- "Imbrast Property Suite for Plug-ins", version 1 ----
typedef struct IBPropertySuite {
  // Signature, key and index together name a property. Only an integer can be written, while
  // GetProperty has outputs for both an integer and a handle.
  IBErr (*SetProperty)(IBKey signature, IBKey key, int32_t index, int64_t value);                     // 0
  IBErr (*GetProperty)(IBKey signature, IBKey key, int32_t index, int64_t* value, IBHandle* handle);  // 1
} IBPropertySuite;

// ---- "KJ Suites Suite", version 2: suites added by plug-ins ----
typedef struct IBSuitesSuite {
  IBReservedProc reserved0;  // 0
  IBReservedProc reserved1;  // 1
  // The table is passed without a size, so the host has no way to know how much to copy. Keep it
  // in static or otherwise lasting storage until RemoveSuite has been called.
  IBErr (*AddSuite)(void* a, void* b, const char* name, int32_t apiVersion, int32_t internalVersion,
                    const void* table, void** added);                            // 2
  // Identifies the suite by the same a, b, name and apiVersion as AddSuite; the internal version
  // and the added pointer are not needed.
  IBErr (*RemoveSuite)(void* a, void* b, const char* name, int32_t apiVersion);  // 3
} IBSuitesSuite;

// ---- the plug-in's callback table, handed to the External UI suite (version 3) ----
typedef struct IBHostCallbackTable {
  // The table's own version, which is separate from the version of the suite that receives it. On
  // a 64-bit build four bytes of padding follow, so entries start at byte 8 and the record takes
  // 144 bytes.
  int32_t version;
  // Untyped pointers with valid indexes 0 to 16. The function types below give the signature for
  // the indexes in their brackets; since the array keeps no type, an entry stored under the wrong
  // index compiles and is then called with the wrong arguments.
  void* entries[17];
} IBHostCallbackTable;

typedef int32_t (*IBHostStateProc)(int32_t state);                                         // [0]
typedef void (*IBHostEventProc)(IBKey event, IBDescriptor descriptor);                     // [7]
typedef void (*IBHostVoidProc)(void);                                                      // [1], [8], [14]
typedef void* (*IBHostWindowFromPointProc)(double x, double y, int32_t kind);              // [9]
typedef void (*IBHostTextProc)(const char* text);                                          // [3], [5]
typedef void (*IBHostProgressProc)(const char* title, int32_t phase, int32_t completion);  // [4]
typedef void (*IBHostLocationProc)(double x, double y);                                    // [6]

// Passed to Initialize by pointer, so the field order is part of the interface. On a 64-bit build
// reply lies at byte 4, reserved2 at 8 and icuDataMissing at 16.
typedef struct IBExternalUIInit {
  int32_t reserved;
  // Clear the record before Initialize, so that a non-zero value can only come from the host.
  // Check this as well as the return value, because they answer different questions.
  int32_t reply;  // the host sets it non-zero when the plug-in may run
  int64_t reserved2;
  int32_t icuDataMissing;
} IBExternalUIInit;

// Receives the output of SerializeDescriptor and SerializeReference. Appending the bytes to a
// buffer reached through context works whether the data arrives in one call or in several.
typedef void (*IBStreamBytesProc)(size_t count, const void* bytes, void* context);
typedef int32_t (*IBImageProc)(int32_t width, int32_t height, int32_t count, const uint8_t* bytes,
                               void* context);
// environment: 1 production, 2 staging, anything else unknown.
typedef void (*IBAccessTokenProc)(int32_t requestId, void* userData, int32_t success, int32_t status,
                                  const char* token, int32_t environment);

// ---- "Imbrast External UI Suite", version 7 ----
typedef struct IBExternalUISuite {
  IBErr (*Initialize)(IBExternalUIInit* init);                                             // 0
  IBErr (*GetHostState)(int32_t* state);                                                   // 1: 1 idle
  IBErr (*GetVersion)(int32_t* major, int32_t* minor, intptr_t a, intptr_t b);             // 2
  IBErr (*InstallMenu)(void* menu, const void* shortcuts, int32_t count, void* helpMenu);  // 3
  IBErr (*GetShortcutLabel)(const void* shortcut, IBString label, IBString* out);          // 4
  // One slot serves both ends of the bracket, told apart by entering. Each call on the way in
  // needs its partner on the way out, including on early returns.
  IBErr (*PumpBracket)(int32_t entering);                                                  // 5
  IBReservedProc reserved6;                                                                // 6
  IBErr (*EndModalTool)(int32_t cancel);                                                   // 7
  IBErr (*GetActiveTool)(IBKey* key, IBString* title, int32_t* value, int32_t* modal);     // 8
  // Whether the command is available is reported through available, apart from the error code.
  IBErr (*PerformMenuCommand)(int32_t command, int32_t wait, int32_t* available);          // 9
  IBReservedProc reserved10;                                                               // 10
  IBErr (*SetScrollbarSuppression)(int32_t value);                                         // 11
  IBErr (*GetScrollbarSuppression)(int32_t* value);                                        // 12
  IBErr (*SetTargetPathSuppression)(int32_t value);                                        // 13
  IBErr (*GetTargetPathSuppression)(int32_t* value);                                       // 14
  // A return of 0 says that the call worked, not that the message was consumed; handled tells
  // that, and decides whether the caller goes on processing the message.
  IBErr (*HandleMessage)(const void* message, int32_t* handled);                           // 15
  IBErr (*SetPanelWindow)(void* window);                                                   // 16
  IBErr (*GetPanelWindow)(void** window);                                                  // 17
  IBReservedProc reserved18;                                                               // 18
  // The image is delivered to the callback, not through an output parameter, so context is the
  // only link back to the caller's state.
  IBErr (*RequestDocumentImage)(int32_t document, const void* request, IBImageProc callback,
                                void* context);                 // 19
  IBErr (*GetModalDialogState)(int32_t* modal);                 // 20
  IBErr (*GetModalToolState)(int32_t* modal);                   // 21
  // The path is a raw UTF-16 block, not an IBString, so the string suite's Release does not apply
  // to it. GetTempFileName, slot 43, differs in yielding an IBString.
  IBErr (*GetFolder)(int32_t kind, char16_t** path);            // 22: freed by basic 4
  IBErr (*GetStartPending)(int32_t* pending);                   // 23
  IBErr (*SetCallbackTable)(const IBHostCallbackTable* table);  // 24
  // Fills a record supplied by the caller, so the current table can be saved before
  // SetCallbackTable and put back later.
  IBErr (*GetCallbackTable)(IBHostCallbackTable* table);        // 25
  IBReservedProc reserved26;                                    // 26
  IBReservedProc reserved27;                                    // 27
  IBErr (*UpdateDocument)(int32_t document, int32_t quality);   // 28
  IBErr (*GetCleanWebCache)(int32_t* clean);                    // 29
  IBErr (*GetOverlayOffsets)(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);        // 30
  // Takes the sides in the order in which GetOverlayOffsets writes them. To change one side, read
  // all four, alter that one and pass them all back, as there is no way to set a side alone.
  IBErr (*SetOverlayOffsets)(int32_t left, int32_t top, int32_t right, int32_t bottom);            // 31
  IBErr (*LogUsage)(const char* category, const char* subcategory, const char* event);             // 32
  IBErr (*LogUsageDescriptor)(IBDescriptor descriptor);                                            // 33
  IBErr (*SynthesizeMouseDown)(int32_t kind, double x, double y, int32_t flags);                   // 34
  IBErr (*Reserved35)(intptr_t a, intptr_t b, intptr_t c, intptr_t d);                             // 35
  IBErr (*GetCommandShortcut)(int32_t command, void* shortcut16, int32_t* found);                  // 36
  IBErr (*IsHostShortcut)(const void* shortcuts, int32_t count, int32_t* answer);                  // 37
  IBErr (*CoalesceHistory)(int32_t document, const char* name, int32_t suppress, IBString uname);  // 38
  IBErr (*ProcessQueuedCommands)(int32_t invalidateMenus);                                         // 39
  IBErr (*GetLocale)(IBString* locale);                                                            // 40
  // Reads several properties over a range of elements in one call. The count is in keys, not
  // bytes: an array of three properties is passed as 3, not 12.
  IBErr (*MultiGet)(IBReference target, const IBKey* properties, int32_t count, IBKey rangeClass,
                    int32_t first, int32_t rangeCount, int32_t failureFlags, IBDescriptor* out);  // 41
  IBErr (*StartModalToolEdit)(void);                                                              // 42
  IBErr (*GetTempFileName)(const char* base, IBString* path);                                     // 43
  IBErr (*PanelFocused)(void* window);  // 44: the application frame's panel window took the focus
  IBErr (*ViewHook)(void* view, int32_t code, intptr_t a, intptr_t b);                            // 45
  IBErr (*SetIdleWanted)(int32_t wanted);                                                         // 46
  IBErr (*UserInteractionEnded)(void);                                                            // 47
  // The size of the output is not known beforehand, so the bytes go to a callback instead of into
  // a caller's buffer.
  IBErr (*SerializeDescriptor)(int32_t format, IBDescriptor d, IBStreamBytesProc callback,
                               void* context);                                         // 48
  // Takes count before bytes, in the order in which IBStreamBytesProc delivers them. No format is
  // passed, unlike in slot 48.
  IBErr (*DeserializeDescriptor)(size_t count, const void* bytes, IBDescriptor* out);  // 49
  IBErr (*SerializeReference)(int32_t format, IBReference r, IBStreamBytesProc callback,
                              void* context);                                        // 50
  IBErr (*DeserializeReference)(size_t count, const void* bytes, IBReference* out);  // 51
  IBReservedProc reserved52;                                                         // 52
  IBReservedProc reserved53;                                                         // 53
  // The requestId written here matches the first argument of the callback and is what
  // CancelAccessToken takes. In this callback userData comes second, not last as in the other
  // callbacks with a context. Keep userData alive while the request is pending.
  IBErr (*RequestAccessToken)(const char* client, const char* token, IBAccessTokenProc callback,
                              void* userData, int32_t* requestId);                         // 54
  IBErr (*CancelAccessToken)(int32_t requestId);                                           // 55
  // The result is an IBHandle: GetSize of the handle suite gives its length, Lock its bytes, and
  // Dispose ends it.
  IBErr (*Base64Decode)(int32_t length, const char* text, IBHandle* out);                  // 56
  // Base64 turns every 3 bytes into 4 characters, so the output is about a third longer than the
  // input: 300 bytes become 400 characters before any line breaks.
  IBErr (*Base64Encode)(int32_t length, const void* bytes, int32_t flags, IBHandle* out);  // 57
  IBErr (*GetScaleFactor)(double* scale);                                                  // 58
  // Slots 59 and 60 are placeholders that keep the two preference operations at 61 and 62.
  IBReservedProc reserved59;                                                               // 59
  IBReservedProc reserved60;                                                               // 60
  IBErr (*GetPanelPreferences)(IBKey cls, int32_t panel, IBDescriptor* out);               // 61
  // Uses the same class and panel pair as GetPanelPreferences, so preferences can be read, altered
  // with the descriptor suite and written back under the same pair.
  IBErr (*SetPanelPreferences)(IBKey cls, int32_t panel, IBDescriptor preferences);        // 62
} IBExternalUISuite;

// Suite names and versions.
#define kIBHandleSuiteName "Imbrast Handle Suite for Plug-ins"
// The macros hold names only; the version is a separate argument to AcquireSuite and stands in the
// heading of each table, for example 6 for action control and 5 for descriptors.
#define kIBActionControlSuiteName "3eb0d966-56fa-4105-8791-98f0835223a5"
#define kIBDescriptorSuiteName "22e05c50-95f1-4117-b424-7c3d7d093061"
#define kIBReferenceSuiteName "227e76a5-cd9d-4989-895c-e06e731e0d8e"
#define kIBListSuiteName "275cdb98-eaa1-44c2-8c51-514c31637b17"
#define kIBStringSuiteName "Imbrast Unicode String Suite"
#define kIBUtilitiesSuiteName "Imbrast Utilities Suite for Plug-ins"
// Goes with version 7; the 3 in the callback table's heading is that table's version, not this
// suite's.
#define kIBExternalUISuiteName "Imbrast External UI Suite"
#define kIBPropertySuiteName "Imbrast Property Suite for Plug-ins"
#define kIBSuitesSuiteName "KJ Suites Suite"

#ifdef __cplusplus
}
#endif
