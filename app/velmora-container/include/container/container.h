#pragma once
// The demo container: one window holding a list of embedded and linked objects, each
// shown by its picture with a caption under it, kept in a document file of its own
// (container/container_file.h). Objects come from the clipboard (Paste: "Native" with
// "OwnerLink"; Paste Link: "ObjectLink"), from Insert Object (a new sound) and from a
// file; double click plays the object, Edit Sound opens it for editing in its server.
//
// The functions below are what the menu commands run, so tests and scripts can drive
// the container without its menus. Each shows its own message when it fails and returns
// false (or the library's error); there is one container per process.

#include "container/container_file.h"
#include "platform/olecli.h"
#include "platform/user.h"

#include <functional>
#include <string>

namespace container {

// Menu commands.
constexpr UINT IDM_NEW = 100;
constexpr UINT IDM_OPEN = 101;
constexpr UINT IDM_SAVE = 102;
constexpr UINT IDM_SAVEAS = 103;
constexpr UINT IDM_EXIT = 104;
constexpr UINT IDM_PASTE = 110;
constexpr UINT IDM_PASTELINK = 111;
constexpr UINT IDM_INSERTOBJECT = 112;
constexpr UINT IDM_PLAY = 113;
constexpr UINT IDM_EDITSOUND = 114;
constexpr UINT IDM_UPDATELINK = 115;
constexpr UINT IDM_DELETE = 116;

constexpr UINT kVerbPlay = 0;
constexpr UINT kVerbEdit = 1;

// The class Insert Object creates.
inline constexpr const char* kSoundClass = "velmora";

// The embedding library's calls the container makes. Tests put a table of their own in
// place of the library's; every entry must be set.
struct OleClientCalls {
    void (*set_host_names)(const char* client_name, const char* document_name);
    OLESTATUS (*create)(const char* class_name, OLENOTIFYPROC notify, void* context, LHCLIENTOBJ* object);
    OLESTATUS (*create_from_data)(const char* class_name, std::vector<std::uint8_t> native,
                                  std::vector<std::uint8_t> picture, OLENOTIFYPROC notify, void* context,
                                  LHCLIENTOBJ* object);
    OLESTATUS (*create_link)(const char* class_name, const char* path, std::vector<std::uint8_t> picture,
                             OLENOTIFYPROC notify, void* context, LHCLIENTOBJ* object);
    OLESTATUS (*activate)(LHCLIENTOBJ object, UINT verb, BOOL show);
    OLESTATUS (*update)(LHCLIENTOBJ object);
    OLESTATUS (*release)(LHCLIENTOBJ object);
    std::vector<std::uint8_t> (*query_native)(LHCLIENTOBJ object);
    std::vector<std::uint8_t> (*query_picture)(LHCLIENTOBJ object);
    std::string (*query_link_path)(LHCLIENTOBJ object);
    bool (*picture_to_bytes)(HGLOBAL metafile_picture, std::vector<std::uint8_t>& bytes);
    HGLOBAL (*picture_from_bytes)(std::uint8_t const* bytes, std::size_t size);
    void (*free_data)(UINT format, HANDLE data);
};
const OleClientCalls& LibraryOleCalls();
// nullptr puts the library's calls back.
void SetOleClientCalls(const OleClientCalls* calls);

// Where the container's messages go: a message box owned by its window, unless a test
// installs a sink (which gets the text and the MB_ style and returns the answer).
using MessageSink = std::function<int(const std::string& text, UINT style)>;
void SetMessageSink(MessageSink sink);

// The module's string ids.
constexpr UINT IDS_APPNAME = 1;
constexpr UINT IDS_UNTITLED = 2;
constexpr UINT IDS_SAVECHANGES = 3;
constexpr UINT IDS_FILTER = 4;
constexpr UINT IDS_CANNOTOPEN = 5;
constexpr UINT IDS_BADFILE = 6;
constexpr UINT IDS_CANNOTWRITE = 7;
constexpr UINT IDS_NOTHINGTOPASTE = 8;
constexpr UINT IDS_CLIPBOARDBUSY = 9;
constexpr UINT IDS_CANNOTCREATE = 10;
constexpr UINT IDS_CONNECTIONLOST = 11;
constexpr UINT IDS_CANNOTLAUNCH = 12;
constexpr UINT IDS_EMBEDDEDSOUND = 13;
constexpr UINT IDS_EMBEDDEDOBJECT = 14;
constexpr UINT IDS_NOSERVER = 15;
constexpr UINT IDS_NOTREACHABLE = 16;
constexpr UINT IDS_OBJECTFAILED = 17;
constexpr UINT IDS_NOTHINGSTORED = 18;

// Registers the window class and creates the window (hidden until shown with `show`),
// with an untitled document. False when the module lacks its menu or the class cannot
// be registered.
bool StartContainer(HINSTANCE instance, int show);
// Releases every object and destroys the window without asking anything.
void StopContainer();
// The program: StartContainer, the file named (may be null or empty), the message loop.
int ContainerMain(HINSTANCE instance, const char* file, int show);

HWND ContainerWindow();

// File commands. A null `path` asks with the file dialog (Save: only when the document is
// untitled). Open and New ask about unsaved changes first.
bool NewDocument();
bool OpenDocument(const char* path);
bool SaveDocument(const char* path);
// Asks "Save changes?" when the document is modified; false when the user cancels or the
// save fails.
bool QuerySaveChanges();

// Edit commands.
bool PasteObject();
bool PasteLinkObject();
bool InsertObject();
OLESTATUS ActivateSelected(UINT verb, BOOL show);
OLESTATUS UpdateSelected();
bool DeleteSelected();

struct ObjectInfo {
    LHCLIENTOBJ handle = 0; // 0 while the library has not taken the object
    OleObjectKind kind = OleObjectKind::Embedded;
    std::string class_name;
    std::string link_path;
    std::size_t native_bytes = 0;
    std::size_t picture_bytes = 0;
    std::string caption;
    RECT bounds{};          // picture and caption, in client coordinates
};
int ObjectCount();
ObjectInfo Object(int index);
// -1 when nothing is selected.
int Selection();
void Select(int index);
bool IsModified();
// The document's path, empty while it is untitled.
std::string DocumentPath();
// The objects as a file would store them now.
std::vector<StoredObject> StoredObjects();

// Grays the Edit items that cannot apply now (done before the Edit menu opens).
void UpdateMenuStates();

} // namespace container
