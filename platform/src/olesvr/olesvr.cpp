// The embedding library's server side. Servers and documents are registered here; a
// container reaches them over the session bus when the library started this program for
// it (the launcher names itself and a one-time token in the environment). Requests from
// the container are queued and carried out one at a time from the message loop (or from
// OleUnblockServer), never inside the bus handler, and only the container that started
// the program is answered. Revocation always completes later: the Release callbacks of
// revoked documents and servers run from the message loop.

#include "platform/olesvr.h"

#include "bus/bus.h"
#include "bus/ole_protocol.h"
#include "platform/clipboard.h"
#include "platform/memory.h"

#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <strings.h>
#include <vector>

namespace {

using namespace platform::bus::ole;

constexpr char const* kDenied = "org.velmora.Ole.Error.AccessDenied";
// Sent in two cases: no live document has the path the call came in on, or the document is there
// but currently holds no object.
constexpr char const* kGone = "org.velmora.Ole.Error.NoDocument";

// A registered server. The entry outlives OleRevokeServer for a while: `revoked` is set at once,
// and the entry is erased only when the deferred release runs, so code that looks a server up has
// to test the flag as well as the handle.
struct Server {
    std::string class_name;
    OLESERVER* record = nullptr;
    bool revoked = false;
    // Stays null when no container started the program, because export_server returns before
    // creating it.
    std::unique_ptr<sdbus::IObject> bus_object;
};

struct Document;

// The client record the library hands the program's documents: its callback turns the
// program's notices into messages to the container.
struct LibraryClient {
    // Must remain the first member. The program only sees an OLECLIENT pointer, and
    // library_callback casts that pointer back to the whole LibraryClient.
    OLECLIENT client;
    LHSERVERDOC document = 0;
};

// One open document, made either by the program through OleRegisterServerDoc or by the container
// through create_document. OleRevokeServerDoc erases the entry immediately, which ends every
// reference and pointer to it; inserting other documents leaves them valid, since std::map does
// not move its elements.
struct Document {
    LHSERVER server = 0;
    std::string name;
    OLESERVERDOC* record = nullptr;
    // The object from the last successful GetObject. Null before that and again after the
    // container releases it; the object methods then answer kGone.
    OLEOBJECT* object = nullptr;
    std::string path; // bus object path, empty when no container made this document
    std::unique_ptr<sdbus::IObject> bus_object;
    // Held on the heap and created once, because the program's object receives its address in
    // GetObject and calls back through it later.
    std::unique_ptr<LibraryClient> client;
};

// A static inside a function is built on first use, so the table exists even if a static
// initialiser elsewhere registers a server before main.
std::map<LHSERVER, Server>& servers()
{
    static std::map<LHSERVER, Server> table;
    return table;
}

std::map<LHSERVERDOC, Document>& documents()
{
    static std::map<LHSERVERDOC, Document> table;
    return table;
}

// Servers and documents draw from the same counter, so a server handle never equals a document
// handle. It starts at 1, which leaves 0 to mean no handle.
std::uintptr_t g_next_handle = 1;
int g_next_path = 1;

// The container this program was started for: its unique bus name and the token it
// expects back. Empty when the program was not started by the library.
std::string g_peer;
std::string g_token;
// Goes from false to true once and is never reset. g_peer keeps its value afterwards, so code that
// sends to the container has to look at this flag and not only at the name.
bool g_peer_gone = false;
std::unique_ptr<sdbus::Slot> g_peer_watch;

// Requests of all servers and documents share this one queue, which keeps them in order of arrival
// across objects.
std::deque<std::function<void()>>& requests()
{
    static std::deque<std::function<void()>> queue;
    return queue;
}
// True while a request is being carried out. A callback that runs its own message loop, or calls
// OleUnblockServer, would otherwise start the next request in the middle of the current one.
bool g_running_request = false;

void pump();

void schedule_pump()
{
    platform::bus::Defer([] { pump(); });
}

// Carries out one queued request; false when there was none or one is running.
bool run_one_request()
{
    if (g_running_request || requests().empty())
        return false;
    auto request = std::move(requests().front());
    // The entry leaves the queue before it runs, so requests that arrive meanwhile are appended
    // behind the remaining ones and this one cannot be picked up twice.
    requests().pop_front();
    g_running_request = true;
    request();
    g_running_request = false;
    return true;
}

void pump()
{
    run_one_request();
    // One request per turn lets other messages through in between. With two queued, the first turn
    // runs one, sees one left and schedules another turn. A turn that fires inside a running
    // request does nothing and does not reschedule, or it would keep spinning; the outer pump
    // schedules the rest when its request returns.
    if (!requests().empty() && !g_running_request)
        schedule_pump();
}

// Binds the peer check and the queue: `work` runs later with the call to answer.
sdbus::method_callback queued(std::function<void(sdbus::MethodCall&)> work)
{
    // The sender is checked as the call arrives, before anything is queued, so a refused call
    // never takes a place in the queue. With an empty g_peer every caller is refused.
    return [work = std::move(work)](sdbus::MethodCall call) {
        if (g_peer.empty() || platform::bus::SenderOf(call) != g_peer) {
            call.createErrorReply(sdbus::Error(kDenied, "this server answers only the program that started it"))
                .send();
            return;
        }
        // `work` is copied for each call because the same handler serves many calls. The call is
        // kept with it so that the reply can be sent later, and `mutable` is needed because Answer
        // and the work take the call by non-const reference.
        requests().push_back([work, call]() mutable { platform::bus::Answer(call, work); });
        schedule_pump();
    };
}

void reply_status(sdbus::MethodCall& call, OLESTATUS status)
{
    // Matches the "u" reply signature of the methods that return only a status; the cast fixes the
    // width at 32 bits whatever the type of OLESTATUS.
    auto reply = call.createReply();
    reply << static_cast<std::uint32_t>(status);
    reply.send();
}

// Tells the container something about a document; false when it cannot be told.
bool notify(std::string const& path, int notification, std::vector<DataItem> const& data)
{
    auto* bus = platform::bus::Session();
    if (!bus || g_peer.empty() || g_peer_gone || path.empty())
        return false;
    try {
        auto proxy = sdbus::createProxy(*bus, g_peer, kClientPath);
        auto call = proxy->createMethodCall(kClientInterface, "Notify");
        call << path << static_cast<std::int32_t>(notification) << data;
        // Sent one way, so the program never blocks on its container. True from this function
        // therefore means that the message was sent, not that the container acted on it.
        call.dontExpectReply();
        proxy->callMethod(call);
        return true;
    } catch (sdbus::Error const&) {
        return false;
    }
}

// The object's data in `format`, ready to travel; false when the object gives none.
bool object_data(OLEOBJECT* object, UINT format, std::vector<DataItem>& out)
{
    // Any entry in the program's function tables may be null, so the table and the slot are tested
    // before the call.
    if (!object || !object->lpvtbl || !object->lpvtbl->GetData)
        return false;
    HANDLE data = 0;
    if (object->lpvtbl->GetData(object, format, &data) != OLE_OK || !data)
        return false;
    sdbus::UnixFd fd;
    std::uint64_t size = 0;
    // The result is kept rather than returned at once, because the handle has to be freed whether
    // or not the encoding worked.
    bool const ok = platform::bus::EncodeDataToFile(format, data, fd, size);
    platform::bus::FreeData(format, data); // the data was handed to the library
    if (ok)
        out.emplace_back(platform::bus::FormatWireName(format), std::move(fd), size);
    return ok;
}

Document* document_by_path(std::string const& path)
{
    // Documents registered by the program have an empty path, and a bus call's path is never
    // empty, so they can never be matched here.
    for (auto& [handle, d] : documents())
        if (d.path == path)
            return &d;
    return nullptr;
}

int library_callback(OLECLIENT* client, int notification, OLEOBJECT* object)
{
    auto* mine = reinterpret_cast<LibraryClient*>(client);
    // The client record stores a handle, not a Document pointer, so the lookup notices when the
    // document has already left the table and the notice is dropped with 0.
    auto it = documents().find(mine->document);
    if (it == documents().end())
        return 0;
    std::vector<DataItem> data;
    // Only changed and saved notices carry data; other notices go out with an empty list. A format
    // the object cannot deliver is left out, and the message is still sent with what there is.
    if (notification == OLE_CHANGED) {
        object_data(object, CF_METAFILEPICT, data);
    } else if (notification == OLE_SAVED) {
        object_data(object, RegisterClipboardFormat("Native"), data);
        object_data(object, CF_METAFILEPICT, data);
    }
    return notify(it->second.path, notification, data) ? 1 : 0;
}

OLECLIENTVTBL g_library_client_table{library_callback};

// A release reaches the server as a message would: a loop that waits for it (in
// GetMessage) wakes and sees it, even when nothing else happens in the program.
void wake_waiting_loop() { PostMessage(0, WM_NULL, 0, 0); }

void release_document_later(OLESERVERDOC* record)
{
    // Only the pointer is captured, so the program's record has to stay valid until its Release
    // callback has been called.
    platform::bus::Defer([record] {
        if (record && record->lpvtbl && record->lpvtbl->Release)
            record->lpvtbl->Release(record);
        wake_waiting_loop();
    });
}

// The container let go of the objects it had (it ended the conversation, or its program
// went away): the objects lose their client, and the server hears of its release.
void peer_released()
{
    // Documents without a path belong to the program alone and keep their state. The others stay
    // registered too: they lose their object, not their entry, until the program revokes them.
    for (auto& [handle, d] : documents()) {
        if (d.path.empty())
            continue;
        if (d.object && d.object->lpvtbl && d.object->lpvtbl->Release)
            d.object->lpvtbl->Release(d.object);
        d.object = nullptr;
    }
    for (auto& [handle, s] : servers()) {
        // Revoked servers are passed over because the deferred step of OleRevokeServer makes their
        // Release call.
        if (!s.revoked && s.record && s.record->lpvtbl && s.record->lpvtbl->Release)
            s.record->lpvtbl->Release(s.record);
    }
    wake_waiting_loop();
}

void export_document(LHSERVERDOC handle);

// A server callback that makes a document: the library gives it a handle first and
// registers what the program hands back.
void create_document(sdbus::MethodCall& call, LHSERVER server_handle,
                     std::function<OLESTATUS(OLESERVER*, LHSERVERDOC, OLESERVERDOC**)> make)
{
    auto it = servers().find(server_handle);
    if (it == servers().end() || it->second.revoked) {
        reply_status(call, OLE_ERROR_GENERIC);
        return;
    }
    // The handle is taken before the program is called because the callback receives it. No table
    // entry exists until `make` has returned with success, and a failed attempt simply leaves the
    // number unused.
    LHSERVERDOC const handle = g_next_handle++;
    OLESERVERDOC* record = nullptr;
    OLESTATUS const status = make(it->second.record, handle, &record);
    std::string path;
    if (status == OLE_OK && record) {
        // The name the container gave is passed to the callback but not stored, so `name` stays
        // empty here until the program calls OleRenameServerDoc.
        Document& d = documents()[handle];
        d.server = server_handle;
        d.record = record;
        // Exported before the reply is sent, so that the path already answers when the container
        // reads it. export_document fills in the path of this same entry.
        export_document(handle);
        path = d.path;
    }
    auto reply = call.createReply();
    // A callback that reports OLE_OK but hands back no record counts as a failure: the container
    // gets OLE_ERROR_GENERIC and an empty path instead of success with nothing to talk to.
    reply << static_cast<std::uint32_t>(status == OLE_OK && !record ? OLE_ERROR_GENERIC : status) << path;
    reply.send();
}

void export_server(LHSERVER handle)
{
    auto* bus = platform::bus::Session();
    if (!bus || g_peer.empty())
        return;
    Server& s = servers()[handle];
    s.bus_object = sdbus::createObject(*bus, kServerPath);
    auto& o = *s.bus_object;
    // Binds the server's handle rather than a reference to its entry. The request runs later, when
    // the server may have been revoked or erased, and each method then finds that out by looking
    // the handle up.
    auto make = [handle](auto factory) {
        return queued([handle, factory](sdbus::MethodCall& call) { factory(call, handle); });
    };
    // The two strings are D-Bus signatures for arguments and reply. "ss" to "us" takes two strings
    // and returns a 32-bit status and the new document's path. They must agree with the order and
    // types of the >> and << operations in the handler.
    o.registerMethod(kServerInterface, "Create", "ss", "us",
                     make([](sdbus::MethodCall& call, LHSERVER server) {
                         std::string class_name, name;
                         call >> class_name >> name;
                         create_document(call, server, [&](OLESERVER* r, LHSERVERDOC doc, OLESERVERDOC** out) {
                             // A missing slot gives an error specific to the operation, so the
                             // container can tell which way of making a document is not offered.
                             return r->lpvtbl->Create ? r->lpvtbl->Create(r, doc, class_name.c_str(), name.c_str(), out)
                                                      : OLE_ERROR_NEW;
                         });
                     }));
    o.registerMethod(kServerInterface, "CreateFromTemplate", "sss", "us",
                     make([](sdbus::MethodCall& call, LHSERVER server) {
                         std::string class_name, name, path;
                         call >> class_name >> name >> path;
                         create_document(call, server, [&](OLESERVER* r, LHSERVERDOC doc, OLESERVERDOC** out) {
                             return r->lpvtbl->CreateFromTemplate
                                 ? r->lpvtbl->CreateFromTemplate(r, doc, class_name.c_str(), name.c_str(),
                                                                 path.c_str(), out)
                                 : OLE_ERROR_TEMPLATE;
                         });
                     }));
    o.registerMethod(kServerInterface, "Edit", "ss", "us",
                     make([](sdbus::MethodCall& call, LHSERVER server) {
                         std::string class_name, name;
                         call >> class_name >> name;
                         create_document(call, server, [&](OLESERVER* r, LHSERVERDOC doc, OLESERVERDOC** out) {
                             return r->lpvtbl->Edit ? r->lpvtbl->Edit(r, doc, class_name.c_str(), name.c_str(), out)
                                                    : OLE_ERROR_EDIT;
                         });
                     }));
    o.registerMethod(kServerInterface, "Open", "s", "us", make([](sdbus::MethodCall& call, LHSERVER server) {
                         std::string path;
                         call >> path;
                         create_document(call, server, [&](OLESERVER* r, LHSERVERDOC doc, OLESERVERDOC** out) {
                             return r->lpvtbl->Open ? r->lpvtbl->Open(r, doc, path.c_str(), out) : OLE_ERROR_OPEN;
                         });
                     }));
    o.registerMethod(kServerInterface, "Exit", "", "u", make([](sdbus::MethodCall& call, LHSERVER server) {
                         auto it = servers().find(server);
                         OLESTATUS status = OLE_ERROR_GENERIC;
                         if (it != servers().end() && !it->second.revoked && it->second.record->lpvtbl->Exit)
                             status = it->second.record->lpvtbl->Exit(it->second.record);
                         reply_status(call, status);
                     }));
    o.registerMethod(kServerInterface, "Execute", "s", "u",
                     make([](sdbus::MethodCall& call, LHSERVER server) {
                         std::string commands;
                         call >> commands;
                         auto it = servers().find(server);
                         OLESTATUS status = OLE_ERROR_COMMAND;
                         if (it != servers().end() && !it->second.revoked && it->second.record->lpvtbl->Execute) {
                             // The length includes the terminating zero: a command text of 6
                             // characters is decoded from 7 bytes, so the program receives a
                             // proper C string.
                             HGLOBAL block = static_cast<HGLOBAL>(
                                 platform::bus::DecodeData(CF_TEXT, reinterpret_cast<std::uint8_t const*>(commands.c_str()),
                                                           commands.size() + 1));
                             status = it->second.record->lpvtbl->Execute(it->second.record, block);
                             // Unlike the data given to SetData, the command block remains the
                             // library's and is freed as soon as the callback returns. A callback
                             // that wants the text later has to copy it.
                             if (block)
                                 GlobalFree(block);
                         }
                         reply_status(call, status);
                     }));
    o.registerMethod(kServerInterface, "Release", "", "u", make([](sdbus::MethodCall& call, LHSERVER) {
                         // The answer goes out first, so the container does not have to wait for
                         // the program's Release callbacks, which peer_released calls directly.
                         reply_status(call, OLE_OK);
                         peer_released();
                     }));
    // The methods become reachable on the bus only with this call, so every registerMethod has to
    // come before it.
    o.finishRegistration();
}

// Runs `work` with the live document of the call's path; answers an error when it is gone.
template <typename Work> sdbus::method_callback on_document(Work work)
{
    return queued([work](sdbus::MethodCall& call) {
        // Looked up when the request runs, not when it arrives: a request queued earlier, such as
        // Close, may have led the program to revoke the document in between.
        Document* d = document_by_path(call.getPath());
        if (!d)
            throw sdbus::Error(kGone, "the document has been closed");
        work(call, *d);
    });
}

void export_document(LHSERVERDOC handle)
{
    auto* bus = platform::bus::Session();
    Document& doc = documents()[handle];
    // Returning before the path is set keeps the rule that an empty path means that no container
    // can reach the document.
    if (!bus || g_peer.empty())
        return;
    // The first exported document becomes /org/velmora/ole/document1, the next document2. Numbers
    // are not reused, so a late call for a closed document cannot land on a newer one.
    doc.path = "/org/velmora/ole/document" + std::to_string(g_next_path++);
    doc.bus_object = sdbus::createObject(*bus, doc.path);
    auto& o = *doc.bus_object;
    auto doc_status = [](auto get_slot) {
        return on_document([get_slot](sdbus::MethodCall& call, Document& d) {
            // The slot is read and called once, and nothing touches `d` afterwards. Save or Close
            // may make the program call OleRevokeServerDoc, which erases the entry; the reply
            // needs only the call.
            auto slot = get_slot(d.record->lpvtbl);
            reply_status(call, slot ? slot(d.record) : OLE_ERROR_GENERIC);
        });
    };
    o.registerMethod(kDocumentInterface, "Save", "", "u",
                     doc_status([](OLESERVERDOCVTBL* t) { return t->Save; }));
    o.registerMethod(kDocumentInterface, "Close", "", "u",
                     doc_status([](OLESERVERDOCVTBL* t) { return t->Close; }));
    o.registerMethod(kDocumentInterface, "SetHostNames", "ss", "u",
                     on_document([](sdbus::MethodCall& call, Document& d) {
                         std::string client, document;
                         call >> client >> document;
                         auto slot = d.record->lpvtbl->SetHostNames;
                         // A program without this slot simply has no interest in the names, so the
                         // container gets OLE_OK, while a missing Save or Close is reported as an
                         // error.
                         reply_status(call, slot ? slot(d.record, client.c_str(), document.c_str()) : OLE_OK);
                     }));
    o.registerMethod(kDocumentInterface, "SetDocDimensions", "iiii", "u",
                     on_document([](sdbus::MethodCall& call, Document& d) {
                         std::int32_t r[4];
                         call >> r[0] >> r[1] >> r[2] >> r[3];
                         // The four numbers fill the RECT in the order of its fields. It lives on
                         // the stack, so the callback may use the pointer only during the call.
                         RECT rect{r[0], r[1], r[2], r[3]};
                         auto slot = d.record->lpvtbl->SetDocDimensions;
                         reply_status(call, slot ? slot(d.record, &rect) : OLE_OK);
                     }));
    o.registerMethod(kDocumentInterface, "SetColorScheme", "", "u",
                     on_document([](sdbus::MethodCall& call, Document& d) {
                         auto slot = d.record->lpvtbl->SetColorScheme;
                         // The call carries no colours, so the program always receives a null
                         // pointer here.
                         reply_status(call, slot ? slot(d.record, nullptr) : OLE_OK);
                     }));
    o.registerMethod(kDocumentInterface, "Execute", "s", "u", on_document([](sdbus::MethodCall& call, Document& d) {
                         std::string commands;
                         call >> commands;
                         auto slot = d.record->lpvtbl->Execute;
                         OLESTATUS status = OLE_ERROR_COMMAND;
                         if (slot) {
                             HGLOBAL block = static_cast<HGLOBAL>(platform::bus::DecodeData(
                                 CF_TEXT, reinterpret_cast<std::uint8_t const*>(commands.c_str()), commands.size() + 1));
                             status = slot(d.record, block);
                             if (block)
                                 GlobalFree(block);
                         }
                         reply_status(call, status);
                     }));
    o.registerMethod(kDocumentInterface, "GetObject", "s", "u", on_document([](sdbus::MethodCall& call, Document& d) {
                         std::string item;
                         call >> item;
                         auto slot = d.record->lpvtbl->GetObject;
                         if (!slot) {
                             reply_status(call, OLE_ERROR_GENERIC);
                             return;
                         }
                         // A Document does not hold its own handle, so the table is searched for
                         // the entry at this address. The client record needs the handle to find
                         // the document again in library_callback.
                         LHSERVERDOC own = 0;
                         for (auto& [h, entry] : documents())
                             if (&entry == &d)
                                 own = h;
                         // Made on the first GetObject and used again for later ones, so a pointer
                         // that an earlier object kept remains good as long as the document is
                         // registered.
                         if (!d.client) {
                             d.client = std::make_unique<LibraryClient>();
                             d.client->client.lpvtbl = &g_library_client_table;
                             d.client->document = own;
                         }
                         OLEOBJECT* object = nullptr;
                         OLESTATUS const status = slot(d.record, item.c_str(), &object, &d.client->client);
                         // A failed request leaves the earlier object in place. OLE_OK with a null
                         // object clears it, and the container is told OLE_ERROR_GENERIC.
                         if (status == OLE_OK)
                             d.object = object;
                         reply_status(call, status == OLE_OK && !object ? OLE_ERROR_GENERIC : status);
                     }));

    // The document's one object answers on the same path.
    auto with_object = [](auto work) {
        // Built on on_document, so the object methods fail with the same error name for a closed
        // document and for one without an object, and `work` can rely on a non-null function
        // table.
        return on_document([work](sdbus::MethodCall& call, Document& d) {
            if (!d.object || !d.object->lpvtbl)
                throw sdbus::Error(kGone, "the document has handed out no object");
            work(call, *d.object);
        });
    };
    o.registerMethod(kObjectInterface, "QueryProtocol", "s", "b",
                     with_object([](sdbus::MethodCall& call, OLEOBJECT& object) {
                         std::string protocol;
                         call >> protocol;
                         bool const has =
                             object.lpvtbl->QueryProtocol && object.lpvtbl->QueryProtocol(&object, protocol.c_str());
                         auto reply = call.createReply();
                         reply << has;
                         reply.send();
                     }));
    // Uses on_document rather than with_object so that releasing twice is harmless: with no object
    // left, the answer is OLE_OK instead of an error.
    o.registerMethod(kObjectInterface, "Release", "", "u", on_document([](sdbus::MethodCall& call, Document& d) {
                         OLESTATUS status = OLE_OK;
                         if (d.object && d.object->lpvtbl && d.object->lpvtbl->Release)
                             status = d.object->lpvtbl->Release(d.object);
                         d.object = nullptr;
                         reply_status(call, status);
                     }));
    o.registerMethod(kObjectInterface, "Show", "b", "u", with_object([](sdbus::MethodCall& call, OLEOBJECT& object) {
                         bool take_focus = false;
                         call >> take_focus;
                         auto slot = object.lpvtbl->Show;
                         reply_status(call, slot ? slot(&object, take_focus) : OLE_OK);
                     }));
    o.registerMethod(kObjectInterface, "DoVerb", "ubb", "u", with_object([](sdbus::MethodCall& call, OLEOBJECT& object) {
                         std::uint32_t verb = 0;
                         bool show = false, take_focus = false;
                         call >> verb >> show >> take_focus;
                         auto slot = object.lpvtbl->DoVerb;
                         reply_status(call, slot ? slot(&object, verb, show, take_focus) : OLE_ERROR_DOVERB);
                     }));
    o.registerMethod(kObjectInterface, "GetData", "s", "uht",
                     with_object([](sdbus::MethodCall& call, OLEOBJECT& object) {
                         std::string name;
                         call >> name;
                         UINT const format = platform::bus::FormatFromWireName(name);
                         HANDLE data = 0;
                         // Stands when the format name is not known or the object has no GetData;
                         // otherwise the object's own status replaces it.
                         OLESTATUS status = OLE_ERROR_FORMAT;
                         if (format && object.lpvtbl->GetData)
                             status = object.lpvtbl->GetData(&object, format, &data);
                         sdbus::UnixFd fd;
                         std::uint64_t size = 0;
                         if (status == OLE_OK && !platform::bus::EncodeDataToFile(format, data, fd, size))
                             status = OLE_ERROR_MEMORY;
                         // A failed encoding has already turned OLE_OK into OLE_ERROR_MEMORY, so
                         // the status alone would miss that case; the test on `data` still frees
                         // the handle the object gave.
                         if (status == OLE_OK || data)
                             platform::bus::FreeData(format, data);
                         // The reply signature demands a file descriptor even on failure, and an
                         // invalid one cannot be sent, so an empty memory file takes its place.
                         if (!fd.isValid())
                             fd = platform::bus::MemoryFile(nullptr, 0);
                         auto reply = call.createReply();
                         reply << static_cast<std::uint32_t>(status) << fd << size;
                         reply.send();
                     }));
    o.registerMethod(kObjectInterface, "SetData", "sht", "u",
                     with_object([](sdbus::MethodCall& call, OLEOBJECT& object) {
                         std::string name;
                         sdbus::UnixFd fd;
                         std::uint64_t size = 0;
                         call >> name >> fd >> size;
                         UINT const format = platform::bus::FormatFromWireName(name);
                         HANDLE const data = format ? platform::bus::DecodeDataFromFile(format, fd, size) : 0;
                         auto slot = object.lpvtbl->SetData;
                         OLESTATUS status;
                         if (!slot) {
                             // Without a slot nobody takes the decoded data over, so it is freed
                             // here. With one, ownership passes to the program even if it returns
                             // an error.
                             platform::bus::FreeData(format, data);
                             status = OLE_ERROR_GENERIC;
                         } else {
                             status = slot(&object, format, data); // the data is the program's now
                         }
                         reply_status(call, status);
                     }));
    o.registerMethod(kObjectInterface, "SetTargetDevice", "ht", "u",
                     with_object([](sdbus::MethodCall& call, OLEOBJECT& object) {
                         sdbus::UnixFd fd;
                         std::uint64_t size = 0;
                         call >> fd >> size;
                         // A size of 0 stands for no device data: the program gets a null handle
                         // and the file is not read.
                         HGLOBAL const data = size ? platform::bus::GlobalFromMemoryFile(fd, size) : 0;
                         auto slot = object.lpvtbl->SetTargetDevice;
                         OLESTATUS status = OLE_OK;
                         // The block belongs to the callback once it is called; it is freed here
                         // only when there is no callback to take it.
                         if (slot)
                             status = slot(&object, data);
                         else if (data)
                             GlobalFree(data);
                         reply_status(call, status);
                     }));
    o.registerMethod(kObjectInterface, "SetBounds", "iiii", "u",
                     with_object([](sdbus::MethodCall& call, OLEOBJECT& object) {
                         std::int32_t r[4];
                         call >> r[0] >> r[1] >> r[2] >> r[3];
                         RECT rect{r[0], r[1], r[2], r[3]};
                         auto slot = object.lpvtbl->SetBounds;
                         reply_status(call, slot ? slot(&object, &rect) : OLE_OK);
                     }));
    o.registerMethod(kObjectInterface, "EnumFormats", "s", "s",
                     with_object([](sdbus::MethodCall& call, OLEOBJECT& object) {
                         std::string previous;
                         call >> previous;
                         // An empty name starts the enumeration and an empty reply ends it. The
                         // container sends "", gets the first format's name, sends that name back
                         // for the next one, and stops when EnumFormats returns 0 and the reply is
                         // "".
                         UINT const after = previous.empty() ? 0 : platform::bus::FormatFromWireName(previous);
                         UINT const next = object.lpvtbl->EnumFormats ? object.lpvtbl->EnumFormats(&object, after) : 0;
                         auto reply = call.createReply();
                         reply << (next ? platform::bus::FormatWireName(next) : std::string{});
                         reply.send();
                     }));
    o.registerMethod(kObjectInterface, "SetColorScheme", "", "u",
                     with_object([](sdbus::MethodCall& call, OLEOBJECT& object) {
                         auto slot = object.lpvtbl->SetColorScheme;
                         reply_status(call, slot ? slot(&object, nullptr) : OLE_OK);
                     }));
    o.finishRegistration();
}

// Takes the container's name and token from the environment the library started this
// program with, so that programs this one starts do not inherit them.
void take_launcher()
{
    // A second server registered by the same program keeps the container found the first time; the
    // variables were already removed then.
    if (!g_peer.empty())
        return;
    char const* peer = std::getenv(kPeerSetting);
    char const* token = std::getenv(kTokenSetting);
    // Unique bus names begin with a colon, and the bus does not hand them to another connection
    // later. A well-known name could change owner and is not accepted. Name and token count only
    // together.
    if (peer && token && *peer == ':' && *token) {
        g_peer = peer;
        g_token = token;
    }
    // Removed even when the values were not accepted, so child processes do not see them in either
    // case.
    unsetenv(kPeerSetting);
    unsetenv(kTokenSetting);
}

void watch_peer()
{
    auto* bus = platform::bus::Session();
    // One watch serves all servers of the program, so later registrations stop here.
    if (!bus || g_peer.empty() || g_peer_watch)
        return;
    // Without the bus the container can never come back: as good as gone.
    platform::bus::OnDisconnect([] {
        if (!g_peer_gone) {
            g_peer_gone = true;
            peer_released();
        }
    });
    // The bus filters on arg0, so the program is woken only for its container's name and not for
    // every client that comes or goes.
    std::string const rule = "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                             "member='NameOwnerChanged',arg0='" +
        g_peer + "'";
    // The slot has to be stored because destroying it removes the match. If the match cannot be
    // added, the server carries on, and the loss of the bus remains as the sign that the container
    // is gone.
    try {
        g_peer_watch = std::make_unique<sdbus::Slot>(bus->addMatch(rule, [](sdbus::Message& message) {
            std::string name, old_owner, new_owner;
            message >> name >> old_owner >> new_owner;
            // An empty new owner means that the name has left the bus. For a container :1.42 the
            // signal reads (":1.42", ":1.42", "").
            if (name != g_peer || !new_owner.empty() || g_peer_gone)
                return;
            g_peer_gone = true;
            // The flag is set at once, so notices stop immediately, but the program's callbacks
            // wait for the message loop because this code runs inside a bus handler.
            platform::bus::Defer([] { peer_released(); });
        }));
    } catch (sdbus::Error const&) {
    }
}

void announce(std::string const& class_name)
{
    auto* bus = platform::bus::Session();
    if (!bus || g_peer.empty())
        return;
    try {
        auto proxy = sdbus::createProxy(*bus, g_peer, kClientPath);
        auto call = proxy->createMethodCall(kClientInterface, "ServerReady");
        // The token goes back with the class name so that the container can match this message to
        // the program it launched.
        call << g_token << class_name;
        call.dontExpectReply();
        proxy->callMethod(call);
    } catch (sdbus::Error const&) {
    }
}

} // namespace

OLESTATUS OleRegisterServer(const char* class_name, OLESERVER* server, LHSERVER* handle, HINSTANCE, UINT)
{
    if (!class_name || !*class_name || !server || !handle)
        return OLE_ERROR_NAME;
    // Class names are compared without regard to case, so "Chart" and "CHART" collide. Revoked
    // entries do not count, which lets a class be registered again before the deferred release of
    // its former server has run.
    for (const auto& [id, entry] : servers()) {
        if (!entry.revoked && strcasecmp(entry.class_name.c_str(), class_name) == 0)
            return OLE_ERROR_NAME;
    }
    LHSERVER const id = g_next_handle++;
    Server& entry = servers()[id];
    entry.class_name = class_name;
    entry.record = server;
    *handle = id;
    // Has to come before the export: until g_peer is set, export_server, watch_peer and announce
    // all return without doing anything.
    take_launcher();
    if (!g_peer.empty() && platform::bus::Session()) {
        try {
            // The announcement comes last because the container may call as soon as it hears it;
            // by then the methods are registered and its disappearance is being watched.
            export_server(id);
            watch_peer();
            announce(class_name);
        } catch (sdbus::Error const&) {
            // A bus failure does not undo the registration. The server remains usable inside the
            // program without a bus object, and the caller still gets OLE_OK.
            servers()[id].bus_object.reset();
        }
    }
    return OLE_OK;
}

OLESTATUS OleRevokeServer(LHSERVER server)
{
    auto it = servers().find(server);
    if (it == servers().end() || it->second.revoked)
        return OLE_ERROR_GENERIC;
    // Set before anything else, so a second revocation is refused and create_document makes no new
    // documents for this server while its release is pending.
    it->second.revoked = true;
    // The handles are gathered first because OleRevokeServerDoc erases from the table, which would
    // break a loop still walking over it. Their releases are deferred ahead of the server's own.
    std::vector<LHSERVERDOC> owned;
    for (auto const& [handle, d] : documents())
        if (d.server == server)
            owned.push_back(handle);
    for (LHSERVERDOC handle : owned)
        OleRevokeServerDoc(handle);
    platform::bus::Defer([server] {
        auto found = servers().find(server);
        if (found == servers().end())
            return;
        // Copied out because erasing destroys the entry. By the time Release runs the handle is no
        // longer known, so the callback sees the server as fully gone.
        OLESERVER* record = found->second.record;
        // The bus object goes after the release, outside any of its own handlers.
        servers().erase(found);
        if (record && record->lpvtbl && record->lpvtbl->Release)
            record->lpvtbl->Release(record);
        wake_waiting_loop();
    });
    return OLE_WAIT_FOR_RELEASE;
}

OLESTATUS OleUnblockServer(LHSERVER server, BOOL* request)
{
    if (request)
        *request = FALSE;
    if (!servers().count(server))
        return OLE_ERROR_GENERIC;
    // The queue is shared, so the request carried out may concern another server than the one
    // named. TRUE tells the caller that one was run and that it is worth calling again; FALSE
    // means that the queue was empty or that the call came from within a running request.
    bool const ran = run_one_request();
    if (request)
        *request = ran ? TRUE : FALSE;
    return OLE_OK;
}

OLESTATUS OleRegisterServerDoc(LHSERVER server, const char* name, OLESERVERDOC* document, LHSERVERDOC* handle)
{
    auto it = servers().find(server);
    if (it == servers().end() || it->second.revoked || !document || !handle)
        return OLE_ERROR_GENERIC;
    LHSERVERDOC const id = g_next_handle++;
    // The path stays empty, so this document is not on the bus: OleSavedServerDoc succeeds without
    // sending anything, and renaming or revoking it sends no notice.
    Document& d = documents()[id];
    d.server = server;
    d.name = name ? name : "";
    d.record = document;
    *handle = id;
    return OLE_OK;
}

OLESTATUS OleRevokeServerDoc(LHSERVERDOC document)
{
    auto it = documents().find(document);
    if (it == documents().end())
        return OLE_OK; // never registered: nothing to revoke
    // Path and record are copied out because both are still needed after the erase below.
    std::string const path = it->second.path;
    OLESERVERDOC* record = it->second.record;
    // The bus object may be answering this very revocation: it goes from the loop.
    auto bus_object = std::make_shared<std::unique_ptr<sdbus::IObject>>(std::move(it->second.bus_object));
    // Erased before the notice and the release, so requests still queued for this document find
    // nothing and are answered with kGone. The shared_ptr above makes the deferred lambda
    // copyable, which a captured unique_ptr would not allow.
    documents().erase(it);
    if (!path.empty())
        notify(path, OLE_CLOSED, {});
    platform::bus::Defer([bus_object] { bus_object->reset(); });
    release_document_later(record);
    return OLE_WAIT_FOR_RELEASE;
}

OLESTATUS OleRenameServerDoc(LHSERVERDOC document, const char* name)
{
    auto it = documents().find(document);
    if (it == documents().end())
        return OLE_ERROR_GENERIC;
    it->second.name = name ? name : "";
    // The notice says only that the name changed; the new name is not in the message. Failure to
    // send it is not reported to the program.
    if (!it->second.path.empty())
        notify(it->second.path, OLE_RENAMED, {});
    return OLE_OK;
}

OLESTATUS OleSavedServerDoc(LHSERVERDOC document)
{
    auto it = documents().find(document);
    if (it == documents().end() || it->second.path.empty())
        return OLE_OK; // no container to tell
    // Here a container made the document but can no longer take the update, because it is gone or
    // has released its object. The program learns this from the error and can, for instance, offer
    // to save to a file.
    if (g_peer_gone || !it->second.object)
        return OLE_ERROR_CANT_UPDATE_CLIENT;
    std::vector<DataItem> data;
    // The same two formats in the same order as library_callback sends for OLE_SAVED. A format the
    // object cannot give is left out, and the result depends only on whether the message could be
    // sent.
    object_data(it->second.object, RegisterClipboardFormat("Native"), data);
    object_data(it->second.object, CF_METAFILEPICT, data);
    return notify(it->second.path, OLE_SAVED, data) ? OLE_OK : OLE_ERROR_CANT_UPDATE_CLIENT;
}

namespace platform::test {

const char* RegisteredDocumentName(LHSERVERDOC document)
{
    auto it = documents().find(document);
    // The pointer refers to the string inside the entry, so it holds only until the document is
    // renamed or revoked. An unknown handle gives the same "" as a document without a name.
    return it == documents().end() ? "" : it->second.name.c_str();
}

int RegisteredServerCount()
{
    int count = 0;
    // Revoked servers stay in the table until their deferred release, so they are skipped here and
    // the count drops as soon as OleRevokeServer is called.
    for (auto const& [handle, s] : servers())
        count += s.revoked ? 0 : 1;
    return count;
}

// Needs no such filter, since revoking a document erases it at once. Documents made by the
// container are included.
int RegisteredDocumentCount() { return static_cast<int>(documents().size()); }

} // namespace platform::test
