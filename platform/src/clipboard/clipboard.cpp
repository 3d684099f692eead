// The clipboard: formats in the order they were put on, an owner that renders offered
// formats on request, and a nesting open count for the window that holds it. While no
// window of this process holds the contents, the clipboard shows what another program
// holds (through the session's or the desktop's peer), fetching each format once per
// holding; those handles stay the clipboard's and go when the contents change.
#include "platform/clipboard.h"

#include "clipboard/clipboard_internal.h"
#include "platform/memory.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

struct Entry {
    UINT format = 0;
    HANDLE data = 0;
    bool offered = false; // no data yet: the owner renders it when asked
};

struct Clipboard {
    int open_depth = 0;
    HWND holder = 0;
    HWND owner = 0;
    std::vector<Entry> entries;
    // Formats whose rendering is under way (a request inside a request for the same
    // format gets nothing instead of recursing), and whether the owner renders
    // everything before it goes.
    std::vector<UINT> rendering;
    bool rendering_all = false;
    std::map<UINT, std::string> names;
    bool watching = false;
    // Emptied (or given data) during the current open: announced to the peers at the
    // last close. The serial counts changes of the contents.
    bool changed = false;
    std::uint64_t serial = 1;
};

// What another program holds, as last asked: its formats and the data fetched so far.
struct Foreign {
    bool valid = false;
    platform::clipboard::Peer* source = nullptr;
    std::string key;
    std::vector<UINT> formats;
    std::vector<Entry> fetched;
};

platform::clipboard::Peer* g_desktop = nullptr;

Clipboard& board()
{
    static Clipboard c;
    return c;
}

Foreign& foreign()
{
    static Foreign f;
    return f;
}

void free_data(UINT format, HANDLE data)
{
    if (!data)
        return;
    switch (format) {
    case CF_BITMAP:
    case CF_PALETTE:
        DeleteObject(data);
        return;
    case CF_METAFILEPICT:
        if (auto* picture = static_cast<METAFILEPICT*>(GlobalLock(data))) {
            if (GlobalSize(data) >= sizeof(METAFILEPICT) && picture->hMF)
                DeleteMetaFile(picture->hMF);
            GlobalUnlock(data);
        }
        GlobalFree(data);
        return;
    default:
        GlobalFree(data);
    }
}

Entry* find_in(std::vector<Entry>& entries, UINT format)
{
    auto it = std::find_if(entries.begin(), entries.end(), [format](Entry const& e) { return e.format == format; });
    return it == entries.end() ? nullptr : &*it;
}

Entry* find_entry(UINT format) { return find_in(board().entries, format); }

// Whether this process holds the contents: a window of it (or an open for no window)
// emptied the clipboard last, and no other program has taken it since.
bool holding()
{
    auto const& c = board();
    return c.owner || !c.entries.empty() || c.changed;
}

void drop_fetched()
{
    auto& f = foreign();
    for (auto const& e : f.fetched)
        free_data(e.format, e.data);
    f.fetched.clear();
}

void forget_foreign()
{
    auto& f = foreign();
    drop_fetched();
    f.valid = false;
    f.source = nullptr;
    f.key.clear();
    f.formats.clear();
}

// Asks the peers what another program holds: the session's platform programs first,
// then the desktop. Data fetched for the same holding is kept.
void refresh_foreign()
{
    auto& f = foreign();
    std::vector<UINT> formats;
    std::string key;
    platform::clipboard::Peer* source = nullptr;
    for (platform::clipboard::Peer* peer : {platform::clipboard::SessionPeer(), g_desktop}) {
        formats.clear();
        key.clear();
        if (peer && peer->offers(formats, key)) {
            source = peer;
            break;
        }
    }
    if (!source)
        formats.clear();
    if (source != f.source || key != f.key)
        drop_fetched();
    f.source = source;
    f.key = std::move(key);
    f.formats = std::move(formats);
    f.valid = true;
}

// The foreign formats, asked anew unless the clipboard is open here and they were asked
// for this open already.
std::vector<UINT> const& foreign_formats()
{
    auto& f = foreign();
    if (!f.valid || board().open_depth == 0)
        refresh_foreign();
    return f.formats;
}

HANDLE foreign_data(UINT format)
{
    auto& f = foreign();
    auto const& formats = foreign_formats();
    if (!f.source || std::find(formats.begin(), formats.end(), format) == formats.end())
        return 0;
    if (Entry const* e = find_in(f.fetched, format))
        return e->data;
    HANDLE const data = f.source->fetch(format);
    if (data)
        f.fetched.push_back({format, data, false});
    return data;
}

// The contents change hands: the old owner hears that they go (WM_DESTROYCLIPBOARD),
// `new_owner` owns the clipboard, and every entry is freed, also what the old owner's
// handler may have put on meanwhile.
void drop_contents(HWND new_owner)
{
    auto& c = board();
    HWND const old_owner = c.owner;
    c.owner = new_owner;
    if (old_owner && IsWindow(old_owner))
        SendMessage(old_owner, WM_DESTROYCLIPBOARD, 0, 0);
    std::vector<Entry> entries;
    entries.swap(c.entries);
    for (auto const& e : entries)
        free_data(e.format, e.data);
}

// The contents changed here: what was fetched from elsewhere no longer counts.
void contents_changed()
{
    auto& c = board();
    ++c.serial;
    forget_foreign();
}

// The data of an entry held here, rendered by the owner first when it was only offered.
HANDLE render(UINT format)
{
    auto& c = board();
    Entry const* e = find_entry(format);
    if (!e)
        return 0;
    if (!e->offered)
        return e->data;
    if (!c.owner || std::find(c.rendering.begin(), c.rendering.end(), format) != c.rendering.end())
        return 0;
    c.rendering.push_back(format);
    SendMessage(c.owner, WM_RENDERFORMAT, static_cast<WPARAM>(format), 0);
    c.rendering.erase(std::find(c.rendering.begin(), c.rendering.end(), format));
    e = find_entry(format);
    return e && !e->offered ? e->data : 0;
}

void announce()
{
    auto& c = board();
    c.changed = false;
    bool const has_contents = !c.entries.empty();
    for (platform::clipboard::Peer* peer : {platform::clipboard::SessionPeer(), g_desktop})
        if (peer)
            peer->took_clipboard(has_contents);
}

bool belongs_to(HWND going, HWND window) { return window && (window == going || IsChild(going, window)); }

// A window about to be destroyed: an owner with formats still waiting renders them all
// first (what it leaves unrendered is dropped), and a holder's opens end.
void window_going(HWND window)
{
    auto& c = board();
    if (belongs_to(window, c.owner)) {
        HWND const owner = c.owner;
        bool const waiting = std::any_of(c.entries.begin(), c.entries.end(), [](Entry const& e) { return e.offered; });
        if (waiting && !c.rendering_all) {
            c.rendering_all = true;
            SendMessage(owner, WM_RENDERALLFORMATS, 0, 0);
            c.rendering_all = false;
        }
        std::erase_if(c.entries, [](Entry const& e) { return e.offered; });
        c.owner = 0;
        ++c.serial;
        // What is left would go with this process: the session's keeper takes it over.
        if (!c.entries.empty())
            platform::clipboard::HandOverToKeeper();
    }
    if (belongs_to(window, c.holder)) {
        c.holder = 0;
        c.open_depth = 0;
    }
}

void watch_windows()
{
    auto& c = board();
    if (c.watching)
        return;
    platform::wm::AddDestroyObserver(window_going);
    c.watching = true;
}

} // namespace

BOOL OpenClipboard(HWND window)
{
    auto& c = board();
    if (window && !IsWindow(window))
        return FALSE;
    watch_windows();
    if (c.open_depth > 0 && c.holder != window)
        return FALSE;
    c.holder = window;
    if (++c.open_depth == 1)
        foreign().valid = false;
    return TRUE;
}

BOOL CloseClipboard()
{
    auto& c = board();
    if (c.open_depth == 0)
        return FALSE;
    if (--c.open_depth == 0) {
        c.holder = 0;
        if (c.changed)
            announce();
    }
    return TRUE;
}

BOOL EmptyClipboard()
{
    auto& c = board();
    if (c.open_depth == 0)
        return FALSE;
    drop_contents(c.holder);
    contents_changed();
    c.changed = true;
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data)
{
    auto& c = board();
    if (format == 0)
        return 0;
    if (c.open_depth == 0 && c.rendering.empty() && !c.rendering_all)
        return 0;
    if (!data && !c.owner)
        return 0;
    if (Entry* e = find_entry(format)) {
        if (e->data != data)
            free_data(format, e->data);
        e->data = data;
        e->offered = data == 0;
        return data;
    }
    if (!holding())
        contents_changed();
    // A new format is news for the other programs; a rendering is not.
    if (c.open_depth > 0)
        c.changed = true;
    c.entries.push_back({format, data, data == 0});
    return data;
}

HANDLE GetClipboardData(UINT format)
{
    auto& c = board();
    if (c.open_depth == 0 || format == 0)
        return 0;
    if (!holding())
        return foreign_data(format);
    return render(format);
}

UINT EnumClipboardFormats(UINT format)
{
    auto& c = board();
    if (c.open_depth == 0)
        return 0;
    std::vector<UINT> formats;
    if (holding())
        for (auto const& e : c.entries)
            formats.push_back(e.format);
    else
        formats = foreign_formats();
    if (formats.empty())
        return 0;
    if (format == 0)
        return formats.front();
    for (std::size_t i = 0; i + 1 < formats.size(); ++i)
        if (formats[i] == format)
            return formats[i + 1];
    return 0;
}

int CountClipboardFormats()
{
    if (!holding())
        return static_cast<int>(foreign_formats().size());
    return static_cast<int>(board().entries.size());
}

BOOL IsClipboardFormatAvailable(UINT format)
{
    if (!format)
        return FALSE;
    if (!holding()) {
        auto const& formats = foreign_formats();
        return std::find(formats.begin(), formats.end(), format) != formats.end() ? TRUE : FALSE;
    }
    return find_entry(format) ? TRUE : FALSE;
}

HWND GetClipboardOwner()
{
    HWND const owner = board().owner;
    return IsWindow(owner) ? owner : 0;
}

HWND GetOpenClipboardWindow() { return board().open_depth > 0 ? board().holder : 0; }

UINT RegisterClipboardFormat(const char* name)
{
    if (!name || !*name)
        return 0;
    UINT const format = RegisterWindowMessage(name);
    if (format)
        board().names.try_emplace(format, name);
    return format;
}

int GetClipboardFormatName(UINT format, char* name, int size)
{
    auto const& names = board().names;
    auto it = names.find(format);
    if (it == names.end() || !name || size <= 0)
        return 0;
    int const n = std::min(static_cast<int>(it->second.size()), size - 1);
    std::copy_n(it->second.data(), n, name);
    name[n] = '\0';
    return n;
}

namespace platform::clipboard {

void SetDesktopPeer(Peer* peer)
{
    if (g_desktop == peer)
        return;
    if (foreign().source == g_desktop)
        forget_foreign();
    g_desktop = peer;
}

void LoseContents(Peer* from)
{
    auto& c = board();
    if (holding()) {
        c.changed = false;
        drop_contents(0);
    }
    contents_changed();
    for (Peer* peer : {SessionPeer(), g_desktop})
        if (peer && peer != from)
            peer->gave_up();
}

bool HoldsContents() { return holding(); }

bool HasDesktopPeer() { return g_desktop != nullptr; }

std::uint64_t ContentSerial() { return board().serial; }

std::vector<UINT> LocalFormats()
{
    std::vector<UINT> formats;
    if (holding())
        for (auto const& e : board().entries)
            formats.push_back(e.format);
    return formats;
}

HANDLE LocalData(UINT format) { return holding() && format ? render(format) : 0; }

} // namespace platform::clipboard

namespace platform::test {
void ResetClipboard()
{
    auto& c = board();
    bool const held = holding();
    for (auto const& e : c.entries)
        free_data(e.format, e.data);
    c.entries.clear();
    c.owner = c.holder = 0;
    c.open_depth = 0;
    c.rendering.clear();
    c.rendering_all = false;
    c.changed = false;
    ++c.serial;
    forget_foreign();
    if (held)
        for (platform::clipboard::Peer* peer : {platform::clipboard::SessionPeer(), g_desktop})
            if (peer)
                peer->gave_up();
}
} // namespace platform::test
