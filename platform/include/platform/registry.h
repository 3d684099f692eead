#pragma once
// The registration database: a tree of keys under the root of the classes, each key
// holding one text value. Key names compare without regard to case and keep the case
// they were made with; a sub-key path names one key per level, separated by "\".
//
// The tree lives in "registry.txt" in the Windows directory (GetWindowsDirectory). Every
// call reads it afresh, and every change replaces it in one piece (a temporary file
// renamed over it after it is safely written), so a crash while writing leaves either the
// old tree or the new one. A line of that file that cannot be read is skipped.

#include "platform/types.h"

using HKEY = DWORD;

inline constexpr HKEY HKEY_CLASSES_ROOT = 1;

constexpr DWORD REG_SZ = 1;

constexpr LONG ERROR_SUCCESS = 0;
constexpr LONG ERROR_BADDB = 1;
constexpr LONG ERROR_BADKEY = 2;
constexpr LONG ERROR_CANTOPEN = 3;
constexpr LONG ERROR_CANTREAD = 4;
constexpr LONG ERROR_CANTWRITE = 5;
constexpr LONG ERROR_OUTOFMEMORY = 6;
constexpr LONG ERROR_INVALID_PARAMETER = 7;
constexpr LONG ERROR_ACCESS_DENIED = 8;

// Opens the existing key `sub_key` below `key` (null or empty: `key` itself, with a new
// handle). ERROR_BADKEY when a level is missing or `key` is not an open key;
// ERROR_INVALID_PARAMETER when `result` is null or a name holds a control character.
LONG RegOpenKey(HKEY key, const char* sub_key, HKEY* result);
// Opens the key, making every missing level (with an empty value). ERROR_CANTWRITE when
// the file cannot be written; otherwise as RegOpenKey.
LONG RegCreateKey(HKEY key, const char* sub_key, HKEY* result);
// Sets the value of `sub_key` below `key` (null or empty: `key` itself), making missing
// levels. Only REG_SZ is known (ERROR_INVALID_PARAMETER otherwise); `bytes` is ignored,
// the value runs to its terminating zero.
LONG RegSetValue(HKEY key, const char* sub_key, DWORD type, const char* value, DWORD bytes);
// Copies the value of `sub_key` below `key` with its terminating zero, cut to fit
// *`bytes`; *`bytes` becomes the number of bytes copied (zero included). A key that was
// never given a value reads as "". With a null `value`, *`bytes` becomes the size needed.
LONG RegQueryValue(HKEY key, const char* sub_key, char* value, LONG* bytes);
// ERROR_BADKEY when `key` is not an open key (the root needs no closing and stays open).
LONG RegCloseKey(HKEY key);

namespace platform::test {
// Closes every open key.
void ResetRegistryHandles();
} // namespace platform::test
