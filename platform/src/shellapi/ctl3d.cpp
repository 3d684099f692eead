// The 3-D look library: nothing to do, since the standard look is already three-dimensional.
#include "platform/ctl3d.h"

BOOL Ctl3dRegister(HINSTANCE) { return TRUE; }
BOOL Ctl3dAutoSubclass(HINSTANCE) { return TRUE; }
BOOL Ctl3dUnregister(HINSTANCE) { return TRUE; }
