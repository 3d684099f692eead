#pragma once
// The embedding library's server side: a server registers its class, then each document
// it serves; the library calls the server's, documents' and objects' callback tables on
// the user-interface thread when a container asks for something. Within one process, and
// until containers can connect, registration and revocation work and nothing calls back.

#include "platform/gdi.h"
#include "platform/types.h"

#include <cstdint>

using OLESTATUS = UINT;
using LHSERVER = std::uintptr_t;
using LHSERVERDOC = std::uintptr_t;

constexpr OLESTATUS OLE_OK = 0;
constexpr OLESTATUS OLE_WAIT_FOR_RELEASE = 1;
constexpr OLESTATUS OLE_ERROR_MEMORY = 4;
constexpr OLESTATUS OLE_ERROR_FORMAT = 12;
constexpr OLESTATUS OLE_ERROR_GENERIC = 19;
constexpr OLESTATUS OLE_ERROR_NAME = 22;
constexpr OLESTATUS OLE_ERROR_TEMPLATE = 30;
constexpr OLESTATUS OLE_ERROR_NEW = 31;
constexpr OLESTATUS OLE_ERROR_EDIT = 32;
constexpr OLESTATUS OLE_ERROR_OPEN = 33;
constexpr OLESTATUS OLE_ERROR_COMMAND = 38;
constexpr OLESTATUS OLE_ERROR_DOVERB = 40;
constexpr OLESTATUS OLE_ERROR_CANT_UPDATE_CLIENT = 52;

// Notifications to a container.
constexpr int OLE_CHANGED = 0;
constexpr int OLE_SAVED = 1;
constexpr int OLE_CLOSED = 2;
constexpr int OLE_RENAMED = 3;

// Instance use.
constexpr UINT OLE_SERVER_SINGLE = 0;
constexpr UINT OLE_SERVER_MULTI = 1;

struct OLESERVER;
struct OLESERVERDOC;
struct OLEOBJECT;
struct OLECLIENT;

// A container's client record: its callback receives the notifications.
struct OLECLIENTVTBL {
    int (*CallBack)(OLECLIENT* client, int notification, OLEOBJECT* object);
};
struct OLECLIENT {
    OLECLIENTVTBL* lpvtbl = nullptr;
};

// The callback tables, in slot order. Every slot may be empty while no container can
// reach the server.
struct OLESERVERVTBL {
    OLESTATUS (*Open)(OLESERVER*, LHSERVERDOC, const char* path, OLESERVERDOC** document);
    OLESTATUS (*Create)(OLESERVER*, LHSERVERDOC, const char* class_name, const char* name, OLESERVERDOC** document);
    OLESTATUS (*CreateFromTemplate)(OLESERVER*, LHSERVERDOC, const char* class_name, const char* name,
                                    const char* template_path, OLESERVERDOC** document);
    OLESTATUS (*Edit)(OLESERVER*, LHSERVERDOC, const char* class_name, const char* name, OLESERVERDOC** document);
    OLESTATUS (*Exit)(OLESERVER*);
    OLESTATUS (*Release)(OLESERVER*);
    OLESTATUS (*Execute)(OLESERVER*, HGLOBAL commands);
};
struct OLESERVER {
    OLESERVERVTBL* lpvtbl = nullptr;
};

struct OLESERVERDOCVTBL {
    OLESTATUS (*Save)(OLESERVERDOC*);
    OLESTATUS (*Close)(OLESERVERDOC*);
    OLESTATUS (*SetHostNames)(OLESERVERDOC*, const char* client, const char* document);
    OLESTATUS (*SetDocDimensions)(OLESERVERDOC*, const void* rect);
    OLESTATUS (*GetObject)(OLESERVERDOC*, const char* item, OLEOBJECT** object, OLECLIENT* client);
    OLESTATUS (*Release)(OLESERVERDOC*);
    OLESTATUS (*SetColorScheme)(OLESERVERDOC*, const void* palette);
    OLESTATUS (*Execute)(OLESERVERDOC*, HGLOBAL commands);
};
struct OLESERVERDOC {
    OLESERVERDOCVTBL* lpvtbl = nullptr;
};

struct OLEOBJECTVTBL {
    void* (*QueryProtocol)(OLEOBJECT*, const char* protocol);
    OLESTATUS (*Release)(OLEOBJECT*);
    OLESTATUS (*Show)(OLEOBJECT*, BOOL take_focus);
    OLESTATUS (*DoVerb)(OLEOBJECT*, UINT verb, BOOL show, BOOL take_focus);
    OLESTATUS (*GetData)(OLEOBJECT*, UINT format, HANDLE* data);
    OLESTATUS (*SetData)(OLEOBJECT*, UINT format, HANDLE data);
    OLESTATUS (*SetTargetDevice)(OLEOBJECT*, HGLOBAL device);
    OLESTATUS (*SetBounds)(OLEOBJECT*, const void* rect);
    UINT (*EnumFormats)(OLEOBJECT*, UINT previous);
    OLESTATUS (*SetColorScheme)(OLEOBJECT*, const void* palette);
};
struct OLEOBJECT {
    OLEOBJECTVTBL* lpvtbl = nullptr;
};

// Registers `server` for `class_name`. OLE_ERROR_NAME for an empty or taken class.
OLESTATUS OleRegisterServer(const char* class_name, OLESERVER* server, LHSERVER* handle, HINSTANCE instance,
                            UINT use);
// Starts revoking the server: OLE_OK when no container holds it (it is gone), else
// OLE_WAIT_FOR_RELEASE and the server's Release callback follows.
OLESTATUS OleRevokeServer(LHSERVER server);
// Lets the library carry out one request it had to hold back; `request` says whether
// there was one.
OLESTATUS OleUnblockServer(LHSERVER server, BOOL* request);
OLESTATUS OleRegisterServerDoc(LHSERVER server, const char* name, OLESERVERDOC* document, LHSERVERDOC* handle);
// Revokes a document. A handle that was never registered has nothing to revoke: OLE_OK.
OLESTATUS OleRevokeServerDoc(LHSERVERDOC document);
OLESTATUS OleRenameServerDoc(LHSERVERDOC document, const char* name);
// Tells the containers the document was saved; nothing to tell for an unregistered one.
OLESTATUS OleSavedServerDoc(LHSERVERDOC document);

namespace platform::test {
// The name the document `document` is registered under, or "" when it is not.
const char* RegisteredDocumentName(LHSERVERDOC document);
// The number of registered servers and documents.
int RegisteredServerCount();
int RegisteredDocumentCount();
} // namespace platform::test
