// Window classes: private classes per instance, global classes, system classes.
#include "wm/wm_internal.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace platform::wm::detail {

namespace {

bool same_name(std::string const& a, char const* b) { return strcasecmp(a.c_str(), b) == 0; }

// The instance matters for private classes alone: a global or system class matches on name and
// kind, whoever registered it. Names compare without regard to case.
std::shared_ptr<WindowClass> find_exact(HINSTANCE instance, char const* name, bool global, bool system)
{
    for (auto const& c : state().classes) {
        if (c->system != system || c->global != global)
            continue;
        if (!system && !global && c->instance != instance)
            continue;
        if (same_name(c->name, name))
            return c;
    }
    return nullptr;
}

// The two name pointers lead into the class's own strings, so they hold as long as the class stays
// registered; the caller must copy them to keep them longer.
void fill(WindowClass const& c, WNDCLASS* wc)
{
    wc->style = c.style;
    wc->lpfnWndProc = c.proc;
    wc->cbClsExtra = c.class_extra;
    wc->cbWndExtra = c.window_extra;
    wc->hInstance = c.instance;
    wc->hIcon = c.icon;
    wc->hCursor = c.cursor;
    wc->hbrBackground = c.background;
    wc->lpszMenuName = c.menu_name.empty() ? nullptr : c.menu_name.c_str();
    wc->lpszClassName = c.name.c_str();
}

ATOM add_class(WNDCLASS const* wc, bool system)
{
    if (!wc || !wc->lpfnWndProc || !wc->lpszClassName || IS_INTRESOURCE(wc->lpszClassName) ||
        !*wc->lpszClassName)
        return 0;
    // Both sizes are signed, so negative values are refused along with those above kMaxExtraBytes.
    if (wc->cbWndExtra < 0 || wc->cbWndExtra > kMaxExtraBytes || wc->cbClsExtra < 0 ||
        wc->cbClsExtra > kMaxExtraBytes)
        return 0;
    // Being a system class outranks CS_GLOBALCLASS, so a class is not stored as both, and
    // find_exact can tell the three kinds apart by the two flags.
    bool const global = !system && (wc->style & CS_GLOBALCLASS);
    // A duplicate is refused within its own kind. A private "Button" can still be added beside a
    // system "Button", and find_class then prefers it for that instance.
    if (find_exact(wc->hInstance, wc->lpszClassName, global, system))
        return 0;
    auto c = std::make_shared<WindowClass>();
    c->name = wc->lpszClassName;
    c->style = wc->style;
    c->proc = wc->lpfnWndProc;
    c->class_extra = wc->cbClsExtra;
    c->window_extra = wc->cbWndExtra;
    c->instance = system ? 0 : wc->hInstance;
    c->icon = wc->hIcon;
    c->cursor = wc->hCursor;
    c->background = wc->hbrBackground;
    if (wc->lpszMenuName && !IS_INTRESOURCE(wc->lpszMenuName))
        c->menu_name = wc->lpszMenuName;
    c->global = global;
    c->system = system;
    state().classes.push_back(c);
    return RegisterWindowMessage(wc->lpszClassName);
}

} // namespace

// Searches from the narrowest scope to the widest: the instance's private classes, then global
// ones, then system ones. Returns null when none has the name.
std::shared_ptr<WindowClass> find_class(HINSTANCE instance, std::string const& name)
{
    ensure_system_classes();
    // Instance 0 skips the private classes and can still get a global or system one.
    if (instance != 0)
        if (auto c = find_exact(instance, name.c_str(), false, false))
            return c;
    if (auto c = find_exact(instance, name.c_str(), true, false))
        return c;
    return find_exact(0, name.c_str(), false, true);
}

// System classes stay registered. A window that still holds a removed class keeps it alive through
// its shared pointer.
void reset_classes()
{
    std::erase_if(state().classes, [](auto const& c) { return !c->system; });
}

} // namespace platform::wm::detail

using namespace platform::wm::detail;

ATOM RegisterClass(const WNDCLASS* wc) { return add_class(wc, false); }

// Takes out a private or global class, but just for the instance that registered it; a system
// class is passed over.
BOOL UnregisterClass(const char* name, HINSTANCE instance)
{
    if (!name || IS_INTRESOURCE(name))
        return FALSE;
    auto& classes = state().classes;
    for (auto it = classes.begin(); it != classes.end(); ++it) {
        auto const& c = *it;
        if (c->system || c->instance != instance || strcasecmp(c->name.c_str(), name) != 0)
            continue;
        // Removal is refused while the class counts windows, and the search ends here without
        // trying a later match.
        if (c->window_count > 0)
            return FALSE;
        classes.erase(it);
        return TRUE;
    }
    return FALSE;
}

BOOL GetClassInfo(HINSTANCE instance, const char* name, WNDCLASS* wc)
{
    if (!name || IS_INTRESOURCE(name) || !wc)
        return FALSE;
    auto c = find_class(instance, name);
    if (!c)
        return FALSE;
    fill(*c, wc);
    return TRUE;
}

int GetClassName(HWND window, char* name, int size)
{
    Window* w = find(window);
    if (!w || !name || size <= 0)
        return 0;
    // One byte is kept for the terminator. With size 4, "Button" gives "But" and the result 3.
    int const n = std::min<int>(size - 1, static_cast<int>(w->cls->name.size()));
    std::memcpy(name, w->cls->name.data(), static_cast<std::size_t>(n));
    name[n] = 0;
    return n;
}

WORD GetClassWord(HWND window, int index)
{
    Window* w = find(window);
    if (!w)
        return 0;
    switch (index) {
    case GCW_HBRBACKGROUND:
        return w->cls->background;
    case GCW_HCURSOR:
        return w->cls->cursor;
    case GCW_HICON:
        return w->cls->icon;
    case GCW_STYLE:
        return static_cast<WORD>(w->cls->style);
    default:
        return 0;
    }
}

// The change lands in the shared class and so affects every window of it. A result of 0 can mean
// an unknown window, an unknown index or a former value of 0.
WORD SetClassWord(HWND window, int index, WORD value)
{
    Window* w = find(window);
    if (!w)
        return 0;
    // The old value must be read before the switch overwrites it.
    WORD const old = GetClassWord(window, index);
    switch (index) {
    case GCW_HBRBACKGROUND:
        w->cls->background = value;
        break;
    case GCW_HCURSOR:
        w->cls->cursor = value;
        break;
    case GCW_HICON:
        w->cls->icon = value;
        break;
    case GCW_STYLE:
        w->cls->style = value;
        break;
    default:
        return 0;
    }
    return old;
}

namespace platform::wm {
ATOM RegisterSystemClass(const WNDCLASS* wc) { return add_class(wc, true); }
} // namespace platform::wm
