#pragma once
// Kernel services: modules and instances, private configuration files, the mode query and
// starting programs. Memory and file attributes have their own headers.

#include "platform/gdi.h"
#include "platform/types.h"

#include <span>

namespace platform {

// One readable resource file compiled into a module: its name (for messages) and text.
struct ResourceFile {
    const char* name;
    const char* text;
};

// Registers a module (the program, a library, or a test's foreign application) with the
// file it stands for (empty: the running executable) and its resource files, and returns
// its instance handle. 0 when a resource file is malformed (the error, with file and
// line, goes to standard error) or the name is empty or taken.
HINSTANCE RegisterModule(const char* name, const char* file_path, std::span<const ResourceFile> resources);
// Removes a module; its classes go with it. FALSE while windows of it exist.
BOOL UnregisterModule(HINSTANCE instance);

} // namespace platform

// The instance of a registered module, found by name without regard to case; 0 if none.
HINSTANCE GetModuleHandle(const char* name);
// The module's file path, cut to `size` - 1 characters; returns the length copied (0 for
// an unknown instance).
int GetModuleFileName(HINSTANCE instance, char* path, int size);

// The directory where configuration files named without a directory live:
// $VELMORA_WINDOWS_DIR when set, else $XDG_CONFIG_HOME/velmora, else ~/.config/velmora.
// Cut to `size` - 1 characters; returns the length.
UINT GetWindowsDirectory(char* path, UINT size);

// Private configuration files: "[section]" lines and "key=value" lines, sections and keys
// compared without regard to case. A file name without "/" lives in the Windows directory.
//
// The value of the key read as a decimal number with an optional leading sign (reading
// stops at the first other character; no digits give 0); `fallback` when the key or the
// file is missing. Values beyond the int range saturate.
int GetPrivateProfileInt(const char* section, const char* key, int fallback, const char* file);
// Copies the value (or `fallback` when the key or file is missing) cut to `size` - 1
// characters and returns the length copied. A null key lists the section's keys, a null
// section the file's sections, each ended by a zero, the list by another.
int GetPrivateProfileString(const char* section, const char* key, const char* fallback, char* buffer, int size,
                            const char* file);
// Sets key=value in the section, keeping every other line of the file as it was; makes
// the section at the end, and the file (and its directory) when missing. A null value
// removes the key, a null key the whole section. The file is replaced in one piece, so a
// failed write leaves the old one. FALSE when it cannot be written.
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file);

// Mode flags. The stand-in always reports a 386 in protected, enhanced mode, unless a test
// turns enhanced mode off.
constexpr DWORD WF_PMODE = 0x0001;
constexpr DWORD WF_CPU286 = 0x0002;
constexpr DWORD WF_CPU386 = 0x0004;
constexpr DWORD WF_STANDARD = 0x0010;
constexpr DWORD WF_ENHANCED = 0x0020;
constexpr DWORD WF_80x87 = 0x0400;
DWORD GetWinFlags();

// Starts a program: the command line is the program's path and its arguments, split at
// blanks (double quotes keep blanks in a word), with no shell in between. A path ending
// in ".exe" that does not exist is tried without that ending. The program runs detached;
// nothing waits for it. Returns 33 when it was started, 2 when the program file is
// missing or not executable, 0 when the line is empty or the start failed.
UINT WinExec(const char* command_line, UINT show);

namespace platform::test {
// Turns the enhanced-mode flag off (false) or on again.
void SetEnhancedMode(bool enhanced);
} // namespace platform::test
