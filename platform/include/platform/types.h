#pragma once
// Basic types of the platform layer. Handles are small integers that index handle
// tables and fit in 16 bits, because the program keeps them in 16-bit places (window
// words, the low half of a 32-bit field, packed message parameters). The long message
// parameter is as wide as a pointer, since some messages carry one.

#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint16_t;
using LONG = std::int32_t;
using BOOL = int;
using WPARAM = std::uint16_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

using HANDLE = std::uint16_t;
using HGLOBAL = HANDLE;
using HLOCAL = HANDLE;
using HMMIO = HANDLE;

constexpr WORD LOWORD(LPARAM value) { return static_cast<WORD>(static_cast<std::uintptr_t>(value) & 0xFFFF); }
constexpr WORD HIWORD(LPARAM value) { return static_cast<WORD>((static_cast<std::uintptr_t>(value) >> 16) & 0xFFFF); }
constexpr LPARAM MAKELONG(WORD low, WORD high)
{
    return static_cast<LPARAM>(static_cast<std::int32_t>(static_cast<DWORD>(low) | (static_cast<DWORD>(high) << 16)));
}

static_assert(sizeof(HANDLE) == 2, "handles fit in 16 bits");

constexpr BOOL FALSE = 0;
constexpr BOOL TRUE = 1;
