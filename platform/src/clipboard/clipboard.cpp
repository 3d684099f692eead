// The clipboard: formats in the order they were put on, an owner that renders offered
// formats on request, and a nesting open count for the window that holds it.
#include "platform/clipboard.h"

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
};

Clipboard& clipboard()
{
    static Clipboard c;
    return c;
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

Entry* find_entry(UINT format)
{
    auto& entries = clipboard().entries;
    auto it = std::find_if(entries.begin(), entries.end(), [format](Entry const& e) { return e.format == format; });
    return it == entries.end() ? nullptr : &*it;
}

bool belongs_to(HWND going, HWND window) { return window && (window == going || IsChild(going, window)); }

// A window about to be destroyed: an owner with formats still waiting renders them all
// first (what it leaves unrendered is dropped), and a holder's opens end.
void window_going(HWND window)
{
    auto& c = clipboard();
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
    }
    if (belongs_to(window, c.holder)) {
        c.holder = 0;
        c.open_depth = 0;
    }
}

void watch_windows()
{
    auto& c = clipboard();
    if (c.watching)
        return;
    platform::wm::AddDestroyObserver(window_going);
    c.watching = true;
}

} // namespace

BOOL OpenClipboard(HWND window)
{
    auto& c = clipboard();
    if (window && !IsWindow(window))
        return FALSE;
    watch_windows();
    if (c.open_depth > 0 && c.holder != window)
        return FALSE;
    c.holder = window;
    ++c.open_depth;
    return TRUE;
}

BOOL CloseClipboard()
{
    auto& c = clipboard();
    if (c.open_depth == 0)
        return FALSE;
    if (--c.open_depth == 0)
        c.holder = 0;
    return TRUE;
}

BOOL EmptyClipboard()
{
    auto& c = clipboard();
    if (c.open_depth == 0)
        return FALSE;
    HWND const old_owner = c.owner;
    c.owner = c.holder;
    if (old_owner && IsWindow(old_owner))
        SendMessage(old_owner, WM_DESTROYCLIPBOARD, 0, 0);
    // The old owner's handler may have put something on; the clipboard starts empty all
    // the same.
    std::vector<Entry> entries;
    entries.swap(c.entries);
    for (auto const& e : entries)
        free_data(e.format, e.data);
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data)
{
    auto& c = clipboard();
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
    c.entries.push_back({format, data, data == 0});
    return data;
}

HANDLE GetClipboardData(UINT format)
{
    auto& c = clipboard();
    if (c.open_depth == 0)
        return 0;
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

UINT EnumClipboardFormats(UINT format)
{
    auto& c = clipboard();
    if (c.open_depth == 0 || c.entries.empty())
        return 0;
    if (format == 0)
        return c.entries.front().format;
    for (std::size_t i = 0; i + 1 < c.entries.size(); ++i)
        if (c.entries[i].format == format)
            return c.entries[i + 1].format;
    return 0;
}

int CountClipboardFormats() { return static_cast<int>(clipboard().entries.size()); }

BOOL IsClipboardFormatAvailable(UINT format) { return format && find_entry(format) ? TRUE : FALSE; }

HWND GetClipboardOwner()
{
    HWND const owner = clipboard().owner;
    return IsWindow(owner) ? owner : 0;
}

HWND GetOpenClipboardWindow() { return clipboard().open_depth > 0 ? clipboard().holder : 0; }

UINT RegisterClipboardFormat(const char* name)
{
    if (!name || !*name)
        return 0;
    UINT const format = RegisterWindowMessage(name);
    if (format)
        clipboard().names.try_emplace(format, name);
    return format;
}

int GetClipboardFormatName(UINT format, char* name, int size)
{
    auto const& names = clipboard().names;
    auto it = names.find(format);
    if (it == names.end() || !name || size <= 0)
        return 0;
    int const n = std::min(static_cast<int>(it->second.size()), size - 1);
    std::copy_n(it->second.data(), n, name);
    name[n] = '\0';
    return n;
}

namespace platform::test {
void ResetClipboard()
{
    auto& c = clipboard();
    for (auto const& e : c.entries)
        free_data(e.format, e.data);
    c.entries.clear();
    c.owner = c.holder = 0;
    c.open_depth = 0;
    c.rendering.clear();
    c.rendering_all = false;
}
} // namespace platform::test
