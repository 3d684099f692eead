// The embedding library's client side. Each open object has its own server process,
// started from the registration database with the embedding switch; the server names
// itself back with the token it was started with, and from then on only that process's
// bus name is listened to for the object. Calls to the server wait for its answer; its
// notices update the object's data at once and reach the container from the loop.

#include "platform/olecli.h"

#include "bus/bus.h"
#include "bus/ole_protocol.h"
#include "kernel/kernel_internal.h"
#include "platform/clipboard.h"
#include "platform/registry.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

// POSIX leaves this variable for the program to declare itself; launch copies the entries it
// points to into the server's environment.
extern char** environ;

namespace {

using namespace platform::bus::ole;

// How long a server may take to start, and to answer one call (it may be asking its user).
constexpr auto kStartTimeout = std::chrono::seconds(20);
// In microseconds, the unit callMethod takes, so 60'000'000 is 60 seconds.
constexpr std::uint64_t kCallTimeoutUs = 60'000'000;

// Made by launch, which sets the token; on_server_ready fills in name and ready together,
// make_document the document path, and drop_connection ends it. A server that closed or went away
// leaves its Connection in place until deferred work drops it, so a non-null connection alone does
// not mean that the server can be used: ready, closed and lost have to be looked at too.
struct Connection {
    pid_t pid = 0;
    std::string token;
    std::string name; // the server's unique bus name, once it announced itself
    bool ready = false;
    bool closed = false; // the server closed the document
    bool lost = false;   // the server's program went away
    bool closing = false; // this library is closing the document itself
    bool hidden = false;  // started for a verb that did not show the server, and not shown since
    // Tells one connection of an object from the next. Work deferred for serial 3 does nothing if
    // the object has meanwhile been reopened with serial 4.
    std::uint64_t serial = 0;
    std::string document;
    // The bus match for the server's name; destroying the Connection removes the match with it.
    std::unique_ptr<sdbus::Slot> watch;
};

// The library's own copy of an object, which outlives its servers: native and picture stay when
// connection is null, and start_server hands native to the next server of an embedded object.
struct Object {
    OleObjectKind kind = OleObjectKind::Embedded;
    std::string class_name;
    std::string link_path;
    std::vector<std::uint8_t> native;
    std::vector<std::uint8_t> picture;
    OLENOTIFYPROC notify = nullptr;
    void* context = nullptr;
    OLESTATUS last_error = OLE_OK;
    std::unique_ptr<Connection> connection;
};

// A map keeps its elements in place, so a pointer from find stays good while other objects are
// added or erased; it dies when OleRelease erases that object.
std::map<LHCLIENTOBJ, Object>& objects()
{
    static std::map<LHCLIENTOBJ, Object> table;
    return table;
}

// Handles count up from 1 and a released number is not given out again, so deferred work holding
// an old handle finds nothing instead of another object.
LHCLIENTOBJ g_next_object = 1;
std::uint64_t g_next_connection = 1;
std::string g_client_name = "Container";
std::string g_document_name = "Untitled";
std::unique_ptr<sdbus::IObject> g_client_object;
// Servers the library has let go of but whose exit has not been collected yet; reap empties this
// list bit by bit.
std::vector<pid_t> g_ended_servers;

void reap()
{
    // With WNOHANG, waitpid gives 0 while the child still runs, its pid once it has ended, and -1
    // if there is no such child to wait for. Both of the latter remove the entry, so a pid
    // collected elsewhere does not stay in the list.
    std::erase_if(g_ended_servers, [](pid_t pid) { return waitpid(pid, nullptr, WNOHANG) != 0; });
}

Object* find(LHCLIENTOBJ handle)
{
    auto it = objects().find(handle);
    return it == objects().end() ? nullptr : &it->second;
}

// Queues the notification instead of calling the container from inside a bus handler. The handle
// is captured, not the Object, and looked up again when the work runs, because the container may
// have released the object in between.
void tell(LHCLIENTOBJ handle, int notification)
{
    platform::bus::Defer([handle, notification] {
        if (Object* o = find(handle); o && o->notify)
            o->notify(o->context, handle, notification);
    });
}

// Forgets the object's server; its process is reaped when it has ended.
void drop_connection(Object& o)
{
    if (!o.connection)
        return;
    // The server may need a while to quit after its release, so its pid is set aside and not
    // waited for here. Without the later waitpid it would stay behind as a zombie.
    if (o.connection->pid > 0)
        g_ended_servers.push_back(o.connection->pid);
    o.connection.reset();
    reap();
}

// Stores the data a notice carried. A linked object keeps its content in its file, so a "Native"
// item for it is passed over and only the picture is taken.
void take_data(Object& o, std::vector<DataItem> const& items)
{
    UINT const native = RegisterClipboardFormat("Native");
    for (auto const& item : items) {
        UINT const format = platform::bus::FormatFromWireName(item.get<0>());
        std::vector<std::uint8_t> bytes;
        // An item that cannot be read leaves the earlier copy as it was; bytes replace it only
        // when they were read in full.
        if (!platform::bus::ReadMemoryFile(item.get<1>(), item.get<2>(), bytes))
            continue;
        if (format == native && o.kind == OleObjectKind::Embedded)
            o.native = std::move(bytes);
        else if (format == CF_METAFILEPICT)
            o.picture = std::move(bytes);
    }
}

// Every caller gets its answer at once, whatever the library makes of the notice, so that
// nobody waits for a timeout (a call sent without wanting an answer gets none); a notice
// that cannot be read is answered with the error reading it gave. True when it was read.
template <typename Read>
bool read_and_answer(sdbus::MethodCall& call, Read read)
{
    bool done = false;
    platform::bus::Answer(call, [&](sdbus::MethodCall& c) {
        read(c);
        done = true;
        c.createReply().send();
    });
    return done;
}

// Pairs a server that has just started with the object waiting for it in launch. The token picks
// the object, and the sender's unique bus name is kept from then on to recognise its notices. An
// object that is already ready is passed over, so a second announcement with the same token
// changes nothing.
void on_server_ready(sdbus::MethodCall call)
{
    std::string token, class_name;
    if (!read_and_answer(call, [&](sdbus::MethodCall& c) { c >> token >> class_name; }))
        return;
    std::string const sender = platform::bus::SenderOf(call);
    for (auto& [handle, o] : objects()) {
        Connection* c = o.connection.get();
        if (c && !c->ready && !token.empty() && c->token == token) {
            c->name = sender;
            c->ready = true;
            return;
        }
    }
}

// Takes a notice only for the object whose server sent it and whose document path it names; one
// that fits no object is answered and dropped.
void on_notify(sdbus::MethodCall call)
{
    std::string path;
    std::int32_t notification = 0;
    std::vector<DataItem> items;
    if (!read_and_answer(call, [&](sdbus::MethodCall& c) { c >> path >> notification >> items; }))
        return;
    std::string const sender = platform::bus::SenderOf(call);
    for (auto& [handle, o] : objects()) {
        Connection* c = o.connection.get();
        if (!c || !c->ready || c->name != sender || c->document != path)
            continue;
        // Once the document is closed, its data is final: later notices for it change nothing and
        // are not passed on.
        if (c->closed)
            return;
        // The data is stored before the close is looked at, so the last content sent along with
        // OLE_CLOSED is kept.
        take_data(o, items);
        if (notification == OLE_CLOSED) {
            c->closed = true;
            if (c->closing)
                return; // the library closes it and ends the conversation itself
            // The release waits for deferred work because drop_connection destroys the Connection
            // this handler is still using. The handle and serial are copied so that the work can
            // check that it still has the same conversation before it.
            LHCLIENTOBJ const closed = handle;
            std::uint64_t const serial = c->serial;
            // The conversation ends: the server hears of its release and may quit.
            platform::bus::Defer([closed, serial] {
                Object* obj = find(closed);
                if (!obj || !obj->connection || obj->connection->serial != serial)
                    return;
                if (auto* bus = platform::bus::Session(); bus && !obj->connection->lost) {
                    try {
                        auto proxy = sdbus::createProxy(*bus, obj->connection->name, kServerPath);
                        auto release = proxy->createMethodCall(kServerInterface, "Release");
                        // Nobody needs the answer, and the server may quit on this very call, so
                        // it is sent without waiting.
                        release.dontExpectReply();
                        proxy->callMethod(release);
                    } catch (sdbus::Error const&) {
                    }
                }
                drop_connection(*obj);
            });
        }
        tell(handle, notification);
        return;
    }
}

// Runs when the bus name of a watched server changes hands. An empty new owner means that the name
// is gone, and with it the server; other changes are ignored.
void on_name_owner_changed(sdbus::Message& message)
{
    std::string name, old_owner, new_owner;
    try {
        message >> name >> old_owner >> new_owner;
    } catch (sdbus::Error const&) {
        return;
    }
    if (!new_owner.empty())
        return;
    for (auto& [handle, o] : objects()) {
        Connection* c = o.connection.get();
        if (!c || c->name != name || c->lost)
            continue;
        c->lost = true;
        // The work deferred by on_notify already drops this connection, and the container was told
        // of the close. Setting lost just before keeps that work from calling Release on a server
        // that is gone.
        if (c->closed)
            continue;
        o.last_error = OLE_ERROR_CONNECTION;
        LHCLIENTOBJ const gone = handle;
        std::uint64_t const serial = c->serial;
        // Dropping the connection here would destroy the watch slot whose callback is running, so
        // it is deferred, with the same serial check as for a closed document.
        platform::bus::Defer([gone, serial] {
            if (Object* obj = find(gone); obj && obj->connection && obj->connection->serial == serial)
                drop_connection(*obj);
        });
        tell(handle, OLE_CONNECTION_LOST);
    }
    reap();
}

// Gives the session bus, with the client object that servers call registered on it. That is done
// once, at the first launch; if it fails the object is reset, so the next launch tries again.
sdbus::IConnection* client_bus()
{
    auto* bus = platform::bus::Session();
    if (!bus || g_client_object)
        return bus;
    try {
        g_client_object = sdbus::createObject(*bus, kClientPath);
        // The signatures have to match what the handlers read: two strings here, and below a
        // string, an int32 and an array of name, file descriptor and size.
        g_client_object->registerMethod(kClientInterface, "ServerReady", "ss", "", on_server_ready);
        g_client_object->registerMethod(kClientInterface, "Notify", "sia(sht)", "", on_notify);
        g_client_object->finishRegistration();
    } catch (sdbus::Error const&) {
        g_client_object.reset();
        return nullptr;
    }
    return bus;
}

// Each byte becomes two hex digits, so the token has 32 characters; a byte of 10 gives "0a".
std::string random_token()
{
    unsigned char bytes[16] = {};
    int const fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        [[maybe_unused]] auto n = read(fd, bytes, sizeof bytes);
        close(fd);
    }
    std::string token;
    char hex[3];
    for (unsigned char b : bytes) {
        std::snprintf(hex, sizeof hex, "%02x", b);
        token += hex;
    }
    return token;
}

// The server program the database names for the class (a program name the database
// gives with ".exe" is also found without it).
std::string server_program(std::string const& class_name)
{
    char value[1024] = {};
    LONG size = sizeof value;
    std::string const key = class_name + "\\protocol\\StdFileEditing\\server";
    if (RegQueryValue(HKEY_CLASSES_ROOT, key.c_str(), value, &size) != ERROR_SUCCESS)
        return {};
    using platform::kernel::detail::HostProgram;
    std::string const registered = value;
    if (std::string program = HostProgram(registered); !program.empty())
        return program;
    // A server registered from a folder that has since moved (another build, another
    // installation) is taken from beside this program, where the programs are installed
    // together; only the registered program's file name is looked up there.
    auto const slash = registered.find_last_of("/\\");
    // For a registered "/old/place/draw.exe" this leaves "draw.exe"; a value without a separator
    // is used whole. It is appended to OwnDirectory as it stands, so that path has to end in a
    // separator.
    std::string const name = slash == std::string::npos ? registered : registered.substr(slash + 1);
    std::string const own = platform::kernel::detail::OwnDirectory();
    // An empty name, "." or ".." would name a directory and not a program.
    if (name.empty() || name == "." || name == ".." || own.empty())
        return {};
    return HostProgram(own + name);
}

// Starts the class's server for the object and waits until it has announced itself.
OLESTATUS launch(Object& o)
{
    reap();
    auto* bus = client_bus();
    if (!bus)
        return OLE_ERROR_CONNECTION;
    std::string const program = server_program(o.class_name);
    if (program.empty())
        return OLE_ERROR_CLASS;
    // Needs an object without a connection that is already in the table, since on_server_ready
    // finds the waiting Connection by going through objects(). On failure o.connection is left
    // null, so callers have nothing to undo.
    auto connection = std::make_unique<Connection>();
    connection->token = random_token();
    connection->serial = g_next_connection++;
    std::string const peer_setting = std::string(kPeerSetting) + "=" + bus->getUniqueName();
    std::string const token_setting = std::string(kTokenSetting) + "=" + connection->token;
    // What this program was itself started with for a container of its own is not passed on.
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "VELMORA_OLE_", 12) != 0)
            env.push_back(*e);
    }
    // env and argv hold bare pointers into these strings, so the strings have to live until
    // posix_spawn has returned.
    env.push_back(const_cast<char*>(peer_setting.c_str()));
    env.push_back(const_cast<char*>(token_setting.c_str()));
    env.push_back(nullptr);
    std::string const embedding = "-Embedding";
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(embedding.c_str()), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, env.data()) != 0)
        return OLE_ERROR_LAUNCH;
    connection->pid = pid;
    Connection* c = connection.get();
    o.connection = std::move(connection);

    int const fd = bus->getEventLoopPollData().fd;
    auto const deadline = std::chrono::steady_clock::now() + kStartTimeout;
    for (;;) {
        // Messages the bus has already read in would not wake poll, so they are handled before
        // each wait; the ServerReady handler that sets c->ready runs from here.
        platform::bus::Drain();
        if (c->ready)
            break;
        // Gives up as soon as the server ends, without waiting out the 20 seconds.
        if (waitpid(pid, nullptr, WNOHANG) == pid || std::chrono::steady_clock::now() > deadline) {
            // If the waitpid above collected the child, this one gives -1 and nothing is
            // signalled. It gives 0 only for a child that still runs past the deadline; that one
            // is told to end and left to reap.
            if (waitpid(pid, nullptr, WNOHANG) == 0) {
                kill(pid, SIGTERM);
                g_ended_servers.push_back(pid);
            }
            o.connection.reset();
            return OLE_ERROR_LAUNCH;
        }
        pollfd p{fd, POLLIN, 0};
        // Wakes for bus traffic, or after 50 ms at the latest, so that the server's exit and the
        // deadline are noticed even on a quiet bus.
        poll(&p, 1, 50);
    }
    // The name is known only after the announcement, so the watch cannot be set earlier. arg0
    // limits the signals to this one server's name.
    std::string const rule = "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                             "member='NameOwnerChanged',arg0='" +
        c->name + "'";
    try {
        // Without the watch the object still works: a server that went away then shows up as a
        // failed call, and fail drops the connection.
        c->watch = std::make_unique<sdbus::Slot>(bus->addMatch(rule, on_name_owner_changed));
    } catch (sdbus::Error const&) {
    }
    return OLE_OK;
}

// One call to the server: `fill` adds the arguments, `read` takes the answer. A failed
// call (the server went away, or it answered an error) gives OLE_ERROR_CONNECTION.
template <typename Fill, typename Read>
OLESTATUS call(Object& o, char const* path, char const* interface, char const* method, Fill fill, Read read)
{
    auto* bus = platform::bus::Session();
    if (!bus || !o.connection || !o.connection->ready || o.connection->lost)
        return OLE_ERROR_NOT_OPEN;
    try {
        auto proxy = sdbus::createProxy(*bus, o.connection->name, path);
        auto message = proxy->createMethodCall(interface, method);
        fill(message);
        auto reply = proxy->callMethod(message, kCallTimeoutUs);
        OLESTATUS const status = read(reply);
        // Notices that came in during the call are handled before the caller goes on, on the error
        // path too.
        platform::bus::Drain();
        return status;
    } catch (sdbus::Error const&) {
        platform::bus::Drain();
        return OLE_ERROR_CONNECTION;
    }
}

// Reads the bare status most document calls answer with. An answer that does not hold one throws,
// and call turns that into OLE_ERROR_CONNECTION.
OLESTATUS status_of(sdbus::MethodReply& reply)
{
    std::uint32_t status = 0;
    reply >> status;
    return status;
}

template <typename Fill>
OLESTATUS call_document(Object& o, char const* interface, char const* method, Fill fill)
{
    if (!o.connection)
        return OLE_ERROR_NOT_OPEN;
    std::string const path = o.connection->document;
    return call(o, path.c_str(), interface, method, fill, status_of);
}

OLESTATUS call_document(Object& o, char const* interface, char const* method)
{
    return call_document(o, interface, method, [](sdbus::MethodCall&) {});
}

// A server call that makes a document; its path is kept for the object.
template <typename Fill> OLESTATUS make_document(Object& o, char const* method, Fill fill)
{
    std::string path;
    OLESTATUS const status =
        call(o, kServerPath, kServerInterface, method, fill, [&](sdbus::MethodReply& reply) {
            std::uint32_t result = 0;
            reply >> result >> path;
            return static_cast<OLESTATUS>(result);
        });
    // The path is kept only on success. An empty document later tells close_connection that there
    // is nothing to close, only a server to release.
    if (status == OLE_OK)
        o.connection->document = path;
    return status;
}

// Asks the server for one format and gives back a handle that belongs to the caller, who frees it
// with the same format, as refresh does.
OLESTATUS request(Object& o, UINT format, HANDLE* data)
{
    std::string const name = platform::bus::FormatWireName(format);
    // Without a connection "/" merely fills the place of the path: call returns OLE_ERROR_NOT_OPEN
    // before using it.
    return call(
        o, o.connection ? o.connection->document.c_str() : "/", kObjectInterface, "GetData",
        [&](sdbus::MethodCall& m) { m << name; },
        [&](sdbus::MethodReply& reply) {
            std::uint32_t status = 0;
            sdbus::UnixFd fd;
            std::uint64_t size = 0;
            reply >> status >> fd >> size;
            if (status != OLE_OK)
                return static_cast<OLESTATUS>(status);
            *data = platform::bus::DecodeDataFromFile(format, fd, size);
            // The server reported success but its bytes could not be turned into a handle.
            return *data ? OLE_OK : OLE_ERROR_PROTOCOL;
        });
}

// Takes the object's data of `format` from its server into the library's copy.
OLESTATUS refresh(Object& o, UINT format)
{
    HANDLE data = 0;
    OLESTATUS const status = request(o, format, &data);
    if (status != OLE_OK)
        return status;
    std::vector<std::uint8_t> bytes;
    bool const ok = platform::bus::EncodeData(format, data, bytes);
    platform::bus::FreeData(format, data);
    if (!ok)
        return OLE_ERROR_PROTOCOL;
    // Any format other than the metafile picture lands in native, so this is to be called with
    // those two formats only. Every failure returns earlier and leaves the old copy alone.
    if (format == CF_METAFILEPICT)
        o.picture = std::move(bytes);
    else
        o.native = std::move(bytes);
    return OLE_OK;
}

// Ends the conversation with the object's server: the document is closed and the
// server released.
OLESTATUS close_connection(Object& o)
{
    if (!o.connection)
        return OLE_OK;
    OLESTATUS status = OLE_OK;
    // Set before the Close call, because the server's OLE_CLOSED notice can arrive during it.
    // on_notify then neither schedules a release of its own nor tells the container about a close
    // it asked for.
    o.connection->closing = true;
    if (o.connection->ready && !o.connection->lost && !o.connection->closed) {
        if (!o.connection->document.empty()) {
            status = call_document(o, kDocumentInterface, "Close");
            // The server has accepted the close and is finishing it, which counts as success here.
            if (status == OLE_WAIT_FOR_RELEASE)
                status = OLE_OK;
        }
        // Its result is ignored: the connection is dropped next, whatever the server says.
        call(o, kServerPath, kServerInterface, "Release", [](sdbus::MethodCall&) {}, status_of);
    }
    drop_connection(o);
    // A server that went away during the close has ended the conversation just the same, so the
    // container gets no error for it.
    return status == OLE_ERROR_CONNECTION ? OLE_OK : status;
}

// Records the outcome of an operation, success included, and passes it on. A lost server is
// dropped at once, so that the next OleActivate starts a new one; other errors leave the
// conversation open.
OLESTATUS fail(Object& o, OLESTATUS status)
{
    o.last_error = status;
    if (status != OLE_OK && o.connection && (o.connection->lost || status == OLE_ERROR_CONNECTION))
        drop_connection(o);
    return status;
}

// The steps after a document was made: the container's names and the object.
OLESTATUS connect_object(Object& o, bool host_names)
{
    if (host_names) {
        std::string const client = g_client_name, document = g_document_name;
        OLESTATUS const named = call_document(o, kDocumentInterface, "SetHostNames",
                                              [&](sdbus::MethodCall& m) { m << client << document; });
        if (named != OLE_OK)
            return named;
    }
    std::string const item;
    return call_document(o, kDocumentInterface, "GetObject", [&](sdbus::MethodCall& m) { m << item; });
}

// Brings a stored object back to life in a new server: a linked one by opening its file, an
// embedded one by making a document, naming the container and sending the native data. A failure
// after launch closes everything again, so the object ends up either fully connected or without a
// connection.
OLESTATUS start_server(Object& o)
{
    OLESTATUS status = launch(o);
    if (status != OLE_OK)
        return status;
    std::string const class_name = o.class_name, name = g_document_name;
    if (o.kind == OleObjectKind::Linked) {
        std::string const path = o.link_path;
        status = make_document(o, "Open", [&](sdbus::MethodCall& m) { m << path; });
        if (status == OLE_OK)
            status = connect_object(o, false);
    } else {
        status = make_document(o, "Edit", [&](sdbus::MethodCall& m) { m << class_name << name; });
        if (status == OLE_OK)
            status = connect_object(o, true);
        if (status == OLE_OK) {
            sdbus::UnixFd fd;
            try {
                // The file descriptor has to stay open until SetData has been answered, so it is
                // declared outside the try block.
                fd = platform::bus::MemoryFile(o.native.data(), o.native.size());
            } catch (sdbus::Error const&) {
                status = OLE_ERROR_MEMORY;
            }
            std::uint64_t const size = o.native.size();
            std::string const native = "Native";
            if (status == OLE_OK)
                status = call_document(o, kObjectInterface, "SetData",
                                       [&](sdbus::MethodCall& m) { m << native << fd << size; });
        }
    }
    if (status != OLE_OK)
        close_connection(o);
    return status;
}

LHCLIENTOBJ add(Object object)
{
    LHCLIENTOBJ const handle = g_next_object++;
    objects()[handle] = std::move(object);
    return handle;
}

// Creates an object by letting its server make the document, either blank or from a template. The
// handle is written to out only when all steps succeeded; otherwise the server is closed and the
// object erased.
OLESTATUS create_new(const char* class_name, const char* template_path, OLENOTIFYPROC notify, void* context,
                     LHCLIENTOBJ* out)
{
    if (!class_name || !*class_name || !out)
        return OLE_ERROR_GENERIC;
    Object o;
    o.class_name = class_name;
    o.notify = notify;
    o.context = context;
    // Added to the table before launch, because the server's announcement is matched against the
    // objects there.
    LHCLIENTOBJ const handle = add(std::move(o));
    Object& obj = *find(handle);
    OLESTATUS status = launch(obj);
    std::string const cls = class_name, name = g_document_name, path = template_path ? template_path : "";
    if (status == OLE_OK) {
        status = template_path
            ? make_document(obj, "CreateFromTemplate", [&](sdbus::MethodCall& m) { m << cls << name << path; })
            : make_document(obj, "Create", [&](sdbus::MethodCall& m) { m << cls << name; });
    }
    if (status == OLE_OK)
        status = connect_object(obj, true);
    if (status == OLE_OK) {
        // These results are not checked: creation goes on without a picture, and notices or
        // OleUpdate can bring the data later.
        refresh(obj, CF_METAFILEPICT);
        if (template_path)
            refresh(obj, RegisterClipboardFormat("Native"));
        status = call_document(obj, kObjectInterface, "Show", [](sdbus::MethodCall& m) { m << true; });
    }
    if (status != OLE_OK) {
        close_connection(obj);
        objects().erase(handle);
        return status;
    }
    *out = handle;
    return OLE_OK;
}

} // namespace

// Read when a server is started, so servers already running keep the names they were given. Null
// is taken as an empty name.
void OleSetHostNames(const char* client_name, const char* document_name)
{
    g_client_name = client_name ? client_name : "";
    g_document_name = document_name ? document_name : "";
}

OLESTATUS OleCreate(const char* class_name, OLENOTIFYPROC notify, void* context, LHCLIENTOBJ* object)
{
    return create_new(class_name, nullptr, notify, context, object);
}

OLESTATUS OleCreateFromTemplate(const char* class_name, const char* template_path, OLENOTIFYPROC notify,
                                void* context, LHCLIENTOBJ* object)
{
    if (!template_path || !*template_path)
        return OLE_ERROR_TEMPLATE;
    return create_new(class_name, template_path, notify, context, object);
}

// Starts no server: the object lives on the bytes given here until OleActivate needs one.
OLESTATUS OleCreateFromData(const char* class_name, std::vector<std::uint8_t> native,
                            std::vector<std::uint8_t> picture, OLENOTIFYPROC notify, void* context,
                            LHCLIENTOBJ* object)
{
    if (!class_name || !*class_name || !object)
        return OLE_ERROR_GENERIC;
    Object o;
    o.class_name = class_name;
    o.native = std::move(native);
    o.picture = std::move(picture);
    o.notify = notify;
    o.context = context;
    *object = add(std::move(o));
    return OLE_OK;
}

// Starts no server and does not look at the file; a path that cannot be opened shows up when
// OleActivate or OleUpdate has the server open it.
OLESTATUS OleCreateLink(const char* class_name, const char* path, std::vector<std::uint8_t> picture,
                        OLENOTIFYPROC notify, void* context, LHCLIENTOBJ* object)
{
    if (!class_name || !*class_name || !path || !*path || !object)
        return OLE_ERROR_GENERIC;
    Object o;
    o.kind = OleObjectKind::Linked;
    o.class_name = class_name;
    o.link_path = path;
    o.picture = std::move(picture);
    o.notify = notify;
    o.context = context;
    *object = add(std::move(o));
    return OLE_OK;
}

namespace {

// A server started for a verb that shows nothing (Play) would stay, unseen, until the
// object is closed: only the latest such server is kept, for its object's later verbs;
// the one before is closed as the container would close its object.
void close_hidden_servers(LHCLIENTOBJ except)
{
    for (auto& [handle, o] : objects())
        if (handle != except && o.connection && o.connection->hidden)
            close_connection(o);
}

} // namespace

// Starts a server if the object has none, then has it carry out the verb. Later verbs go to the
// same server.
OLESTATUS OleActivate(LHCLIENTOBJ object, UINT verb, BOOL show)
{
    Object* o = find(object);
    if (!o)
        return OLE_ERROR_OBJECT;
    o->last_error = OLE_OK;
    if (!o->connection) {
        if (!show)
            close_hidden_servers(object);
        OLESTATUS const started = start_server(*o);
        if (started != OLE_OK)
            return fail(*o, started);
        // A server started for Play with show false is marked hidden and may be closed when
        // another object needs one. A later verb that shows it clears the mark, and a hidden verb
        // after that does not set it again, so a server the user has seen is not closed this way.
        o->connection->hidden = !show;
    } else if (show) {
        o->connection->hidden = false;
    }
    std::uint32_t const v = verb;
    // BOOL is an integer, so any nonzero value is turned into a plain true for the message.
    bool const s = show != FALSE;
    return fail(*o, call_document(*o, kObjectInterface, "DoVerb", [&](sdbus::MethodCall& m) { m << v << s << s; }));
}

OLESTATUS OleUpdate(LHCLIENTOBJ object)
{
    Object* o = find(object);
    if (!o)
        return OLE_ERROR_OBJECT;
    o->last_error = OLE_OK;
    if (o->kind == OleObjectKind::Embedded) {
        if (!o->connection)
            return OLE_OK; // the library already holds everything there is
        // Native comes first; if it fails, the picture is not fetched and its old copy stays.
        OLESTATUS status = refresh(*o, RegisterClipboardFormat("Native"));
        if (status == OLE_OK)
            status = refresh(*o, CF_METAFILEPICT);
        return fail(*o, status);
    }
    // Remembered before the start, so that a server begun just for this update is closed again
    // afterwards while one already in use stays open.
    bool const started_here = !o->connection;
    if (started_here) {
        OLESTATUS const started = start_server(*o);
        if (started != OLE_OK)
            return fail(*o, started);
    }
    OLESTATUS const status = refresh(*o, CF_METAFILEPICT);
    if (started_here)
        close_connection(*o);
    return fail(*o, status);
}

OLESTATUS OleSave(LHCLIENTOBJ object)
{
    Object* o = find(object);
    if (!o)
        return OLE_ERROR_OBJECT;
    if (!o->connection)
        return fail(*o, OLE_ERROR_NOT_OPEN);
    return fail(*o, call_document(*o, kDocumentInterface, "Save"));
}

OLESTATUS OleRequestData(LHCLIENTOBJ object, UINT format, HANDLE* data)
{
    Object* o = find(object);
    // A null data pointer gives the same error as an unknown handle. Past this check the result
    // starts out as 0, so a failed request does not leave an old handle in it.
    if (!o || !data)
        return OLE_ERROR_OBJECT;
    *data = 0;
    if (!o->connection)
        return fail(*o, OLE_ERROR_NOT_OPEN);
    return fail(*o, request(*o, format, data));
}

// Sends the data to the server only. The library's own copies change when a notice or OleUpdate
// brings them back.
OLESTATUS OleSetData(LHCLIENTOBJ object, UINT format, HGLOBAL data)
{
    Object* o = find(object);
    if (!o)
        return OLE_ERROR_OBJECT;
    if (!o->connection)
        return fail(*o, OLE_ERROR_NOT_OPEN);
    sdbus::UnixFd fd;
    std::uint64_t size = 0;
    if (!platform::bus::EncodeDataToFile(format, data, fd, size))
        return fail(*o, OLE_ERROR_MEMORY);
    std::string const name = platform::bus::FormatWireName(format);
    return fail(*o, call_document(*o, kObjectInterface, "SetData",
                                  [&](sdbus::MethodCall& m) { m << name << fd << size; }));
}

// Ends the server but keeps the object with its data, so it can be activated again. Nothing is
// fetched first: what remains is what the last notice or update brought.
OLESTATUS OleClose(LHCLIENTOBJ object)
{
    Object* o = find(object);
    if (!o)
        return OLE_ERROR_OBJECT;
    return close_connection(*o);
}

// The object is erased even if closing gave an error, which is still returned. Notifications still
// queued for it then find no object and are dropped.
OLESTATUS OleRelease(LHCLIENTOBJ object)
{
    Object* o = find(object);
    if (!o)
        return OLE_ERROR_OBJECT;
    OLESTATUS const status = close_connection(*o);
    objects().erase(object);
    return status;
}

// False as soon as the server has closed or gone, even while its Connection still waits to be
// dropped.
BOOL OleIsOpen(LHCLIENTOBJ object)
{
    Object* o = find(object);
    return o && o->connection && o->connection->ready && !o->connection->lost && !o->connection->closed;
}

// An unknown handle also gives Embedded, so the answer does not show whether the object exists.
OleObjectKind OleQueryKind(LHCLIENTOBJ object)
{
    Object* o = find(object);
    return o ? o->kind : OleObjectKind::Embedded;
}

std::string OleQueryClass(LHCLIENTOBJ object)
{
    Object* o = find(object);
    return o ? o->class_name : std::string{};
}

std::string OleQueryLinkPath(LHCLIENTOBJ object)
{
    Object* o = find(object);
    return o ? o->link_path : std::string{};
}

std::vector<std::uint8_t> OleQueryNative(LHCLIENTOBJ object)
{
    Object* o = find(object);
    return o ? o->native : std::vector<std::uint8_t>{};
}

std::vector<std::uint8_t> OleQueryPicture(LHCLIENTOBJ object)
{
    Object* o = find(object);
    return o ? o->picture : std::vector<std::uint8_t>{};
}

// OleActivate and OleUpdate clear this first and other calls overwrite it through fail; a lost
// server sets it too. OleClose does not record its result here.
OLESTATUS OleLastError(LHCLIENTOBJ object)
{
    Object* o = find(object);
    return o ? o->last_error : OLE_ERROR_OBJECT;
}

int OleQueryServerProcess(LHCLIENTOBJ object)
{
    Object* o = find(object);
    return o && o->connection ? static_cast<int>(o->connection->pid) : 0;
}

// Gives the form in which an object's picture is stored, so the bytes can go to OleCreateFromData
// or OleCreateLink.
bool OlePictureToBytes(HGLOBAL metafile_picture, std::vector<std::uint8_t>& bytes)
{
    return platform::bus::EncodeData(CF_METAFILEPICT, metafile_picture, bytes);
}

HGLOBAL OlePictureFromBytes(std::uint8_t const* bytes, std::size_t size)
{
    return static_cast<HGLOBAL>(platform::bus::DecodeData(CF_METAFILEPICT, bytes, size));
}

// The format has to be the one the handle was requested with, since it decides how the data is
// freed.
void OleFreeData(UINT format, HANDLE data) { platform::bus::FreeData(format, data); }
