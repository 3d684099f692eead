/*
 * Carries out the user's side of opening and saving: it asks the questions, shows the dialogs,
 * passes the path to LoadSoundFile or WriteSoundFile, and keeps the title and the document's
 * registration with the embedding library in step. The Choose functions return a path, or nothing
 * on cancel; those for Open and Save As also set Doc.bReadonly, which SetTitle and WriteSoundFile
 * read later. Open gives up the current sound only after the new path has proved it can be opened,
 * while Save As takes on the new name before writing and goes back to the old one when the write
 * fails.
 */
#include "shell/file_dialogs.h"

#include "core/document.h"
#include "core/shell_hooks.h"
#include "engine/engine.h"
#include "platform/commdlg.h"
#include "platform/dialog.h"
#include "platform/files.h"
#include "platform/olesvr.h"
#include "shell/app.h"
#include "shell/file_commands.h"
#include "shell/save_as_options.h"
#include "shell/server_document.h"
#include "sndfile/conversion.h"

#include <cstring>
#include <vector>

namespace {

constexpr UINT kCannotRead = 108;
constexpr UINT kRevertQuestion = 121;

// The record holds raw pointers into file_name and App.FileFilter, so the caller's vector must
// outlive the dialog call and must not be resized before it. The buffer of 256 zero bytes leaves
// room for a path of 255 characters and its terminator.
OPENFILENAME prepare_file_dialog(std::vector<char>& file_name)
{
    OPENFILENAME record{};
    record.lStructSize = sizeof record;
    record.hwndOwner = App.hwndApp;
    record.hInstance = App.instance;
    record.lpstrFilter = App.FileFilter.c_str();
    record.nFilterIndex = 1;
    file_name.assign(256, '\0');
    record.lpstrFile = file_name.data();
    record.nMaxFile = static_cast<DWORD>(file_name.size());
    return record;
}

bool is_compressed() { return Doc.Sformat && (Doc.Sformat->wFormatTag == TAG_VTPCM || Doc.Sformat->wFormatTag == TAG_ADPCM); }

} // namespace

std::string BaseName(const std::string& path)
{
    auto const slash = path.find_last_of('/');
    // A path without a slash comes back whole, and one that ends in a slash gives an empty string.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void SetTitle(const std::string& name, bool embedded)
{
    if (!name.empty())
        Doc.DocName = name;
    std::string const shown = name.empty() && embedded ? Doc.DocName : name;
    // For a read-only "/tmp/beep.wav" the title is the caption followed by " - beep.wav [RO]"; the
    // document itself keeps the full path.
    std::string title = App.szCaption + " - " + BaseName(shown.empty() ? Doc.DocName : shown);
    if (Doc.bReadonly)
        title += " [RO]";
    // Without a main window the name has still been stored above; only the title text is skipped.
    if (App.hwndApp)
        SetWindowText(App.hwndApp, title.c_str());
}

std::optional<std::string> ChooseOpenFile()
{
    std::vector<char> name;
    OPENFILENAME record = prepare_file_dialog(name);
    record.Flags = OFN_FILEMUSTEXIST;
    // A cancelled dialog changes nothing, so the read-only mark comes back.
    bool const was_readonly = Doc.bReadonly;
    Doc.bReadonly = false;
    if (!GetOpenFileName(&record)) {
        Doc.bReadonly = was_readonly;
        return std::nullopt;
    }
    std::string const path = name.data();
    // Either source is enough: the box ticked in the dialog, or a file that is itself read-only.
    // ChooseSaveFile goes by the box alone.
    Doc.bReadonly = (record.Flags & OFN_READONLY) != 0 || IsFileReadOnly(path.c_str());
    return path;
}

std::optional<std::string> ChooseSaveFile()
{
    std::vector<char> name;
    OPENFILENAME record = prepare_file_dialog(name);
    // The template's encoding options set the save conversion state through the hook.
    record.Flags = OFN_PATHMUSTEXIST | OFN_ENABLETEMPLATE | OFN_ENABLEHOOK | (Doc.bReadonly ? OFN_READONLY : 0);
    record.lpTemplateName = MAKEINTRESOURCE(IDD_SAVE_AS);
    record.lpfnHook = FILESAVEHOOKPROC;
    // The pattern and the filter index below have to agree: a compressed format starts with *.aud
    // and filter 2, any other, or no format at all, with *.wav and filter 1.
    std::strcpy(name.data(), is_compressed() ? "*.aud" : "*.wav");
    record.nFilterIndex = is_compressed() ? 2 : 1;
    bool const was_readonly = Doc.bReadonly;
    Doc.bReadonly = false;
    if (!GetSaveFileName(&record)) {
        Doc.bReadonly = was_readonly;
        return std::nullopt;
    }
    Doc.bReadonly = (record.Flags & OFN_READONLY) != 0;
    return std::string{name.data()};
}

std::optional<std::string> ChooseInsertFile(const std::string& title)
{
    std::vector<char> name;
    OPENFILENAME record = prepare_file_dialog(name);
    record.lpstrTitle = title.c_str();
    record.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    if (!GetOpenFileName(&record))
        return std::nullopt;
    return std::string{name.data()};
}

bool OpenCommand(const std::string& given)
{
    bool close_notify = false;
    if (SaveChangeOption(close_notify) == IDCANCEL)
        return false;
    // Taken before ChooseOpenFile, which overwrites the mark once a file is chosen, so that it can
    // be put back if that file then fails to open.
    bool const was_readonly = Doc.bReadonly;
    std::string path = given;
    if (path.empty()) {
        auto chosen = ChooseOpenFile();
        if (!chosen)
            return false;
        path = *chosen;
    }
    // A file that cannot even be opened (no read permission, gone since it was chosen or
    // dropped) replaces nothing: the user keeps the sound, its name and its mark.
    if (!CanOpenSoundFile(path)) {
        Doc.bReadonly = was_readonly;
        ShowMessage(kCannotRead, MB_ICONEXCLAMATION);
        return false;
    }
    // The notice waits until the new file is known to open; sent earlier, it would announce the
    // close of a document that then stays.
    if (close_notify)
        SendDocMsg(OLE_CLOSED);
    if (!RevokeDocumentForReplacement())
        return false;
    // LoadSoundFile frees the old sound as soon as its stream is open, so a failure here cannot
    // return to it and falls through to an untitled document.
    if (LoadSoundFile(path, KIND_FILE) && CreateNewDoc(0, path, KIND_FILE, true))
        return true;
    CreateNewDoc(0, UntitledText(), KIND_NEW);
    return false;
}

bool SaveCommand()
{
    // A new document has no file of its own to write to, so the user has to choose one first.
    if (Doc.DocKind == KIND_NEW)
        return SaveAsCommand();
    return WriteSoundFile(Doc.DocName);
}

bool SaveAsCommand()
{
    std::string const old_name = Doc.DocName;
    if (old_name.empty())
        ShowTextWarning("Fatal Error: Document name is invalid.");
    auto chosen = ChooseSaveFile();
    if (!chosen)
        return false;
    std::string const path = *chosen;
    if (FileExists(path.c_str())) {
        std::string const question = "The file '" + path + "' already exists, Do you want to overwrite it ?";
        if (MessageBox(App.hwndApp, question.c_str(), App.szCaption.c_str(), MB_OKCANCEL | MB_ICONQUESTION) ==
            IDCANCEL)
            return false;
    }
    // An embedded document only writes out a copy: its name, title and registration stay as they
    // are, and WriteSoundFile leaves its kind and modified mark alone.
    if (Doc.DocKind == KIND_EMBEDDED)
        return WriteSoundFile(path);
    SetTitle(path, false);
    // The rename goes out before the write, so a failed write has to undo both the title and this
    // name below; the saved notice is sent only after success.
    OleRenameServerDoc(DocumentHandle(), path.c_str());
    if (WriteSoundFile(path)) {
        OleSavedServerDoc(DocumentHandle());
        return true;
    }
    SetTitle(old_name, false);
    OleRenameServerDoc(DocumentHandle(), old_name.c_str());
    return false;
}

bool RevertCommand()
{
    if (ShowMessage(kRevertQuestion, MB_YESNO | MB_ICONQUESTION) == IDNO)
        return false;
    // A copy is needed because LoadSoundFile takes its path by reference and changes the document
    // that reference would point into.
    std::string const name = Doc.DocName;
    if (!LoadSoundFile(name, KIND_FILE))
        return false;
    // Passes the handle the document already has, where OpenCommand, having revoked its document,
    // passes 0.
    return CreateNewDoc(DocumentHandle(), name, KIND_FILE, true);
}
