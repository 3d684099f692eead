/*
 * Connects the program to the OLE server library. Three callback tables receive the library's
 * calls about the server, its document and its object, while the exported functions register,
 * open, save and revoke from the program's own side. RegisterServer obtains the server handle; a
 * document then starts in CreateNewDoc, whether the library or the program asked for it. Container
 * data comes in through OBJSETDATA and goes out through OBJGETDATA, and SendDocMsg notifies the
 * client recorded by DOCGETOBJECT. Both sides share Doc, the two handles and the flags below,
 * which tie a revoke to the release callback that answers it.
 */
#include "shell/server_document.h"

#include "core/document.h"
#include "core/shell_hooks.h"
#include "display/waveform_view.h"
#include "platform/clipboard.h"
#include "platform/dialog.h"
#include "platform/memory.h"
#include "platform/mmio.h"
#include "sndfile/riff_wave.h"
#include "shell/file_commands.h"
#include "platform/menu.h"
#include "platform/registry.h"
#include "props/picture_control.h"
#include "resources/string_table.h"
#include "shell/app.h"
#include "shell/clipboard_render.h"
#include "shell/fatal_report.h"
#include "shell/file_dialogs.h"
#include "shell/position.h"
#include "shell/settings.h"
#include "shell/window_shell.h"

#include <cstring>

// While this is false, SRVRRELEASE does not take the whole server down.
// RevokeDocumentForReplacement clears it for as long as one document gives way to another.
bool bRevokeOnRelease = true;
// Cleared by DOCRELEASE, which lets the wait in RevokeDocumentForReplacement end.
bool bWaitingDocRevoke = false;
bool bWaitingServerRelease = false;

namespace {

constexpr UINT kSaveChanges = 103;
constexpr UINT kUpdateObject = 126;
// Menu command ids are a separate number space from the string ids above, so 103 can stand in
// both.
constexpr int IDM_SAVE = 103;
constexpr int IDM_EXIT = 107;

constexpr UINT IDM_PLAY = 1;

OLESTATUS SRVROPEN(OLESERVER*, LHSERVERDOC, const char*, OLESERVERDOC**);
OLESTATUS SRVRCREATE(OLESERVER*, LHSERVERDOC, const char*, const char*, OLESERVERDOC**);
OLESTATUS SRVRCREATEFROMTEMPLATE(OLESERVER*, LHSERVERDOC, const char*, const char*, const char*, OLESERVERDOC**);
OLESTATUS SRVREDIT(OLESERVER*, LHSERVERDOC, const char*, const char*, OLESERVERDOC**);
OLESTATUS SRVREXIT(OLESERVER*);
OLESTATUS SRVRRELEASE(OLESERVER*);
OLESTATUS SRVREXECUTE(OLESERVER*, HGLOBAL);
OLESTATUS DOCSAVE(OLESERVERDOC*);
OLESTATUS DOCCLOSE(OLESERVERDOC*);
OLESTATUS DOCSETHOSTNAMES(OLESERVERDOC*, const char*, const char*);
OLESTATUS DOCSETDOCDIMENSIONS(OLESERVERDOC*, const void*);
OLESTATUS DOCGETOBJECT(OLESERVERDOC*, const char*, OLEOBJECT**, OLECLIENT*);
OLESTATUS DOCRELEASE(OLESERVERDOC*);
OLESTATUS DOCSETCOLORSCHEME(OLESERVERDOC*, const void*);
OLESTATUS DOCEXECUTE(OLESERVERDOC*, HGLOBAL);
void* OBJQUERYPROTOCOL(OLEOBJECT*, const char*);
OLESTATUS OBJRELEASE(OLEOBJECT*);
OLESTATUS OBJSHOW(OLEOBJECT*, BOOL);
OLESTATUS OBJDOVERB(OLEOBJECT*, UINT, BOOL, BOOL);
OLESTATUS OBJGETDATA(OLEOBJECT*, UINT, HANDLE*);
OLESTATUS OBJSETDATA(OLEOBJECT*, UINT, HANDLE);
OLESTATUS OBJSETTARGETDEVICE(OLEOBJECT*, HGLOBAL);
OLESTATUS OBJSETBOUNDS(OLEOBJECT*, const void*);
UINT OBJENUMFORMATS(OLEOBJECT*, UINT);
OLESTATUS OBJSETCOLORSCHEME(OLEOBJECT*, const void*);

// The callback tables the library calls, in their slot order.
OLESERVERVTBL g_server_table{SRVROPEN, SRVRCREATE, SRVRCREATEFROMTEMPLATE, SRVREDIT, SRVREXIT, SRVRRELEASE,
                             SRVREXECUTE};
OLESERVERDOCVTBL g_document_table{DOCSAVE,          DOCCLOSE,    DOCSETHOSTNAMES,   DOCSETDOCDIMENSIONS,
                                  DOCGETOBJECT,     DOCRELEASE,  DOCSETCOLORSCHEME, DOCEXECUTE};
OLEOBJECTVTBL g_object_table{OBJQUERYPROTOCOL, OBJRELEASE,         OBJSHOW,      OBJDOVERB,      OBJGETDATA,
                             OBJSETDATA,       OBJSETTARGETDEVICE, OBJSETBOUNDS, OBJENUMFORMATS, OBJSETCOLORSCHEME};
OLESERVER g_server{&g_server_table};
OLESERVERDOC g_document{&g_document_table};

// The object must stay the first member: the library hands back only the OLEOBJECT pointer, and
// OBJGETDATA casts it to the whole record.
struct ObjectRecord {
    OLEOBJECT object{&g_object_table};
    OLECLIENT* client = nullptr;
    HWND window = 0;
};
ObjectRecord g_object;

// Zero means not registered, or already being revoked; SRVRRELEASE takes a zero handle as the sign
// to quit.
LHSERVER g_server_handle = 0;
LHSERVERDOC g_document_handle = 0;

// Shows the document's sound in the window: when it was just read (from a file or the
// container's data) its picture and the view from its start, else the empty sound of the
// settings; then the buttons, status texts and slider.
void show_sound(bool loaded)
{
    if (loaded) {
        Shell().show_document_picture();
        ResetView();
    } else {
        ClearDocumentPicture();
        ResetFormatFromSettings();
    }
    UpdatePosition(true);
}

UINT native_format() { return RegisterClipboardFormat("Native"); }
UINT owner_link_format() { return RegisterClipboardFormat("OwnerLink"); }
UINT object_link_format() { return RegisterClipboardFormat("ObjectLink"); }

// The file commands' load for the library: the sound of `path` becomes a document of
// `kind` under the handle the library gave.
bool load_document(const char* path, LHSERVERDOC document, int kind)
{
    std::string const name = path ? path : "";
    // The sound is read first; if that fails, CreateNewDoc is skipped and the library's handle is
    // not taken over. The final true makes show_sound draw the loaded sound instead of resetting
    // to an empty one.
    return LoadSoundFile(name, kind) && CreateNewDoc(document, name, kind, true);
}

// The out pointer is filled only on success, and with the same g_document that the other opening
// callbacks give, since there is one document record for the whole program.
OLESTATUS SRVROPEN(OLESERVER*, LHSERVERDOC document, const char* path, OLESERVERDOC** out)
{
    if (!load_document(path, document, KIND_FILE))
        return OLE_ERROR_OPEN;
    *out = &g_document;
    return OLE_OK;
}

OLESTATUS SRVRCREATE(OLESERVER*, LHSERVERDOC document, const char*, const char* name, OLESERVERDOC** out)
{
    if (!CreateNewDoc(document, name ? name : "", KIND_EMBEDDED))
        return OLE_ERROR_NEW;
    // Must follow CreateNewDoc, which clears the flag. A new object has not reached the container
    // yet, so it counts as changed from the start.
    Doc.bModified = true;
    *out = &g_document;
    return OLE_OK;
}

OLESTATUS SRVRCREATEFROMTEMPLATE(OLESERVER*, LHSERVERDOC document, const char*, const char*,
                                 const char* template_path, OLESERVERDOC** out)
{
    if (!load_document(template_path, document, KIND_EMBEDDED))
        return OLE_ERROR_TEMPLATE;
    // The template only supplies the starting sound; the embedded object is still new to the
    // container, so the flag is set again after CreateNewDoc cleared it.
    Doc.bModified = true;
    *out = &g_document;
    return OLE_OK;
}

OLESTATUS SRVREDIT(OLESERVER*, LHSERVERDOC document, const char*, const char* name, OLESERVERDOC** out)
{
    if (!CreateNewDoc(document, name ? name : "", KIND_EMBEDDED))
        return OLE_ERROR_EDIT;
    // CreateNewDoc ran with loaded false, so show_sound cleared the picture; it is asked for again
    // here.
    Shell().show_document_picture();
    Doc.bModified = false;
    *out = &g_document;
    return OLE_OK;
}

OLESTATUS SRVREXIT(OLESERVER*)
{
    // StartRevokingServer warns about a zero handle, so an exit that arrives after revoking has
    // begun is answered without calling it.
    if (g_server_handle)
        StartRevokingServer();
    return OLE_OK;
}

// With a zero handle this release completes what StartRevokingServer began, and the message loop
// is told to end. Otherwise the release starts the revoke itself, unless a document is just being
// replaced or the user is working on a sound that is not embedded in a visible window; then the
// program simply stays open.
OLESTATUS SRVRRELEASE(OLESERVER*)
{
    if (!g_server_handle) {
        bWaitingServerRelease = false;
        PostQuitMessage(0);
    } else if (bRevokeOnRelease && (Doc.DocKind == KIND_EMBEDDED || !IsWindowVisible(App.hwndApp))) {
        StartRevokingServer();
    }
    return OLE_OK;
}

OLESTATUS SRVREXECUTE(OLESERVER*, HGLOBAL) { return OLE_ERROR_COMMAND; }

OLESTATUS DOCSAVE(OLESERVERDOC*)
{
    // Embedded and new documents have no file of their own to write to, so the library gets an
    // error for them.
    if (Doc.DocKind != KIND_FILE)
        return OLE_ERROR_GENERIC;
    return SaveCommand() ? OLE_OK : OLE_ERROR_GENERIC;
}

OLESTATUS DOCCLOSE(OLESERVERDOC*) { return DestroyDoc(); }

OLESTATUS DOCSETHOSTNAMES(OLESERVERDOC*, const char*, const char* document)
{
    std::string const name = document ? document : "";
    SetTitle(name, true);
    Doc.HostDocName = BaseName(name);
    // Reads Doc.HostDocName for the Exit item, so the name has to be stored before this call.
    SetEmbeddingMenus(true);
    return OLE_OK;
}

OLESTATUS DOCSETDOCDIMENSIONS(OLESERVERDOC*, const void*) { return OLE_OK; }

// The item name is ignored: g_object is handed out whatever is asked for, and a later call
// replaces the client that SendDocMsg notifies.
OLESTATUS DOCGETOBJECT(OLESERVERDOC*, const char*, OLEOBJECT** out, OLECLIENT* client)
{
    g_object.window = App.hwndApp;
    g_object.client = client;
    *out = &g_object.object;
    return OLE_OK;
}

OLESTATUS DOCRELEASE(OLESERVERDOC*)
{
    bWaitingDocRevoke = false;
    Doc.DocName.clear();
    return OLE_OK;
}

OLESTATUS DOCSETCOLORSCHEME(OLESERVERDOC*, const void*) { return OLE_OK; }
OLESTATUS DOCEXECUTE(OLESERVERDOC*, HGLOBAL) { return OLE_ERROR_COMMAND; }

// Null tells the library that a protocol is not supported. The pointer is tested first because
// strcmp must not be given null.
void* OBJQUERYPROTOCOL(OLEOBJECT* object, const char* protocol)
{
    return protocol && std::strcmp(protocol, "StdFileEditing") == 0 ? object : nullptr;
}

OLESTATUS OBJRELEASE(OLEOBJECT*)
{
    g_object.client = nullptr;
    return OLE_OK;
}

OLESTATUS OBJSHOW(OLEOBJECT*, BOOL take_focus)
{
    if (take_focus)
        ShowWindow(App.hwndApp, SW_SHOW);
    // Posted rather than sent, so the callback returns to the library before the play command is
    // handled.
    PostMessage(App.hwndApp, WM_COMMAND, IDM_PLAY, 0);
    return OLE_OK;
}

// The verb numbers are those RegisterServer writes to the registry: 0 is Play, 1 is Edit. Play
// leaves the window as it is, even with show set; Edit goes back to the start of the sound and
// shows the window if asked.
OLESTATUS OBJDOVERB(OLEOBJECT*, UINT verb, BOOL show, BOOL)
{
    if (verb == 0) {
        PostMessage(App.hwndApp, WM_COMMAND, IDM_PLAY, 0);
        return OLE_OK;
    }
    if (verb == 1) {
        Doc.Scurpos = 0;
        if (show)
            ShowWindow(App.hwndApp, SW_SHOW);
        return OLE_OK;
    }
    return OLE_ERROR_DOVERB;
}

OLESTATUS OBJGETDATA(OLEOBJECT* object, UINT format, HANDLE* data)
{
    HWND const window = reinterpret_cast<ObjectRecord*>(object)->window;
    *data = 0;
    if (format == native_format()) {
        *data = GetNative(window);
        if (!*data)
            return OLE_ERROR_MEMORY;
        // The container has now been given the current sound, so nothing is left to update.
        // Pictures and links do not carry the sound and leave the flag alone.
        Doc.bModified = false;
        return OLE_OK;
    }
    if (format == CF_METAFILEPICT)
        *data = GetMetafilePict(window);
    else if (format == CF_BITMAP)
        *data = Getbitmap(window);
    else if (format == object_link_format() || format == owner_link_format())
        *data = GetLink(window);
    else
        return OLE_ERROR_FORMAT;
    // A null from any of the renderers is reported as lack of memory, whatever its cause;
    // OLE_ERROR_FORMAT is kept for formats that OBJENUMFORMATS does not list.
    return *data ? OLE_OK : OLE_ERROR_MEMORY;
}

// Takes ownership of the block: every path after the null test frees it. Other formats and empty
// blocks are turned away before FreeSound, so the current sound survives them; past that point the
// old sound is gone even if the new data cannot be read.
OLESTATUS OBJSETDATA(OLEOBJECT*, UINT format, HANDLE data)
{
    if (!data)
        return OLE_ERROR_MEMORY;
    auto const block = static_cast<HGLOBAL>(data);
    if (format != native_format()) {
        GlobalFree(block);
        return OLE_ERROR_FORMAT;
    }
    DWORD const size = GlobalSize(block);
    if (size == 0) {
        GlobalFree(block);
        return OLE_ERROR_MEMORY;
    }
    FreeSound();
    if (HMMIO stream = mmioOpenMemory(block, size, 0, MMIO_READ)) {
        ReadResult result = read_sound(stream);
        mmioClose(stream, 0);
        // Either part can be missing from the result, so each is adopted on its own.
        if (result.format)
            AdoptFormat(result.format, result.format_size);
        if (result.data)
            AdoptSampleData(result.data, result.dwDataSamples, result.dwDataBytes);
    }
    if (!Doc.Sformat)
        ResetFormatFromSettings(); // nothing readable: an empty sound, but one with a format
    // The old position could lie beyond the end of a shorter new sound.
    Doc.Scurpos = 0;
    // Freed only after mmioClose, because the stream was opened on this block.
    GlobalFree(block);
    // The window shows the container's sound at once, as after Open.
    show_sound(true);
    SetTitle("", Doc.DocKind == KIND_EMBEDDED);
    return OLE_OK;
}

// The device block is not used, but it is the server's to free once it has been passed in.
OLESTATUS OBJSETTARGETDEVICE(OLEOBJECT*, HGLOBAL device)
{
    if (device)
        GlobalFree(device);
    return OLE_OK;
}

OLESTATUS OBJSETBOUNDS(OLEOBJECT*, const void*) { return OLE_OK; }

// Takes one step along the list per call: 0 gives ObjectLink, ObjectLink gives OwnerLink, and so
// on to Native. The loop stops one short of the end, so Native, like an unknown format, gives 0
// and ends the enumeration. A format added here also needs a branch in OBJGETDATA.
UINT OBJENUMFORMATS(OLEOBJECT*, UINT previous)
{
    UINT const order[] = {object_link_format(), owner_link_format(), CF_BITMAP, CF_METAFILEPICT, native_format()};
    if (previous == 0)
        return order[0];
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        if (order[i] == previous)
            return order[i + 1];
    return 0;
}

OLESTATUS OBJSETCOLORSCHEME(OLEOBJECT*, const void*) { return OLE_OK; }

// A null sub_key sets the value of the key itself.
bool set_value(HKEY key, const char* sub_key, const std::string& value)
{
    return RegSetValue(key, sub_key, REG_SZ, value.c_str(), static_cast<DWORD>(value.size())) == ERROR_SUCCESS;
}

} // namespace

LHSERVER ServerHandle() { return g_server_handle; }
LHSERVERDOC DocumentHandle() { return g_document_handle; }

// The registry entries are written only if there is no key for the program name yet; an existing
// key is left untouched, including its server path. In both cases the library then registers the
// server and fills g_server_handle.
bool RegisterServer()
{
    HKEY key = 0;
    if (RegOpenKey(HKEY_CLASSES_ROOT, App.szAppName.c_str(), &key) == ERROR_SUCCESS) {
        RegCloseKey(key);
    } else {
        if (RegCreateKey(HKEY_CLASSES_ROOT, App.szAppName.c_str(), &key) != ERROR_SUCCESS) {
            ReportFatalError("the registration database cannot be written");
            return false;
        }
        // The directory is empty until load_settings has run, so the settings must be loaded
        // before the server is registered.
        std::string const program = ProgramDirectory() + App.szAppName + ".exe";
        set_value(key, nullptr, App.szCaption);
        set_value(key, "protocol\\StdFileEditing\\verb\\0", "&Play");
        set_value(key, "protocol\\StdFileEditing\\verb\\1", "&Edit");
        set_value(key, "protocol\\StdFileEditing\\server", program);
        set_value(key, "protocol\\StdFileExecute\\server", program);
        set_value(key, "shell\\open\\command", program + " %1");
        RegCloseKey(key);
        HKEY extension = 0;
        if (RegCreateKey(HKEY_CLASSES_ROOT, ".wav", &extension) != ERROR_SUCCESS) {
            ReportFatalError("the registration database cannot be written");
            return false;
        }
        set_value(extension, nullptr, App.szAppName);
        RegCloseKey(extension);
    }
    g_object.window = App.hwndApp;
    if (OleRegisterServer(App.szAppName.c_str(), &g_server, &g_server_handle, App.instance, OLE_SERVER_SINGLE) !=
        OLE_OK) {
        ShowTextWarning("Fatal Error: This Server isn't registered in database.");
        ReportFatalError("Fatal Error: This Server isn't registered in database.", false);
        return false;
    }
    return true;
}

OLESTATUS StartRevokingServer()
{
    if (!g_server_handle) {
        ShowTextWarning("Fatal Error: StartRevokingServer called on NULL server.");
        return 0;
    }
    ShowWindow(App.hwndApp, SW_HIDE);
    LHSERVER const server = g_server_handle;
    // Zeroed before OleRevokeServer, because SRVRRELEASE may arrive during that call and posts the
    // quit message only when it finds zero. A second call then ends in the warning above instead
    // of a second revoke.
    g_server_handle = 0;
    return OleRevokeServer(server);
}

// A zero document means the program starts the document itself and must register it, which fills
// g_document_handle; a nonzero one was assigned by the library and is only taken over. If
// registering fails, Doc and the window are not touched.
bool CreateNewDoc(LHSERVERDOC document, const std::string& name, int kind, bool loaded)
{
    if (!document) {
        if (OleRegisterServerDoc(g_server_handle, name.c_str(), &g_document, &g_document_handle) != OLE_OK)
            return false;
    } else {
        g_document_handle = document;
    }
    Doc.DocKind = kind;
    Doc.bModified = false;
    // A new sound has no file yet, so nothing keeps it from being saved.
    if (kind == KIND_NEW)
        Doc.bReadonly = false;
    SetEmbeddingMenus(kind == KIND_EMBEDDED);
    SetTitle(name, kind == KIND_EMBEDDED);
    show_sound(loaded);
    if (!loaded)
        RenderDelayedFormats();
    return true;
}

OLESTATUS DestroyDoc()
{
    OLESTATUS const result = OleRevokeServerDoc(g_document_handle);
    // Codes above OLE_WAIT_FOR_RELEASE are failures, and the name is cleared here. A pending
    // revoke leaves that to DOCRELEASE.
    if (result > OLE_WAIT_FOR_RELEASE)
        Doc.DocName.clear();
    g_document_handle = 0;
    return result;
}

// Returns true if the revoke went through, at once or after the wait, and false if it failed.
// Without the cleared flag, a SRVRRELEASE arriving meanwhile could revoke the server that the next
// document needs.
bool RevokeDocumentForReplacement()
{
    bRevokeOnRelease = false;
    OLESTATUS const revoked = DestroyDoc();
    if (revoked == OLE_WAIT_FOR_RELEASE)
        WaitWhileFlag(bWaitingDocRevoke);
    bRevokeOnRelease = true;
    return revoked <= OLE_WAIT_FOR_RELEASE;
}

// Returns 1 if nothing has changed, 6 after Yes, 7 after No, and 2 if the user cancelled or the
// file was not saved. close_notify becomes true only if the container could not be updated; the
// result is still 6 then.
int SaveChangeOption(bool& close_notify)
{
    close_notify = false;
    if (!Doc.bModified)
        return 1;
    std::string question;
    if (Doc.DocKind == KIND_EMBEDDED) {
        question = std::string{resources::program_string(kUpdateObject)};
        // The resource text must contain %s: without it find gives npos and replace throws.
        question.replace(question.find("%s"), 2, BaseName(Doc.DocName));
    } else {
        question = std::string{resources::program_string(kSaveChanges)};
    }
    int const answer =
        MessageBox(App.hwndApp, question.c_str(), App.szCaption.c_str(), MB_YESNOCANCEL | MB_ICONEXCLAMATION);
    if (answer == IDCANCEL)
        return 2;
    if (answer == IDNO)
        return 7;
    // A document opened read-only is never written over: Yes asks for a new name, as
    // Save does for a sound that has no file yet.
    if (Doc.DocKind != KIND_EMBEDDED && !(Doc.bReadonly ? SaveAsCommand() : SaveCommand()))
        return 2;
    // An embedded document writes no file above; for it this call is the whole save.
    OLESTATUS const saved = OleSavedServerDoc(g_document_handle);
    if (saved == OLE_ERROR_CANT_UPDATE_CLIENT)
        close_notify = true;
    else if (saved != OLE_OK)
        ShowTextWarning("Fatal Error: Cannot update.");
    return 6;
}

// Does nothing while no client is connected, that is, before DOCGETOBJECT records one and after
// OBJRELEASE drops it.
void SendDocMsg(int notification)
{
    if (g_object.client && g_object.client->lpvtbl && g_object.client->lpvtbl->CallBack)
        g_object.client->lpvtbl->CallBack(g_object.client, notification, &g_object.object);
}

// The mode is stored even when there is no menu yet. The items keep their command ids, so only the
// wording changes, not the command that is sent.
void SetEmbeddingMenus(bool on)
{
    Doc.EmbeddingMode = on;
    if (!App.hMenu)
        return;
    ModifyMenu(App.hMenu, IDM_SAVE, MF_BYCOMMAND | MF_STRING, IDM_SAVE, on ? "&Update" : "&Save");
    std::string exit = "E&xit";
    if (on) {
        exit = "E&xit and Return to %s";
        // With the host name "Report" the item reads "E&xit and Return to Report".
        exit.replace(exit.find("%s"), 2, Doc.HostDocName);
    }
    ModifyMenu(App.hMenu, IDM_EXIT, MF_BYCOMMAND | MF_STRING, IDM_EXIT, exit.c_str());
    DrawMenuBar(App.hwndApp);
}
