#pragma once
// What a function button understands: its private style flags and its messages. The
// program's push buttons and the control library's toggle buttons share them.

#include "platform/user.h"

// Private flags, bits 8 to 15 of the creation style.
constexpr DWORD FBS_NOFRAME = 0x2000; // no outline, face or bevel: only the content
constexpr DWORD FBS_NOFOCUS = 0x4000; // a mouse press does not take the focus
constexpr DWORD FBS_STRETCH = 0x8000; // the bitmap fills the content rectangle

// The low byte of the style is the kind: 0 push button, 1 default push button (bold
// text); any other kind is never painted.
constexpr WORD FB_KIND_PUSH = 0;
constexpr WORD FB_KIND_DEFAULT = 1;

constexpr UINT FBM_GETVALUE = WM_USER + 0; // returns the owner's value
constexpr UINT FBM_SETVALUE = WM_USER + 1; // wParam: the owner's value
constexpr UINT FBM_GETSTATE = WM_USER + 2; // returns 0 up, 1 down
constexpr UINT FBM_SETSTATE = WM_USER + 3; // wParam: the new state
constexpr UINT FBM_SETKIND = WM_USER + 4;  // wParam: the kind; lParam non-zero repaints

// The layout of a button's 12 window bytes.
constexpr int FBW_STATE = 0;
constexpr int FBW_FLAGS = 2;
constexpr int FBW_VALUE = 4;
constexpr int FBW_BITMAP = 6; // 32 bits, the handle in the low half
constexpr int kFunctionButtonBytes = 12;
