/*
 * Keeps a document of embedded and linked objects, shows them as a scrolling list and passes their
 * activation to an OLE client library. A single global state holds the window, the entries and the
 * selection; menu commands, mouse input and the public functions work on it. An entry owns its
 * stored bytes, and its library handle may be 0, in which case the data is still shown and saved.
 * Notices from the library come back through notify, which refreshes the entry and marks the
 * document changed. Container calls to the library go through a replaceable table, and messages
 * through a replaceable sink.
 */
#include "container/container.h"

#include "platform/clipboard.h"
#include "platform/commdlg.h"
#include "platform/dialog.h"
#include "platform/gdi.h"
#include "platform/memory.h"
#include "platform/menu.h"
#include "platform/remote_control.h"
#include "platform/resource.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <optional>

namespace container {

namespace {

constexpr const char* kClassName = "VelmoraContainer";
constexpr const char* kMenuName = "ContainerMenu";
constexpr const char* kKeysName = "ContainerKeys";
constexpr const char* kDefaultExtension = "vcn";
// Posted by the notify callback so that the message box about a lost server is shown
// from the window's own message handling, not from inside the library's notice.
constexpr UINT WM_OBJECT_LOST = WM_USER + 1;

// Layout of the list, in pixels.
constexpr int kMargin = 12;
constexpr int kGap = 14;
constexpr int kCaptionGap = 3;
constexpr int kSelectionInset = 4;
constexpr int kPlainBoxWidth = 96;
constexpr int kPlainBoxHeight = 48;
constexpr int kMaxPictureSide = 480;
constexpr int kPixelsPerInch = 96;
constexpr int kHundredthsMmPerInch = 2540;
constexpr int kScrollBarWidth = 16;
constexpr int kScrollLine = 16;

// A handle of 0 means the library does not hold the object. The picture block is a cache of
// data.picture, and picture_refused remembers a failed attempt to build it, so both must be reset
// through free_picture_block when the bytes change.
struct Entry {
    LHCLIENTOBJ handle = 0;
    StoredObject data;
    HGLOBAL picture_block = 0; // a METAFILEPICT made from data.picture, made when first drawn
    bool picture_refused = false;
};

// The selection is -1 or an index into entries. Code that removes entries has to adjust it, and
// code that changes their number or size has to call repaint so that the scroll range follows.
struct State {
    HINSTANCE instance = 0;
    HWND window = 0;
    HWND scroll_bar = 0;
    int scroll_y = 0; // pixels of the list scrolled off the top
    HACCEL keys = 0;
    UINT cf_native = 0;
    UINT cf_owner_link = 0;
    UINT cf_object_link = 0;
    std::vector<Entry> entries;
    int selection = -1;
    bool modified = false;
    std::string path; // empty: untitled
};

State g_state;
// Null selects the library's own table. The pointer is not owned, so a table that was set must
// outlive its use here.
const OleClientCalls* g_calls = nullptr;
MessageSink g_sink;

const OleClientCalls& calls() { return g_calls ? *g_calls : LibraryOleCalls(); }

std::string load_text(UINT id)
{
    // The buffer starts zeroed, so a string that cannot be loaded comes out empty.
    char text[512] = {};
    LoadString(g_state.instance, id, text, sizeof text);
    return text;
}

int show_message(UINT id, UINT style)
{
    std::string const text = load_text(id);
    // The sink's result is used as the user's answer. This matters to QuerySaveChanges, which acts
    // on Yes, No or Cancel.
    if (g_sink)
        return g_sink(text, style);
    return MessageBox(g_state.window, text.c_str(), load_text(IDS_APPNAME).c_str(), style);
}

void show_ole_error(OLESTATUS status)
{
    switch (status) {
    case OLE_ERROR_CLASS:
        show_message(IDS_NOSERVER, MB_OK | MB_ICONEXCLAMATION);
        break;
    case OLE_ERROR_LAUNCH:
        show_message(IDS_CANNOTLAUNCH, MB_OK | MB_ICONEXCLAMATION);
        break;
    case OLE_ERROR_CONNECTION:
    case OLE_ERROR_NOT_OPEN:
        show_message(IDS_NOTREACHABLE, MB_OK | MB_ICONEXCLAMATION);
        break;
    default:
        show_message(IDS_OBJECTFAILED, MB_OK | MB_ICONEXCLAMATION);
        break;
    }
}

std::string document_name()
{
    if (g_state.path.empty())
        return load_text(IDS_UNTITLED);
    return std::filesystem::path(g_state.path).filename().string();
}

void update_title()
{
    if (!g_state.window)
        return;
    std::string const title = load_text(IDS_APPNAME) + " - " + document_name();
    SetWindowText(g_state.window, title.c_str());
}

// The servers know the container by its name and its document's path.
void tell_host_names()
{
    // An untitled document is announced by its placeholder text, a saved one by its full path. The
    // title bar, in contrast, shows just the file name.
    std::string const document = g_state.path.empty() ? load_text(IDS_UNTITLED) : g_state.path;
    calls().set_host_names(load_text(IDS_APPNAME).c_str(), document.c_str());
}

void update_scroll_bar();

void repaint()
{
    if (!g_state.window)
        return;
    // The scroll bar comes first because it may clamp scroll_y after entries were removed, and the
    // painting that follows uses that value.
    update_scroll_bar();
    InvalidateRect(g_state.window, nullptr, TRUE);
}

void free_picture_block(Entry& entry)
{
    if (entry.picture_block)
        calls().free_data(CF_METAFILEPICT, entry.picture_block);
    entry.picture_block = 0;
    // Clearing the refusal gives new picture bytes a fresh attempt.
    entry.picture_refused = false;
}

Entry* find_entry(LHCLIENTOBJ handle)
{
    // Handle 0 must not match, as it would pick some entry that is not connected. The returned
    // pointer is good until the entries vector is next changed.
    if (!handle)
        return nullptr;
    for (auto& entry : g_state.entries) {
        if (entry.handle == handle)
            return &entry;
    }
    return nullptr;
}

// Takes the data the library holds for the object now (what its server last sent).
void refresh_from_library(Entry& entry)
{
    if (!entry.handle)
        return;
    // An empty answer is taken as no news and leaves the stored data alone. Otherwise an object
    // whose server has nothing to give would lose what was read from the file.
    if (entry.data.kind == OleObjectKind::Embedded) {
        std::vector<std::uint8_t> native = calls().query_native(entry.handle);
        if (!native.empty())
            entry.data.native = std::move(native);
    } else {
        std::string path = calls().query_link_path(entry.handle);
        if (!path.empty())
            entry.data.link_path = std::move(path);
    }
    std::vector<std::uint8_t> picture = calls().query_picture(entry.handle);
    // Unchanged bytes keep the cached block, which spares building it again. Changed bytes drop
    // it, and the next paint makes a new one.
    if (!picture.empty() && picture != entry.data.picture) {
        entry.data.picture = std::move(picture);
        free_picture_block(entry);
    }
}

void notify(void*, LHCLIENTOBJ object, int notification)
{
    // The handle is matched against the entries, so a notice for a released object is ignored. The
    // same goes for one that arrives while an object is still being created and its handle is not
    // yet in the list.
    Entry* entry = find_entry(object);
    if (!entry)
        return;
    switch (notification) {
    case OLE_CHANGED:
    case OLE_SAVED:
    case OLE_RENAMED:
        refresh_from_library(*entry);
        g_state.modified = true;
        repaint();
        break;
    case OLE_CLOSED:
        repaint();
        break;
    case OLE_CONNECTION_LOST:
        // The handle is posted, not a pointer to the entry: the entry may be moved or deleted
        // before the message is handled, and the handle can then be looked up again.
        if (g_state.window)
            PostMessage(g_state.window, WM_OBJECT_LOST, 0, static_cast<LPARAM>(object));
        break;
    default:
        break;
    }
}

// Hands an object the container holds to the library; the entry keeps handle 0 when the
// library refuses it, so its data stays in the document all the same.
OLESTATUS connect(Entry& entry)
{
    // Being connected already is a success, so callers can call this before each use of the
    // handle. An entry the library refused earlier is tried again that way.
    if (entry.handle)
        return OLE_OK;
    LHCLIENTOBJ handle = 0;
    OLESTATUS status;
    if (entry.data.kind == OleObjectKind::Linked)
        status = calls().create_link(entry.data.class_name.c_str(), entry.data.link_path.c_str(),
                                     entry.data.picture, notify, nullptr, &handle);
    else
        status = calls().create_from_data(entry.data.class_name.c_str(), entry.data.native, entry.data.picture,
                                          notify, nullptr, &handle);
    // The handle is stored just on success, so a refusal leaves the entry at 0 and able to be
    // tried again.
    if (status == OLE_OK)
        entry.handle = handle;
    return status;
}

// Empties the list and resets selection and scrolling, but leaves path and modified to the caller.
// Calling it on an empty list does nothing further, which the shutdown path relies on.
void release_all()
{
    for (auto& entry : g_state.entries) {
        free_picture_block(entry);
        if (entry.handle)
            calls().release(entry.handle);
    }
    g_state.entries.clear();
    g_state.selection = -1;
    g_state.scroll_y = 0;
}

// Clipboard data of one format as bytes; nothing when the format is not there.
std::optional<std::vector<std::uint8_t>> clipboard_bytes(UINT format)
{
    auto block = static_cast<HGLOBAL>(GetClipboardData(format));
    if (!block)
        return std::nullopt;
    // This is the size of the memory block, which can exceed the data placed in it. The bytes are
    // copied because the block belongs to the clipboard and is not to be used after
    // CloseClipboard.
    DWORD const size = GlobalSize(block);
    auto const* bytes = static_cast<const std::uint8_t*>(GlobalLock(block));
    if (!bytes)
        return std::nullopt;
    std::vector<std::uint8_t> copy(bytes, bytes + size);
    GlobalUnlock(block);
    return copy;
}

// A RIFF image travels in a block that may be larger than the image; its own length
// tells where it ends. Other native data is kept as it came.
void trim_riff(std::vector<std::uint8_t>& native)
{
    if (native.size() < 8 || std::memcmp(native.data(), "RIFF", 4) != 0)
        return;
    // The length field excludes the 8 bytes before its content, and RIFF pads to an even size. A
    // field of 37 gives 45, then 46 with padding, so a 64-byte block is cut to 46. The sum is 64
    // bits wide, so a huge field cannot wrap to a small size, and an end beyond the block leaves
    // the data whole.
    std::uint64_t end = 8 + (static_cast<std::uint64_t>(native[4]) | (static_cast<std::uint64_t>(native[5]) << 8) |
                             (static_cast<std::uint64_t>(native[6]) << 16) |
                             (static_cast<std::uint64_t>(native[7]) << 24));
    end += end & 1;
    if (end < native.size())
        native.resize(static_cast<std::size_t>(end));
}

// The zero-terminated strings of link data (class, document, item), as far as they go.
std::vector<std::string> link_strings(const std::vector<std::uint8_t>& bytes)
{
    std::vector<std::string> strings;
    std::size_t at = 0;
    // Reading stops at three strings or at the first one without a terminator. The bytes
    // "A\0B\0\0" give "A", "B" and an empty string, while "A\0B" gives just "A", so callers check
    // the count before indexing.
    while (strings.size() < 3 && at < bytes.size()) {
        auto const end = std::find(bytes.begin() + static_cast<long>(at), bytes.end(), 0);
        if (end == bytes.end())
            break; // not terminated: not a string
        strings.emplace_back(bytes.begin() + static_cast<long>(at), end);
        at = static_cast<std::size_t>(end - bytes.begin()) + 1;
    }
    return strings;
}

std::vector<std::uint8_t> clipboard_picture()
{
    std::vector<std::uint8_t> bytes;
    auto block = static_cast<HGLOBAL>(GetClipboardData(CF_METAFILEPICT));
    // A missing or unconvertible picture gives empty bytes and does not stop the paste; the object
    // is then drawn as a plain box.
    if (block && !calls().picture_to_bytes(block, bytes))
        bytes.clear();
    return bytes;
}

void scroll_into_view(int index);

void add_entry(Entry entry)
{
    // Appending can move the existing entries in memory, so pointers from find_entry or
    // selected_entry must not be kept across this call.
    g_state.entries.push_back(std::move(entry));
    g_state.selection = static_cast<int>(g_state.entries.size()) - 1;
    g_state.modified = true;
    repaint();
    scroll_into_view(g_state.selection);
}

enum class PasteKind { Embed, Link };

bool paste(PasteKind kind)
{
    if (!OpenClipboard(g_state.window)) {
        show_message(IDS_CLIPBOARDBUSY, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    Entry entry;
    bool usable = false;
    if (kind == PasteKind::Embed) {
        auto owner = clipboard_bytes(g_state.cf_owner_link);
        auto native = owner ? clipboard_bytes(g_state.cf_native) : std::nullopt;
        std::vector<std::string> const link = owner ? link_strings(*owner) : std::vector<std::string>{};
        // Embedding needs the native data and the class, the first owner string. The document and
        // item strings are not used, so they may be missing. The class length limit is checked
        // here, before the entry is made.
        if (native && !native->empty() && !link.empty() && !link[0].empty() && link[0].size() <= kMaxClassName) {
            trim_riff(*native);
            entry.data.kind = OleObjectKind::Embedded;
            entry.data.class_name = link[0];
            entry.data.native = std::move(*native);
            usable = true;
        }
    } else {
        auto object = clipboard_bytes(g_state.cf_object_link);
        std::vector<std::string> const link = object ? link_strings(*object) : std::vector<std::string>{};
        // A link needs two strings, class and document, since it carries no native data and the
        // path is what leads to the object.
        if (link.size() >= 2 && !link[0].empty() && link[0].size() <= kMaxClassName && !link[1].empty() &&
            link[1].size() <= kMaxLinkPath) {
            entry.data.kind = OleObjectKind::Linked;
            entry.data.class_name = link[0];
            entry.data.link_path = link[1];
            usable = true;
        }
    }
    // The picture is fetched while the clipboard is still open. Closing comes before any message
    // box or contact with a server, so other programs are not kept from the clipboard meanwhile.
    if (usable)
        entry.data.picture = clipboard_picture();
    CloseClipboard();

    if (!usable) {
        show_message(IDS_NOTHINGTOPASTE, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    // Unlike an object read from a file, a pasted one must be accepted by the library. On refusal
    // the entry is dropped before it reaches the list, and the document stays unchanged.
    OLESTATUS const status = connect(entry);
    if (status != OLE_OK) {
        show_message(IDS_CANNOTCREATE, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    add_entry(std::move(entry));
    return true;
}

Entry* selected_entry()
{
    // Covers both no selection, -1, and an index past the end, so callers just test for null.
    if (g_state.selection < 0 || g_state.selection >= static_cast<int>(g_state.entries.size()))
        return nullptr;
    return &g_state.entries[static_cast<std::size_t>(g_state.selection)];
}

// --- Drawing and layout -------------------------------------------------------------

std::string caption_of(const Entry& entry)
{
    if (entry.data.kind == OleObjectKind::Linked)
        return std::filesystem::path(entry.data.link_path).filename().string();
    return load_text(entry.data.class_name == kSoundClass ? IDS_EMBEDDEDSOUND : IDS_EMBEDDEDOBJECT);
}

int to_pixels(int hundredths_mm)
{
    if (hundredths_mm <= 0)
        return 0;
    // Adding half an inch's worth rounds to the nearest pixel: 2540 gives 96. A tiny extent of 1
    // would round to 0 and is raised to 1, and 20000 gives 756, cut to 480. Zero is thus left to
    // mean an extent that cannot be used.
    long long const pixels =
        (static_cast<long long>(hundredths_mm) * kPixelsPerInch + kHundredthsMmPerInch / 2) / kHundredthsMmPerInch;
    return static_cast<int>(std::clamp(pixels, 1LL, static_cast<long long>(kMaxPictureSide)));
}

// The picture's size on screen from the extents stored with it; none when it has no
// usable extents.
std::optional<SIZE> picture_size(const Entry& entry)
{
    const auto& bytes = entry.data.picture;
    // The extents occupy bytes 2 to 5, so six are needed. A picture that could not be built counts
    // as having no size, which gives its entry the plain box's size in later layouts.
    if (bytes.size() < 6 || entry.picture_refused)
        return std::nullopt;
    // The 16-bit value is read as signed, so bytes FF FF mean -1 and give no size rather than a
    // very large one. Width and height are limited separately, so a picture wider than 480 pixels
    // changes its proportions.
    auto const x_ext = static_cast<std::int16_t>(bytes[2] | (bytes[3] << 8));
    auto const y_ext = static_cast<std::int16_t>(bytes[4] | (bytes[5] << 8));
    int const width = to_pixels(x_ext);
    int const height = to_pixels(y_ext);
    if (!width || !height)
        return std::nullopt;
    return SIZE{width, height};
}

// The rectangles are in window coordinates with scrolling already taken off, so an item above the
// visible part has negative ones.
struct ItemLayout {
    RECT picture{};
    RECT caption{};
    RECT bounds{};
    bool has_picture = false;
};

std::vector<ItemLayout> layout_items(HDC dc)
{
    std::vector<ItemLayout> items;
    // Unscrolled, the first plain box runs from y 12 to 60 and its caption starts at 63. With text
    // 16 pixels high the item ends at 79, and the next starts at 93. One layout is made per entry,
    // in the same order, so that an index fits both lists.
    int y = kMargin - g_state.scroll_y;
    for (const auto& entry : g_state.entries) {
        ItemLayout item;
        std::optional<SIZE> const size = picture_size(entry);
        item.has_picture = size.has_value();
        int const width = size ? size->cx : kPlainBoxWidth;
        int const height = size ? size->cy : kPlainBoxHeight;
        SetRect(&item.picture, kMargin, y, kMargin + width, y + height);
        std::string const caption = caption_of(entry);
        SIZE text{};
        GetTextExtentPoint(dc, caption.c_str(), static_cast<int>(caption.size()), &text);
        int const caption_top = item.picture.bottom + kCaptionGap;
        SetRect(&item.caption, kMargin, caption_top, kMargin + text.cx, caption_top + text.cy);
        SetRect(&item.bounds, kMargin, y, kMargin + std::max(width, static_cast<int>(text.cx)), item.caption.bottom);
        items.push_back(item);
        y = item.bounds.bottom + kGap;
    }
    return items;
}

std::vector<ItemLayout> current_layout()
{
    // Captions are measured with the window's own device context. The layout is worked out anew at
    // each call, so it reflects the entries and scroll position of that moment.
    HDC dc = GetDC(g_state.window);
    std::vector<ItemLayout> items = layout_items(dc);
    ReleaseDC(g_state.window, dc);
    return items;
}

bool play_picture(HDC dc, Entry& entry, const RECT& box)
{
    // The block is built at the first drawing and kept. If that fails, the refusal is remembered,
    // so later paints do not repeat the attempt.
    if (!entry.picture_block && !entry.picture_refused) {
        entry.picture_block = calls().picture_from_bytes(entry.data.picture.data(), entry.data.picture.size());
        entry.picture_refused = entry.picture_block == 0;
    }
    if (!entry.picture_block)
        return false;
    auto const* picture = static_cast<const METAFILEPICT*>(GlobalLock(entry.picture_block));
    if (!picture)
        return false;
    int const width = box.right - box.left;
    int const height = box.bottom - box.top;
    // The clipping and mapping set below would distort captions and later items, so the context is
    // saved here and restored after playing. A picture's own changes to the context are undone
    // with them.
    int const saved = SaveDC(dc);
    IntersectClipRect(dc, box.left, box.top, box.right, box.bottom);
    // The anisotropic mode lets the two directions scale independently, so a picture that sets its
    // own window extent is stretched to fill the box.
    SetMapMode(dc, MM_ANISOTROPIC);
    // A picture that sets no window extent of its own is taken at one unit a pixel.
    SetWindowOrg(dc, 0, 0);
    SetWindowExt(dc, width, height);
    SetViewportOrg(dc, box.left, box.top);
    SetViewportExt(dc, width, height);
    BOOL const played = PlayMetaFile(dc, picture->hMF);
    RestoreDC(dc, saved);
    GlobalUnlock(entry.picture_block);
    return played != FALSE;
}

void draw_plain_box(HDC dc, const Entry& entry, const RECT& box)
{
    RECT frame = box;
    FrameRect(dc, &frame, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    // The text area is drawn in by two pixels to keep a long class name off the frame.
    InflateRect(&frame, -2, -2);
    DrawText(dc, entry.data.class_name.c_str(), static_cast<int>(entry.data.class_name.size()), &frame,
             DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

void paint(HWND window)
{
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    SetBkMode(dc, TRANSPARENT);
    std::vector<ItemLayout> const items = layout_items(dc);
    for (std::size_t i = 0; i < items.size(); ++i) {
        Entry& entry = g_state.entries[i];
        const ItemLayout& item = items[i];
        // A picture that fails while being drawn is replaced by a plain box within the same
        // rectangle, so the layout computed above still holds during this paint.
        if (!item.has_picture || !play_picture(dc, entry, item.picture))
            draw_plain_box(dc, entry, item.picture);
        std::string const caption = caption_of(entry);
        TextOut(dc, item.caption.left, item.caption.top, caption.c_str(), static_cast<int>(caption.size()));
        if (static_cast<int>(i) == g_state.selection) {
            // Two one-pixel frames, 4 and 3 pixels outside the item, together make a border two
            // pixels thick.
            RECT frame = item.bounds;
            InflateRect(&frame, kSelectionInset, kSelectionInset);
            HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
            FrameRect(dc, &frame, black);
            InflateRect(&frame, -1, -1);
            FrameRect(dc, &frame, black);
        }
    }
    EndPaint(window, &ps);
}

int client_height()
{
    RECT client{};
    GetClientRect(g_state.window, &client);
    return client.bottom - client.top;
}

// The list scrolls when it is taller than the window; the bar sits at the right edge.
void update_scroll_bar()
{
    if (!g_state.scroll_bar)
        return;
    RECT client{};
    GetClientRect(g_state.window, &client);
    MoveWindow(g_state.scroll_bar, client.right - kScrollBarWidth, 0, kScrollBarWidth, client.bottom, TRUE);
    std::vector<ItemLayout> const items = current_layout();
    // Item positions already have scroll_y taken off, so it is added back for the full height. A
    // last bottom of 300 at scroll 200 gives 512 with the margin; in a window 400 high the range
    // is 112, and scroll_y is pulled back from 200 to 112.
    int const list_height = items.empty() ? 0 : items.back().bounds.bottom + g_state.scroll_y + kMargin;
    int const range = std::max(0, list_height - client.bottom);
    g_state.scroll_y = std::clamp(g_state.scroll_y, 0, range);
    // An upper limit of at least 1 keeps the two ends of the range apart when everything fits. The
    // bar is then disabled below.
    SetScrollRange(g_state.scroll_bar, SB_CTL, 0, std::max(range, 1), FALSE);
    SetScrollPos(g_state.scroll_bar, SB_CTL, g_state.scroll_y, TRUE);
    EnableScrollBar(g_state.scroll_bar, SB_CTL, range > 0 ? ESB_ENABLE_BOTH : ESB_DISABLE_BOTH);
}

void scroll(WPARAM code, int thumb)
{
    // A page is the window less one line, so a strip of the old view remains for orientation: 400
    // pixels give 384. A very low window still moves by one line.
    int const page = std::max(kScrollLine, client_height() - kScrollLine);
    int target = g_state.scroll_y;
    switch (code) {
    case SB_LINEUP: target -= kScrollLine; break;
    case SB_LINEDOWN: target += kScrollLine; break;
    case SB_PAGEUP: target -= page; break;
    case SB_PAGEDOWN: target += page; break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK: target = thumb; break;
    case SB_TOP: target = 0; break;
    // Simply a value beyond any real list; update_scroll_bar cuts it to the true end.
    case SB_BOTTOM: target = 1 << 30; break;
    default: return;
    }
    int const before = g_state.scroll_y;
    g_state.scroll_y = std::max(0, target);
    update_scroll_bar();
    // Compared after clamping, so pushing further at either end causes no repaint.
    if (g_state.scroll_y != before)
        InvalidateRect(g_state.window, nullptr, TRUE);
}

void scroll_into_view(int index)
{
    if (!g_state.window || index < 0 || index >= static_cast<int>(g_state.entries.size()))
        return;
    RECT const bounds = current_layout()[static_cast<std::size_t>(index)].bounds;
    // In a window 400 high, a bottom of 450 gives 62 and scrolls down by that much. A top of -20
    // at scroll 100 leads to 68 instead. The bottom is tested first, so an item taller than the
    // window shows its lower end.
    int const below = bounds.bottom + kMargin - client_height();
    if (below > 0)
        scroll(SB_THUMBPOSITION, g_state.scroll_y + below);
    else if (bounds.top < kMargin)
        scroll(SB_THUMBPOSITION, g_state.scroll_y + bounds.top - kMargin);
}

int hit_test(POINT point)
{
    std::vector<ItemLayout> const items = current_layout();
    for (std::size_t i = 0; i < items.size(); ++i) {
        RECT area = items[i].bounds;
        // The clickable area takes in the selection frame. With 4 pixels added on both sides and a
        // gap of 14, neighbouring areas do not overlap.
        InflateRect(&area, kSelectionInset, kSelectionInset);
        if (PtInRect(&area, point))
            return static_cast<int>(i);
    }
    return -1;
}

// --- File commands ------------------------------------------------------------------

std::string file_filter()
{
    std::string filter = load_text(IDS_FILTER);
    if (!filter.empty()) {
        // The resource text ends with its own separator character, here taken from the last
        // position. "Files|*.x|" becomes two zero-terminated parts, and the string's own
        // terminator supplies the second zero that ends the list.
        char const separator = filter.back();
        std::replace(filter.begin(), filter.end(), separator, '\0');
    }
    return filter;
}

std::optional<std::string> ask_file_name(bool save)
{
    std::string const filter = file_filter();
    char file[1024] = {};
    // One byte less than the buffer is copied, which leaves the zeroed last byte as terminator.
    // The dialog writes its answer into the same buffer.
    if (save && !g_state.path.empty())
        std::strncpy(file, g_state.path.c_str(), sizeof file - 1);
    OPENFILENAME record;
    record.hwndOwner = g_state.window;
    record.hInstance = g_state.instance;
    record.lpstrFilter = filter.c_str();
    record.lpstrFile = file;
    record.nMaxFile = sizeof file;
    record.lpstrDefExt = kDefaultExtension;
    record.Flags = OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | (save ? OFN_OVERWRITEPROMPT : OFN_FILEMUSTEXIST);
    BOOL const chosen = save ? GetSaveFileName(&record) : GetOpenFileName(&record);
    if (!chosen)
        return std::nullopt;
    return std::string(file);
}

std::string absolute_path(const std::string& path)
{
    std::error_code error;
    // The path is made absolute so that a later change of the working directory does not redirect
    // Save. If that fails, the path is kept as given.
    std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return error ? path : absolute.lexically_normal().string();
}

// An empty path makes the document untitled. The title and the servers' host names both derive
// from the path, so they are renewed together after it is set.
void set_document(std::string path)
{
    g_state.path = std::move(path);
    g_state.modified = false;
    update_title();
    tell_host_names();
}

void take_objects(std::vector<StoredObject> objects)
{
    release_all();
    for (auto& object : objects) {
        Entry entry;
        entry.data = std::move(object);
        // The result is deliberately not acted on: a refused object stays in the list with handle
        // 0, and activating or updating it tries again.
        connect(entry);
        g_state.entries.push_back(std::move(entry));
    }
    g_state.selection = g_state.entries.empty() ? -1 : 0;
    repaint();
}

bool read_document(const std::string& path)
{
    // The file is read completely before anything is replaced, so a failure leaves the current
    // document as it was.
    container::ReadResult result = ReadContainerFile(path);
    if (result.status == container::ReadResult::Status::CannotOpen) {
        show_message(IDS_CANNOTOPEN, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    if (result.status == container::ReadResult::Status::Malformed) {
        show_message(IDS_BADFILE, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    // The servers learn the new document's name before its objects reach them.
    g_state.path = absolute_path(path);
    tell_host_names();
    take_objects(std::move(result.decoded.objects));
    // Cleared after the objects are connected, since a notice for one already in the list can set
    // it in the meantime.
    g_state.modified = false;
    update_title();
    return true;
}

bool write_document(const std::string& path)
{
    std::vector<StoredObject> const objects = StoredObjects();
    // StoredObjects leaves out embedded objects without native data. With three entries and two
    // stored, one is counted here, and the user is told after the successful save. Those entries
    // remain in the list.
    std::size_t const empty_objects = g_state.entries.size() - objects.size();
    if (!WriteContainerFile(path, objects)) {
        show_message(IDS_CANNOTWRITE, MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    set_document(absolute_path(path));
    if (empty_objects > 0)
        show_message(IDS_NOTHINGSTORED, MB_OK | MB_ICONINFORMATION);
    return true;
}

bool close_window()
{
    // Cancelling the question, or failing to save after Yes, leaves the window open.
    if (!QuerySaveChanges())
        return false;
    StopContainer();
    return true;
}

void command(UINT id)
{
    switch (id) {
    case IDM_NEW:
        NewDocument();
        break;
    case IDM_OPEN:
        OpenDocument(nullptr);
        break;
    case IDM_SAVE:
        SaveDocument(g_state.path.empty() ? nullptr : g_state.path.c_str());
        break;
    case IDM_SAVEAS:
        SaveDocument(nullptr);
        break;
    case IDM_EXIT:
        // Posting the close message sends Exit through the same question about unsaved changes as
        // the window's own close box.
        PostMessage(g_state.window, WM_CLOSE, 0, 0);
        break;
    case IDM_PASTE:
        PasteObject();
        break;
    case IDM_PASTELINK:
        PasteLinkObject();
        break;
    case IDM_INSERTOBJECT:
        InsertObject();
        break;
    case IDM_PLAY:
        ActivateSelected(kVerbPlay, FALSE);
        break;
    case IDM_EDITSOUND:
        ActivateSelected(kVerbEdit, TRUE);
        break;
    case IDM_UPDATELINK:
        UpdateSelected();
        break;
    case IDM_DELETE:
        DeleteSelected();
        break;
    default:
        break;
    }
}

LRESULT CONTAINERWNDPROC(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    switch (message) {
    case WM_PAINT:
        paint(window);
        return 0;
    case WM_COMMAND:
        command(LOWORD(static_cast<LPARAM>(wparam)));
        return 0;
    case WM_INITMENUPOPUP:
        UpdateMenuStates();
        return 0;
    case WM_SIZE:
        update_scroll_bar();
        return 0;
    case WM_VSCROLL:
        // The thumb position arrives in the low word as a signed 16-bit value, and the scroll code
        // in wparam.
        scroll(wparam, static_cast<std::int16_t>(LOWORD(lparam)));
        return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
        // The casts keep the sign, as positions outside the window can be negative.
        POINT const point{static_cast<std::int16_t>(LOWORD(lparam)), static_cast<std::int16_t>(HIWORD(lparam))};
        int const index = hit_test(point);
        // Selecting comes first because activation works on the selection. A click on empty space
        // gives -1 and clears it.
        Select(index);
        if (message == WM_LBUTTONDBLCLK && index >= 0)
            ActivateSelected(kVerbPlay, FALSE);
        return 0;
    }
    case WM_OBJECT_LOST:
        // The object may have been deleted while the message waited in the queue; then nothing is
        // shown.
        if (find_entry(static_cast<LHCLIENTOBJ>(lparam))) {
            show_message(IDS_CONNECTIONLOST, MB_OK | MB_ICONEXCLAMATION);
            repaint();
        }
        return 0;
    case WM_CLOSE:
        // The message is not passed on to DefWindowProc, which would destroy the window even after
        // the user cancelled.
        close_window();
        return 0;
    case WM_QUERYENDSESSION:
        return QuerySaveChanges() ? TRUE : FALSE;
    case WM_DESTROY:
        if (window == g_state.window) {
            // Objects are released here too, for a window destroyed by another route than
            // StopContainer. Posting the quit message is what ends the loop in ContainerMain.
            release_all();
            g_state.window = 0;
            PostQuitMessage(0);
        }
        return 0;
    default:
        return DefWindowProc(window, message, wparam, lparam);
    }
}

} // namespace

const OleClientCalls& LibraryOleCalls()
{
    // The table is filled by position, so the order must match the members of OleClientCalls.
    static const OleClientCalls library{
        OleSetHostNames, OleCreate,        OleCreateFromData,  OleCreateLink,
        OleActivate,     OleUpdate,        OleRelease,         OleQueryNative,
        OleQueryPicture, OleQueryLinkPath, OlePictureToBytes,  OlePictureFromBytes,
        OleFreeData,
    };
    return library;
}

void SetOleClientCalls(const OleClientCalls* table) { g_calls = table; }

void SetMessageSink(MessageSink sink) { g_sink = std::move(sink); }

bool StartContainer(HINSTANCE instance, int show)
{
    // Overwrites the old state without releasing its objects or window, so a running container has
    // to be stopped first. The call table and message sink lie outside the state and survive.
    g_state = State{};
    g_state.instance = instance;
    g_state.cf_native = RegisterClipboardFormat("Native");
    g_state.cf_owner_link = RegisterClipboardFormat("OwnerLink");
    g_state.cf_object_link = RegisterClipboardFormat("ObjectLink");

    WNDCLASS wc;
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = CONTAINERWNDPROC;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = kClassName;
    WNDCLASS existing;
    // The class stays registered after a stop, so a second start finds it and skips registering.
    if (!GetClassInfo(instance, kClassName, &existing) && !RegisterClass(&wc))
        return false;

    HMENU menu = LoadMenu(instance, kMenuName);
    if (!menu)
        return false;
    g_state.keys = LoadAccelerators(instance, kKeysName);
    g_state.window = CreateWindow(kClassName, "", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, CW_USEDEFAULT, 420, 520, 0,
                                  menu, instance, nullptr);
    if (!g_state.window) {
        // A created window takes over its menu; without one the menu has to be destroyed here.
        DestroyMenu(menu);
        return false;
    }
    g_state.scroll_bar = CreateWindow("scrollbar", "", WS_CHILD | WS_VISIBLE | SBS_VERT, 0, 0, kScrollBarWidth, 10,
                                      g_state.window, static_cast<HMENU>(1), instance, nullptr);
    // Needs the window, as the title is set through it, and gives the empty document its untitled
    // name.
    set_document({});
    update_scroll_bar();
    ShowWindow(g_state.window, show);
    UpdateWindow(g_state.window);
    return true;
}

void StopContainer()
{
    // Released before the window goes. The destroy message then calls release_all again on an
    // empty list, which has no effect.
    release_all();
    if (g_state.window && IsWindow(g_state.window))
        DestroyWindow(g_state.window);
    g_state.window = 0;
}

int ContainerMain(HINSTANCE instance, const char* file, int show)
{
    if (!StartContainer(instance, show))
        return 1;
    // A file that cannot be read produces its message, and the container stays open with an
    // untitled document.
    if (file && *file)
        read_document(file);
    // What a test driving the container from another process may ask.
    platform::test::SetRemoteQuery("objects", [] {
        // Two objects with 120 and 0 native bytes answer "count=2 native0=120 native1=0".
        std::string answer = "count=" + std::to_string(ObjectCount());
        for (int i = 0; i < ObjectCount(); ++i)
            answer += " native" + std::to_string(i) + "=" + std::to_string(Object(i).native_bytes);
        return answer;
    });
    MSG message;
    while (GetMessage(&message, 0, 0, 0)) {
        // Once the window is gone there is nothing to translate keys for, but messages are still
        // dispatched until the quit message arrives.
        if (!g_state.window || !TranslateAccelerator(g_state.window, g_state.keys, &message)) {
            TranslateMessage(&message);
            DispatchMessage(&message);
        }
    }
    StopContainer();
    return static_cast<int>(message.wParam);
}

HWND ContainerWindow() { return g_state.window; }

bool QuerySaveChanges()
{
    // True means the caller may discard the document. After Yes that depends on the save, so a
    // cancelled file dialog or a failed write keeps the changes.
    if (!g_state.modified)
        return true;
    switch (show_message(IDS_SAVECHANGES, MB_YESNOCANCEL | MB_ICONQUESTION)) {
    case IDYES:
        return SaveDocument(g_state.path.empty() ? nullptr : g_state.path.c_str());
    case IDNO:
        return true;
    default:
        return false;
    }
}

bool NewDocument()
{
    if (!QuerySaveChanges())
        return false;
    release_all();
    set_document({});
    repaint();
    return true;
}

bool OpenDocument(const char* path)
{
    // Asked before the file dialog, so a cancel here changes nothing and a failed read later still
    // finds the old document.
    if (!QuerySaveChanges())
        return false;
    std::string chosen;
    if (path) {
        chosen = path;
    } else {
        std::optional<std::string> asked = ask_file_name(false);
        if (!asked)
            return false;
        chosen = std::move(*asked);
    }
    return read_document(chosen);
}

bool SaveDocument(const char* path)
{
    if (path)
        return write_document(path);
    std::optional<std::string> asked = ask_file_name(true);
    if (!asked)
        return false;
    return write_document(*asked);
}

bool PasteObject() { return paste(PasteKind::Embed); }

bool PasteLinkObject() { return paste(PasteKind::Link); }

bool InsertObject()
{
    Entry entry;
    entry.data.kind = OleObjectKind::Embedded;
    entry.data.class_name = kSoundClass;
    LHCLIENTOBJ handle = 0;
    // The new object has no native data yet; it comes in through notify when the server saves.
    // Until then the entry is listed, but StoredObjects passes over it.
    OLESTATUS const status = calls().create(kSoundClass, notify, nullptr, &handle);
    if (status != OLE_OK) {
        show_ole_error(status);
        return false;
    }
    entry.handle = handle;
    add_entry(std::move(entry));
    return true;
}

OLESTATUS ActivateSelected(UINT verb, BOOL show)
{
    Entry* entry = selected_entry();
    if (!entry)
        return OLE_ERROR_OBJECT;
    // Gives an object that was refused on loading another chance. A connection error skips the
    // activation and is reported by the same message code.
    OLESTATUS status = connect(*entry);
    if (status == OLE_OK)
        status = calls().activate(entry->handle, verb, show);
    if (status != OLE_OK)
        show_ole_error(status);
    return status;
}

OLESTATUS UpdateSelected()
{
    Entry* entry = selected_entry();
    if (!entry)
        return OLE_ERROR_OBJECT;
    OLESTATUS status = connect(*entry);
    if (status == OLE_OK)
        status = calls().update(entry->handle);
    if (status != OLE_OK) {
        show_ole_error(status);
        return status;
    }
    // Copied beforehand because the refresh overwrites it. An update that brings the same picture
    // does not by itself mark the document changed here.
    std::vector<std::uint8_t> const picture_before = entry->data.picture;
    refresh_from_library(*entry);
    if (entry->data.picture != picture_before)
        g_state.modified = true;
    repaint();
    return OLE_OK;
}

bool DeleteSelected()
{
    Entry* entry = selected_entry();
    if (!entry)
        return false;
    free_picture_block(*entry);
    if (entry->handle)
        calls().release(entry->handle);
    g_state.entries.erase(g_state.entries.begin() + g_state.selection);
    // The index stays and so names the item that followed. Deleting the last of three moves it
    // from 2 to 1, and deleting a sole item gives -1, no selection.
    g_state.selection = std::min(g_state.selection, static_cast<int>(g_state.entries.size()) - 1);
    g_state.modified = true;
    repaint();
    return true;
}

int ObjectCount() { return static_cast<int>(g_state.entries.size()); }

ObjectInfo Object(int index)
{
    ObjectInfo info;
    if (index < 0 || index >= ObjectCount())
        return info;
    const Entry& entry = g_state.entries[static_cast<std::size_t>(index)];
    info.handle = entry.handle;
    info.kind = entry.data.kind;
    info.class_name = entry.data.class_name;
    info.link_path = entry.data.link_path;
    info.native_bytes = entry.data.native.size();
    info.picture_bytes = entry.data.picture.size();
    info.caption = caption_of(entry);
    // Without a window there is no device context to measure captions with, so bounds keep their
    // default. An index out of range returns a default record.
    if (g_state.window)
        info.bounds = current_layout()[static_cast<std::size_t>(index)].bounds;
    return info;
}

int Selection() { return g_state.selection; }

void Select(int index)
{
    // An index out of range means no selection, and selecting the current item again causes no
    // repaint.
    int const chosen = index >= 0 && index < ObjectCount() ? index : -1;
    if (chosen == g_state.selection)
        return;
    g_state.selection = chosen;
    repaint();
}

bool IsModified() { return g_state.modified; }

std::string DocumentPath() { return g_state.path; }

std::vector<StoredObject> StoredObjects()
{
    std::vector<StoredObject> objects;
    for (auto& entry : g_state.entries) {
        // Asking for the stored objects also brings the entries up to date, so what is saved is
        // the newest data the library holds. A cached picture block may be freed on the way.
        refresh_from_library(entry);
        // A new object whose server has not sent its data yet has nothing to store.
        if (entry.data.kind == OleObjectKind::Embedded && entry.data.native.empty())
            continue;
        objects.push_back(entry.data);
    }
    return objects;
}

void UpdateMenuStates()
{
    HMENU menu = g_state.window ? GetMenu(g_state.window) : 0;
    if (!menu)
        return;
    auto enable = [menu](UINT id, bool on) { EnableMenuItem(menu, id, MF_BYCOMMAND | (on ? MF_ENABLED : MF_GRAYED)); };
    // These tests look at which formats are offered, not at their content, so paste checks the
    // data itself and may still find nothing usable.
    bool const can_paste =
        IsClipboardFormatAvailable(g_state.cf_native) && IsClipboardFormatAvailable(g_state.cf_owner_link);
    enable(IDM_PASTE, can_paste);
    enable(IDM_PASTELINK, IsClipboardFormatAvailable(g_state.cf_object_link) != FALSE);
    const Entry* entry = selected_entry();
    enable(IDM_PLAY, entry != nullptr);
    enable(IDM_EDITSOUND, entry != nullptr);
    enable(IDM_UPDATELINK, entry && entry->data.kind == OleObjectKind::Linked);
    enable(IDM_DELETE, entry != nullptr);
}

} // namespace container
