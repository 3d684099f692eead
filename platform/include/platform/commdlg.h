#pragma once
// The Open and Save As dialogs: the record the program fills, its flags and the ids of
// the standard controls a template of the program's own must hold, and the rules the
// dialogs follow (filters, typed names, directories, must-exist checks), which are
// usable on their own.

#include "platform/user.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The hook sees every message of the dialog before the dialog does; for any message but
// WM_INITDIALOG a nonzero result means the dialog leaves the message alone.
using LPOFNHOOKPROC = UINT (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

struct OPENFILENAME {
    DWORD lStructSize = sizeof(OPENFILENAME);
    HWND hwndOwner = 0;
    HINSTANCE hInstance = 0;          // the module of lpTemplateName
    const char* lpstrFilter = nullptr; // pairs of description and ";"-separated patterns, each ended by a zero, the list by another
    char* lpstrCustomFilter = nullptr;
    DWORD nMaxCustFilter = 0;
    DWORD nFilterIndex = 0;            // 1-based; 0 counts as 1
    char* lpstrFile = nullptr;         // in: the starting name or pattern; out: the full path
    DWORD nMaxFile = 0;
    char* lpstrFileTitle = nullptr;    // out: the name without its directory
    DWORD nMaxFileTitle = 0;
    const char* lpstrInitialDir = nullptr;
    const char* lpstrTitle = nullptr;
    DWORD Flags = 0;
    UINT nFileOffset = 0;              // out: where the name starts in lpstrFile
    UINT nFileExtension = 0;           // out: where the extension starts (0: none)
    const char* lpstrDefExt = nullptr; // added to a typed name without an extension
    LPARAM lCustData = 0;
    LPOFNHOOKPROC lpfnHook = nullptr;
    const char* lpTemplateName = nullptr;
};

constexpr DWORD OFN_READONLY = 0x00000001;
constexpr DWORD OFN_OVERWRITEPROMPT = 0x00000002;
constexpr DWORD OFN_HIDEREADONLY = 0x00000004;
constexpr DWORD OFN_NOCHANGEDIR = 0x00000008;
constexpr DWORD OFN_SHOWHELP = 0x00000010;
constexpr DWORD OFN_ENABLEHOOK = 0x00000020;
constexpr DWORD OFN_ENABLETEMPLATE = 0x00000040;
constexpr DWORD OFN_NOVALIDATE = 0x00000100;
constexpr DWORD OFN_PATHMUSTEXIST = 0x00000800;
constexpr DWORD OFN_FILEMUSTEXIST = 0x00001000;
constexpr DWORD OFN_CREATEPROMPT = 0x00002000;
constexpr DWORD OFN_NOREADONLYRETURN = 0x00008000;

// The standard controls.
constexpr int chx1 = 1040; // "Read Only"
constexpr int pshHelp = 1038;
constexpr int stc1 = 1088; // the current directory
constexpr int stc2 = 1089; // "List Files of Type:"
constexpr int stc3 = 1090; // "File Name:"
constexpr int stc4 = 1091; // "Drives:"
constexpr int lst1 = 1120; // files
constexpr int lst2 = 1121; // directories
constexpr int cmb1 = 1136; // file types
constexpr int cmb2 = 1137; // drives
constexpr int edt1 = 1152; // file name

// Extended errors.
constexpr DWORD CDERR_STRUCTSIZE = 0x0001;
constexpr DWORD CDERR_INITIALIZATION = 0x0002;
constexpr DWORD CDERR_NOTEMPLATE = 0x0003;
constexpr DWORD CDERR_FINDRESFAILURE = 0x0006;
constexpr DWORD CDERR_NOHOOK = 0x000B; // OFN_ENABLEHOOK without a hook
constexpr DWORD FNERR_BUFFERTOOSMALL = 0x3003;

// TRUE when the user chose a file (OK), FALSE on Cancel or failure
// (CommDlgExtendedError tells which). These three are defined with the dialog windows in
// commdlg/file_dialog.cpp, which stands on the dialog manager.
BOOL GetOpenFileName(OPENFILENAME* record);
BOOL GetSaveFileName(OPENFILENAME* record);
// 0 after Cancel or success, else the CDERR_/FNERR_ code of the last failure.
DWORD CommDlgExtendedError();

namespace platform::commdlg {

struct FilterEntry {
    std::string description;
    std::vector<std::string> patterns;
};

// The filter pairs; a description without its pattern ends the list.
std::vector<FilterEntry> ParseFilter(const char* filter);
// A ";"-separated pattern list, blanks around each pattern dropped.
std::vector<std::string> SplitPatterns(std::string_view list);
bool HasWildcard(std::string_view text);
// "*" and "?" compared without regard to case; "*.*" matches every name, with or
// without an extension.
bool MatchesPattern(std::string_view name, std::string_view pattern);

struct Listing {
    std::vector<std::string> files;       // matching regular files, sorted without regard to case
    std::vector<std::string> directories; // ".." first (but at the root), then subdirectories, sorted
};
// The directory's entries; names starting with "." are left out. An unreadable
// directory lists nothing but "..".
Listing ListDirectory(std::string const& directory, std::vector<std::string> const& patterns);

// The drives list: the file-system root and the user's home directory, and the entry
// (0 or 1) the directory lies on.
std::vector<std::string> Drives();
int DriveOf(std::string const& directory);

// What a name typed into the file-name box and confirmed with OK means.
struct TypedOutcome {
    enum class Kind { Nothing, Refilter, Navigate, Accept, Error };
    Kind kind = Kind::Nothing;
    std::string directory;             // Refilter, Navigate: the directory to show
    std::vector<std::string> patterns; // Refilter
    std::string path;                  // Accept: the full path
    std::string message;               // Error: the text to show
};
// `text` is taken relative to `directory` ("~" is the home directory); a wildcard in its
// last part refilters, an existing directory is entered, anything else is the file
// chosen, with `default_extension` added when it has none (an existing file spelt with
// the extension in another case is taken as it is spelt). OFN_FILEMUSTEXIST and
// OFN_PATHMUSTEXIST are checked; a directory that does not exist is always an error.
TypedOutcome InterpretTypedName(std::string const& directory, std::string_view text, const char* default_extension,
                                DWORD flags);

} // namespace platform::commdlg
