#include "shell/server_document.h"

#include "core/document.h"
#include "core/shell_hooks.h"
#include "display/waveform_view.h"
#include "platform/dialog.h"
#include "platform/menu.h"
#include "platform/registry.h"
#include "props/picture_control.h"
#include "resources/string_table.h"
#include "shell/app.h"
#include "shell/clipboard_render.h"
#include "shell/file_dialogs.h"
#include "shell/position.h"
#include "shell/settings.h"
#include "shell/window_shell.h"

#include <cstring>

bool bRevokeOnRelease = true;
bool bWaitingDocRevoke = false;
bool bWaitingServerRelease = false;

namespace {

constexpr UINT kSaveChanges = 103;
constexpr UINT kUpdateObject = 126;
constexpr int IDM_SAVE = 103;
constexpr int IDM_EXIT = 107;

// The callback tables the library calls. No container reaches the program yet, so every
// slot is empty; the embedding work fills them.
OLESERVERVTBL g_server_table{};
OLESERVERDOCVTBL g_document_table{};
OLEOBJECTVTBL g_object_table{};
OLESERVER g_server{&g_server_table};
OLESERVERDOC g_document{&g_document_table};

struct ObjectRecord {
    OLEOBJECT object{&g_object_table};
    OLECLIENT* client = nullptr;
    HWND window = 0;
};
ObjectRecord g_object;

LHSERVER g_server_handle = 0;
LHSERVERDOC g_document_handle = 0;

bool set_value(HKEY key, const char* sub_key, const std::string& value)
{
    return RegSetValue(key, sub_key, REG_SZ, value.c_str(), static_cast<DWORD>(value.size())) == ERROR_SUCCESS;
}

} // namespace

LHSERVER ServerHandle() { return g_server_handle; }
LHSERVERDOC DocumentHandle() { return g_document_handle; }

bool RegisterServer()
{
    HKEY key = 0;
    if (RegOpenKey(HKEY_CLASSES_ROOT, App.szAppName.c_str(), &key) == ERROR_SUCCESS) {
        RegCloseKey(key);
    } else {
        if (RegCreateKey(HKEY_CLASSES_ROOT, App.szAppName.c_str(), &key) != ERROR_SUCCESS)
            return false;
        std::string const program = ProgramDirectory() + App.szAppName + ".exe";
        set_value(key, nullptr, App.szCaption);
        set_value(key, "protocol\\StdFileEditing\\verb\\0", "&Play");
        set_value(key, "protocol\\StdFileEditing\\verb\\1", "&Edit");
        set_value(key, "protocol\\StdFileEditing\\server", program);
        set_value(key, "protocol\\StdFileExecute\\server", program);
        set_value(key, "shell\\open\\command", program + " %1");
        RegCloseKey(key);
        HKEY extension = 0;
        if (RegCreateKey(HKEY_CLASSES_ROOT, ".wav", &extension) != ERROR_SUCCESS)
            return false;
        set_value(extension, nullptr, App.szAppName);
        RegCloseKey(extension);
    }
    g_object.window = App.hwndApp;
    if (OleRegisterServer(App.szAppName.c_str(), &g_server, &g_server_handle, App.instance, OLE_SERVER_SINGLE) !=
        OLE_OK) {
        ShowTextWarning("Fatal Error: This Server isn't registered in database.");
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
    g_server_handle = 0;
    return OleRevokeServer(server);
}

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
    SetEmbeddingMenus(kind == KIND_EMBEDDED);
    SetTitle(name, kind == KIND_EMBEDDED);
    if (loaded) {
        Shell().show_document_picture();
        ResetView();
    } else {
        ClearDocumentPicture();
        ResetFormatFromSettings();
    }
    UpdatePosition(true);
    ShowFormatText();
    if (!loaded)
        RenderDelayedFormats();
    return true;
}

OLESTATUS DestroyDoc()
{
    OLESTATUS const result = OleRevokeServerDoc(g_document_handle);
    if (result > OLE_WAIT_FOR_RELEASE)
        Doc.DocName.clear();
    g_document_handle = 0;
    return result;
}

bool RevokeDocumentForReplacement()
{
    bRevokeOnRelease = false;
    OLESTATUS const revoked = DestroyDoc();
    if (revoked == OLE_WAIT_FOR_RELEASE)
        WaitWhileFlag(bWaitingDocRevoke);
    bRevokeOnRelease = true;
    return revoked <= OLE_WAIT_FOR_RELEASE;
}

int SaveChangeOption(bool& close_notify)
{
    close_notify = false;
    if (!Doc.bModified)
        return 1;
    std::string question;
    if (Doc.DocKind == KIND_EMBEDDED) {
        question = std::string{resources::program_string(kUpdateObject)};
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
    if (Doc.DocKind != KIND_EMBEDDED && !SaveCommand())
        return 2;
    OLESTATUS const saved = OleSavedServerDoc(g_document_handle);
    if (saved == OLE_ERROR_CANT_UPDATE_CLIENT)
        close_notify = true;
    else if (saved != OLE_OK)
        ShowTextWarning("Fatal Error: Cannot update.");
    return 6;
}

void SendDocMsg(int notification)
{
    if (g_object.client && g_object.client->lpvtbl && g_object.client->lpvtbl->CallBack)
        g_object.client->lpvtbl->CallBack(g_object.client, notification, &g_object.object);
}

void SetEmbeddingMenus(bool on)
{
    Doc.EmbeddingMode = on;
    if (!App.hMenu)
        return;
    ModifyMenu(App.hMenu, IDM_SAVE, MF_BYCOMMAND | MF_STRING, IDM_SAVE, on ? "&Update" : "&Save");
    std::string exit = "E&xit";
    if (on) {
        exit = "E&xit and Return to %s";
        exit.replace(exit.find("%s"), 2, Doc.HostDocName);
    }
    ModifyMenu(App.hMenu, IDM_EXIT, MF_BYCOMMAND | MF_STRING, IDM_EXIT, exit.c_str());
    DrawMenuBar(App.hwndApp);
}
