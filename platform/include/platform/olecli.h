#pragma once
// The embedding library's client side, for containers. An object is embedded (its data,
// the "Native" image, lives with the container) or linked (the container keeps a path
// and the server's file holds the data). The library keeps each object's native data and
// its picture, and reaches the object's server, another program of the session, when the
// container activates, updates or closes the object: it finds the server through the
// registration database (the class's "protocol\StdFileEditing\server" entry), starts it
// with the embedding switch and speaks to it over the session bus; it talks to that one
// server process only, and the server answers only this container.
//
// Every call runs on the user-interface thread. A call that needs the server waits for
// its answer (the container's windows do not repaint meanwhile); the server's notices
// reach the object's callback later, from within a message loop.

#include "platform/olesvr.h"
#include "platform/types.h"

#include <cstdint>
#include <string>
#include <vector>

using LHCLIENTOBJ = std::uint32_t;

// Notices, besides OLE_CHANGED (the picture changed), OLE_SAVED (the server sent its data:
// native data and picture are new), OLE_CLOSED (the server closed the object) and
// OLE_RENAMED: the server's program went away without closing the object. The object
// keeps the data of its last OLE_SAVED; OleLastError tells why.
constexpr int OLE_CONNECTION_LOST = 100;

// More results of the client calls.
constexpr OLESTATUS OLE_ERROR_OBJECT = 11;      // no such object
constexpr OLESTATUS OLE_ERROR_CLASS = 13;       // the class has no server in the database
constexpr OLESTATUS OLE_ERROR_LAUNCH = 34;      // the server could not be started or did not answer
constexpr OLESTATUS OLE_ERROR_NOT_OPEN = 35;    // the object has no server at the moment
constexpr OLESTATUS OLE_ERROR_CONNECTION = 36;  // the server went away, or the bus is not there
constexpr OLESTATUS OLE_ERROR_PROTOCOL = 37;    // the server answered something unreadable

enum class OleObjectKind { Embedded, Linked };

// Called from within a message loop with the object and one of the notices above.
using OLENOTIFYPROC = void (*)(void* context, LHCLIENTOBJ object, int notification);

// The names the servers are given as the container's (DOCSETHOSTNAMES): the container
// program's name and the document its objects belong to.
void OleSetHostNames(const char* client_name, const char* document_name);

// A new embedded object of `class_name`: starts the server, which creates an empty
// document and shows it for editing. OLE_OK with `object` set, else the server's or the
// library's error.
OLESTATUS OleCreate(const char* class_name, OLENOTIFYPROC notify, void* context, LHCLIENTOBJ* object);
// The same, as a copy of the template file's document.
OLESTATUS OleCreateFromTemplate(const char* class_name, const char* template_path, OLENOTIFYPROC notify,
                                void* context, LHCLIENTOBJ* object);
// An embedded object from data the container holds ("Native" bytes and, possibly empty,
// picture bytes as OlePictureToBytes makes them), such as a paste or a saved document.
// No server is started.
OLESTATUS OleCreateFromData(const char* class_name, std::vector<std::uint8_t> native,
                            std::vector<std::uint8_t> picture, OLENOTIFYPROC notify, void* context,
                            LHCLIENTOBJ* object);
// A linked object: the file `path` served by `class_name`'s server, with the picture the
// container has for it (possibly empty). No server is started.
OLESTATUS OleCreateLink(const char* class_name, const char* path, std::vector<std::uint8_t> picture,
                        OLENOTIFYPROC notify, void* context, LHCLIENTOBJ* object);

// Runs a verb of the object (0 "&Play", 1 "&Edit" for sounds), starting its server when
// it has none: an embedded object's server gets its native data first, a linked object's
// server opens the file. `show` asks the server to show its window. A server started
// without being shown (to play) serves its object's later verbs until another object's
// server is started that way: then it is closed, so hidden servers never pile up.
OLESTATUS OleActivate(LHCLIENTOBJ object, UINT verb, BOOL show);
// Brings the object up to date: a linked object's picture is read from its file through
// the server (started and closed again when the object had none); an open embedded
// object's native data and picture are taken from its server.
OLESTATUS OleUpdate(LHCLIENTOBJ object);
// Asks the server of an open linked object to save its file.
OLESTATUS OleSave(LHCLIENTOBJ object);
// Asks the server for data of `format` now ("Native", CF_METAFILEPICT, CF_BITMAP,
// "OwnerLink", "ObjectLink"); the handle is the caller's (free it with OleFreeData).
OLESTATUS OleRequestData(LHCLIENTOBJ object, UINT format, HANDLE* data);
// Hands the server data of `format`; the block stays the caller's.
OLESTATUS OleSetData(LHCLIENTOBJ object, UINT format, HGLOBAL data);
// Closes the object's document in its server and ends the conversation; the server
// program quits when nothing else keeps it. OLE_OK also when the object had no server.
OLESTATUS OleClose(LHCLIENTOBJ object);
// Closes the object (see OleClose) and forgets it.
OLESTATUS OleRelease(LHCLIENTOBJ object);

BOOL OleIsOpen(LHCLIENTOBJ object);
OleObjectKind OleQueryKind(LHCLIENTOBJ object);
std::string OleQueryClass(LHCLIENTOBJ object);
// The linked file's path; empty for an embedded object.
std::string OleQueryLinkPath(LHCLIENTOBJ object);
// The object's native data (embedded objects) and picture bytes, as the library holds
// them; empty when it has none.
std::vector<std::uint8_t> OleQueryNative(LHCLIENTOBJ object);
std::vector<std::uint8_t> OleQueryPicture(LHCLIENTOBJ object);
// Why the last call or the loss of the connection failed (OLE_OK when nothing failed).
OLESTATUS OleLastError(LHCLIENTOBJ object);
// The process id of the object's server, 0 when it has none (tests).
int OleQueryServerProcess(LHCLIENTOBJ object);

// Picture bytes: the mapping mode and extents of a METAFILEPICT block (three
// little-endian 16-bit values) followed by the metafile's bytes.
bool OlePictureToBytes(HGLOBAL metafile_picture, std::vector<std::uint8_t>& bytes);
// A new METAFILEPICT block with its metafile from such bytes, 0 when they are malformed.
// Free it with OleFreeData(CF_METAFILEPICT, ...).
HGLOBAL OlePictureFromBytes(std::uint8_t const* bytes, std::size_t size);
// Frees data of `format` that the library handed out (a block, a METAFILEPICT with its
// metafile, a bitmap).
void OleFreeData(UINT format, HANDLE data);
