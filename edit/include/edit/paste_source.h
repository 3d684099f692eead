#pragma once
// Where Paste, Paste Mix, Insert File and Mix with File get their second sound: the
// clipboard's wave data or the file the Open File dialog returns. The window program
// supplies the real clipboard and dialog; the command-line tool supplies named files.

#include "platform/types.h"

#include <optional>
#include <string>

// What the Open File dialog is asked for.
struct OpenFileRequest {
    std::string title;  // "Insert File" or "Mix With File"
    std::string filter; // description and pattern pairs, each ended by '\0'
    std::string file_name; // the name shown at first: empty
    bool file_must_exist = true;
    bool hide_read_only = true;
};

class PasteSource {
public:
    virtual ~PasteSource() = default;

    // Opens the clipboard for the main window; false when another program holds it.
    virtual bool open_clipboard() = 0;
    // The clipboard's wave data while it is open, or 0 when it has none. The block stays
    // the clipboard's.
    virtual HGLOBAL clipboard_wave() = 0;
    virtual void close_clipboard() = 0;
    // Shows the Open File dialog; the chosen path, or nothing when it was cancelled.
    virtual std::optional<std::string> choose_file(const OpenFileRequest& request) = 0;
};

// The source in force; never null. Until one is installed: an empty clipboard, and a
// file dialog that is always cancelled.
PasteSource& CurrentPasteSource();
// Installs `source` (nullptr puts the default back); the caller keeps ownership.
void InstallPasteSource(PasteSource* source);
