#pragma once
// The 3-D look library's calls. The dialogs and controls of this layer already have the
// look the program asks for, so each call only reports success.

#include "platform/types.h"
#include "platform/gdi.h"

BOOL Ctl3dRegister(HINSTANCE instance);
BOOL Ctl3dAutoSubclass(HINSTANCE instance);
BOOL Ctl3dUnregister(HINSTANCE instance);
