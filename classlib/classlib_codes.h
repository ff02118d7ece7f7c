// The result codes of the class library, one table for every class of the folder.
//
// Operations return 0 (or a positive count) for success and one of these
// negative codes for a failure. The bands follow the classes: -30001.. the root
// object, -30201.. the property-set stores, -40001.. owners, -40301.. the text
// routines and -40401.. the value operations of the data-type descriptors.
#pragma once

#include <cstdint>

namespace zarvel {

enum ClasslibCode : int32_t {
  // CCBaseObject
  kErrNullOutput = -30001,          // a null output, or no identifier could be created
  kErrListenerArray = -30002,       // the listener array could not be created
  kErrListener = -30003,            // null listener, or the listener is not registered
  kErrNoListeners = -30004,         // RemoveListener on an object without listeners
  kErrIdentifierAlloc = -30006,     // the identifier record could not be allocated
  kErrNullIdentifier = -30007,      // null identifier record or text given

  // property-set stores
  kErrClipboardOpen = -30201,       // the clipboard cannot be opened
  kErrClipboardNoFormat = -30202,   // no "WendralBinaryPropSet" format is available
  kErrClipboardNoData = -30203,     // the clipboard has no data for that format
  kErrBlockAlloc = -30204,          // a memory block cannot be allocated
  kErrClipboardRegister = -30205,   // the format name cannot be registered
  kErrClipboardEmpty = -30206,      // the clipboard cannot be emptied
  kErrClipboardRefused = -30207,    // the clipboard refused the copy
  kErrFileOpen = -30208,            // the file cannot be opened or created
  kErrFileEmpty = -30209,           // the file is empty
  kErrFileRead = -30210,            // the file cannot be read whole
  kErrFileWrite = -30211,           // the block cannot be written whole
  kErrRegistryKey = -30212,         // the registry key cannot be opened or created
  kErrRegistrySize = -30213,        // the value's size cannot be read
  kErrRegistryRead = -30214,        // the value cannot be read
  kErrRegistryWrite = -30215,       // the value cannot be written
  kErrResourceFind = -30216,        // the resource is not found
  kErrResourceLoad = -30217,        // the resource cannot be loaded
  kErrResourceLock = -30218,        // the resource cannot be locked

  // DBBase
  kErrOwnerArgument = -40001,       // a null argument to GetOwner, OwnerRequest or GetLock
  kErrNoOwner = -40002,             // OwnerRequest or GetLock without an owner

  // DBDataType text routines
  kErrTextRoom = -40301,            // no room for the text, or a text that is not a number
  kErrNoText = -40302,              // no text for the text routine; raw parse with textLen 0

  // DBDataType value operations
  kErrConvertNoSource = -40401,     // ConvertWithStatus without source or source kind
  kErrNoTextRoutine = -40402,       // no value / no text, or a kind without text routines
  kErrArithmetic = -40403,          // unsupported arithmetic, or a null argument to it
  kErrConvertKind = -40404,         // conversion from an unsupported kind
  kErrDivideByZero = -40405,        // division by zero
  kErrCreateDataType = -40406,      // no output slot, unknown kind, or no object
};

}  // namespace zarvel
