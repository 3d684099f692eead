#pragma once
// Command dispatch: every command id from the menu, the accelerators, the toolbar and the
// function buttons goes to its operation here, after the guards that come before every
// command; and the menu's enabled state whenever it opens.

#include "platform/user.h"

// Returns 1 when the command was carried out, 0 when it was refused or is unknown.
int DispatchCommand(HWND window, int id, int notification, LPARAM control);
void MenuStateOnOpen(HMENU menu);
void SetAlwaysOnTop(HWND window, bool on);
// Starts companion program 143, 144 or 145 from the program's directory; its result is
// not looked at.
void StartCompanion(int id);

// The Echo dialog's procedure.
BOOL ECHODLGPROC(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
// The "Sound Attributes" dialog's procedure (File > New).
BOOL SETTINGSDLGPROC(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
