// Modules and the loading of their resources.
#include "kernel/kernel_internal.h"
#include "wm/wm_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cctype>
#include <cstdlib>
#include <strings.h>
#include <unistd.h>

namespace platform::kernel::detail {

namespace {

// The list owns every registered Module through a unique_ptr, so a Module keeps its address when
// the vector grows. Raw Module and Resource pointers handed out elsewhere stay good until
// UnregisterModule erases the entry.
std::vector<std::unique_ptr<Module>>& modules()
{
    static std::vector<std::unique_ptr<Module>> list;
    return list;
}

// An index from resource handle to Resource that spans all modules, which is why LoadResource and
// SizeofResource need no instance. It owns nothing: entries must be erased before their module is
// destroyed.
std::map<HRSRC, Resource*>& resource_handles()
{
    static std::map<HRSRC, Resource*> map;
    return map;
}

// Both counters only go up, so the handle of an unregistered module is not given to the next one.
// Starting above zero keeps 0 free to mean failure, or the system itself in LoadIcon and
// LoadCursor.
HRSRC g_next_resource = 0x10;
HINSTANCE g_next_instance = 0x0100;

std::string upper(char const* text)
{
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Translates the integer resource types of the Windows API into Kind. A type given as a string, or
// a number not listed here, returns false and leaves kind unset, so callers must test the result
// before reading it.
bool kind_of(char const* type, Kind& kind)
{
    if (!IS_INTRESOURCE(type))
        return false;
    switch (reinterpret_cast<std::uintptr_t>(type)) {
    case 1:
        kind = Kind::Cursor;
        return true;
    case 2:
        kind = Kind::Bitmap;
        return true;
    case 3:
        kind = Kind::Icon;
        return true;
    case 4:
        kind = Kind::Menu;
        return true;
    case 5:
        kind = Kind::Dialog;
        return true;
    case 9:
        kind = Kind::Accelerators;
        return true;
    default:
        return false;
    }
}

// Finds a resource by number or by name. A number may come as an integer in the pointer or as text
// after '#', so "#12" and the integer 12 find the same resource. The search is linear, and the
// first match in the module's order wins.
Resource* find_resource(HINSTANCE instance, char const* name, Kind kind)
{
    Module* module = find_module(instance);
    if (!module || !name)
        return nullptr;
    std::optional<WORD> id;
    std::string key;
    if (IS_INTRESOURCE(name)) {
        id = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name));
    } else if (name[0] == '#') {
        char* end = nullptr;
        long const n = std::strtol(name + 1, &end, 10);
        // The whole text after '#' must be a decimal number that fits a WORD: "#12x" and "#70000"
        // are refused here, not looked up as names.
        if (!end || *end || n < 0 || n > 0xFFFF)
            return nullptr;
        id = static_cast<WORD>(n);
    } else {
        key = upper(name);
    }
    for (auto const& r : module->resources) {
        if (r->kind != kind)
            continue;
        // A resource that has a number can't be found by its name. Only the requested name is
        // folded to upper case, so stored names must already be in upper case to match.
        if (id ? r->id == id : (!r->id && r->name == key))
            return r.get();
    }
    return nullptr;
}

// Pixels of a picture as 32-bit blue, green, red, unused; transparent pixels black,
// inverted ones white. The mask (1 bit a pixel, rows of whole 16-bit words) has a 1
// where the screen shows through.
void picture_bits(res::Picture const& p, std::vector<BYTE>& colour, std::vector<BYTE>& mask)
{
    colour.assign(static_cast<std::size_t>(p.width) * static_cast<std::size_t>(p.height) * 4, 0);
    // Rounds a row up to whole 16-bit words: a width of 17 gives (17 + 15) / 16 * 2 = 4 bytes, a
    // width of 16 gives 2.
    std::size_t const mask_row = static_cast<std::size_t>((p.width + 15) / 16 * 2);
    mask.assign(mask_row * static_cast<std::size_t>(p.height), 0);
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x) {
            std::size_t const i = static_cast<std::size_t>(y) * static_cast<std::size_t>(p.width) +
                                  static_cast<std::size_t>(x);
            BYTE const index = p.pixels[i];
            COLORREF color = 0;
            bool see_through = false;
            if (index == res::Picture::kTransparent) {
                see_through = true;
            } else if (index == res::Picture::kInverted) {
                // An icon is drawn by keeping the screen where the mask is 1 and then XORing the
                // colour onto it. Black therefore leaves the screen pixel as it was, and white
                // inverts it.
                see_through = true;
                color = RGB(255, 255, 255);
            } else {
                color = res::PaletteColor(index);
            }
            colour[i * 4 + 0] = GetBValue(color);
            colour[i * 4 + 1] = GetGValue(color);
            colour[i * 4 + 2] = GetRValue(color);
            if (see_through)
                mask[static_cast<std::size_t>(y) * mask_row + static_cast<std::size_t>(x / 8)] |=
                    static_cast<BYTE>(0x80 >> (x % 8));
        }
    }
}

HICON icon_of(HINSTANCE instance, res::Picture const& p)
{
    std::vector<BYTE> colour, mask;
    picture_bits(p, colour, mask);
    return CreateIcon(instance, p.width, p.height, 1, 32, mask.data(), colour.data());
}

// The system icon: a white page with a black edge and a blue band.
res::Picture const& system_icon_picture()
{
    static res::Picture const picture = [] {
        res::Picture p;
        p.width = p.height = 32;
        p.pixels.assign(32 * 32, res::Picture::kTransparent);
        for (int y = 2; y < 30; ++y)
            for (int x = 4; x < 28; ++x) {
                // The page spans x 4 to 27 and y 2 to 29, and everything outside it stays
                // transparent. The edge test comes first, so the band on rows 4 to 7 (index 4)
                // runs from x 5 to 26, between the black sides.
                bool const edge = y == 2 || y == 29 || x == 4 || x == 27;
                p.pixels[static_cast<std::size_t>(y * 32 + x)] =
                    static_cast<BYTE>(edge ? 0 : (y >= 4 && y < 8) ? 4 : 15);
            }
        return p;
    }();
    return picture;
}

} // namespace

Module* find_module(HINSTANCE instance)
{
    for (auto const& m : modules())
        if (m->instance == instance)
            return m.get();
    return nullptr;
}

} // namespace platform::kernel::detail

using namespace platform::kernel::detail;

namespace platform {

// Returns 0 for an empty name, a name already registered in any letter case, or a resource file
// that doesn't parse. The module is built aside and joins the shared tables only after all files
// have parsed, so a failure leaves no handles behind.
HINSTANCE RegisterModule(const char* name, const char* file_path, std::span<const ResourceFile> resources)
{
    if (!name || !*name || GetModuleHandle(name))
        return 0;
    auto module = std::make_unique<Module>();
    module->name = name;
    if (file_path && *file_path) {
        module->path = file_path;
    } else {
        char buffer[4096];
        // readlink adds no terminating zero, so the string is built from the returned length. If
        // the link can't be read, the module's name stands in for its path.
        ssize_t const n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
        module->path = n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string(name);
    }
    for (ResourceFile const& file : resources) {
        std::string error;
        if (!parse_resource_file(*module, file, error)) {
            std::fprintf(stderr, "velmora platform: module %s: %s\n", name, error.c_str());
            return 0;
        }
    }
    module->instance = g_next_instance++;
    for (auto const& r : module->resources) {
        r->handle = g_next_resource++;
        // The stored pointer survives the move of the module into the list below, because only the
        // unique_ptr moves and the Module stays where it is.
        resource_handles().emplace(r->handle, r.get());
    }
    HINSTANCE const instance = module->instance;
    modules().push_back(std::move(module));
    return instance;
}

// Invalidates every pointer that FindMenu, FindDialog and the other lookups returned for this
// module, since the resources are destroyed with it.
BOOL UnregisterModule(HINSTANCE instance)
{
    auto& list = modules();
    auto it = std::find_if(list.begin(), list.end(), [&](auto const& m) { return m->instance == instance; });
    if (it == list.end())
        return FALSE;
    // This check precedes all changes, so a module refused because one of its windows still exists
    // keeps its classes, handles and icons.
    for (auto const& [h, w] : platform::wm::detail::state().windows)
        if (w->instance == instance)
            return FALSE;
    std::erase_if(platform::wm::detail::state().classes,
                  [&](auto const& c) { return !c->system && c->instance == instance; });
    for (auto const& r : (*it)->resources) {
        resource_handles().erase(r->handle);
        // Icons are made on the first LoadIcon, so a resource that was not loaded has none to
        // destroy.
        if (r->icon)
            DestroyIcon(r->icon);
    }
    list.erase(it);
    return TRUE;
}

} // namespace platform

// Ignores letter case. RegisterModule relies on this to refuse duplicates.
HINSTANCE GetModuleHandle(const char* name)
{
    if (!name)
        return 0;
    for (auto const& m : modules())
        if (strcasecmp(m->name.c_str(), name) == 0)
            return m->instance;
    return 0;
}

int GetModuleFileName(HINSTANCE instance, char* path, int size)
{
    Module* module = find_module(instance);
    if (!module || !path || size <= 0)
        return 0;
    // One byte is kept for the terminating zero: a path of 10 characters with size 5 copies 4, and
    // 4 is returned.
    int const n = std::min<int>(size - 1, static_cast<int>(module->path.size()));
    std::memcpy(path, module->path.data(), static_cast<std::size_t>(n));
    path[n] = 0;
    return n;
}

int LoadString(HINSTANCE instance, UINT id, char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    // Emptied before the lookups, so an unknown module or id still leaves the caller a valid empty
    // string.
    buffer[0] = 0;
    Module* module = find_module(instance);
    if (!module)
        return 0;
    auto it = module->strings.find(id);
    if (it == module->strings.end())
        return 0;
    int const n = std::min<int>(size - 1, static_cast<int>(it->second.size()));
    std::memcpy(buffer, it->second.data(), static_cast<std::size_t>(n));
    buffer[n] = 0;
    return n;
}

// Makes a new bitmap on each call, with no caching as for icons. The mask is dropped, so
// transparent pixels come out black and inverted ones white.
HBITMAP LoadBitmap(HINSTANCE instance, const char* name)
{
    Resource* r = find_resource(instance, name, Kind::Bitmap);
    if (!r)
        return 0;
    auto const& p = std::get<platform::res::Picture>(r->data);
    std::vector<BYTE> colour, mask;
    picture_bits(p, colour, mask);
    return CreateBitmap(p.width, p.height, 1, 32, colour.data());
}

HICON LoadIcon(HINSTANCE instance, const char* name)
{
    if (instance == 0) {
        static HICON system_icon = 0;
        if (!IS_INTRESOURCE(name))
            return 0;
        auto const id = reinterpret_cast<std::uintptr_t>(name);
        // The five system ids all share one picture and one handle.
        if (id < 32512 || id > 32516)
            return 0;
        // The cached handle may have been destroyed since the last call, so its object type is
        // checked and the icon is rebuilt if needed.
        if (!system_icon || GetObjectType(system_icon) != OBJ_ICON)
            system_icon = icon_of(0, system_icon_picture());
        return system_icon;
    }
    Resource* r = find_resource(instance, name, Kind::Icon);
    if (!r)
        return 0;
    // Built once and kept on the resource: later calls return the same handle, which
    // UnregisterModule destroys.
    if (!r->icon)
        r->icon = icon_of(instance, std::get<platform::res::Picture>(r->data));
    return r->icon;
}

HCURSOR LoadCursor(HINSTANCE instance, const char* name)
{
    using platform::wm::detail::Cursor;
    auto& s = platform::wm::detail::state();
    if (instance == 0) {
        if (!IS_INTRESOURCE(name))
            return 0;
        auto const id = static_cast<WORD>(reinterpret_cast<std::uintptr_t>(name));
        if (!((id >= 32512 && id <= 32516) || (id >= 32640 && id <= 32645)))
            return 0;
        // A system cursor is added on first request and afterwards found by its id, so repeated
        // calls return the same handle.
        for (auto const& [h, c] : s.cursors)
            if (c.system_id == id)
                return h;
        Cursor c;
        c.system_id = id;
        return platform::wm::detail::add_cursor(c);
    }
    Resource* r = find_resource(instance, name, Kind::Cursor);
    if (!r)
        return 0;
    if (!r->cursor) {
        auto const& p = std::get<platform::res::Picture>(r->data);
        Cursor c;
        // The picture becomes an icon that serves as the cursor's image; the hot spot is carried
        // beside it.
        c.image = icon_of(instance, p);
        c.hot_x = p.hot_x;
        c.hot_y = p.hot_y;
        r->cursor = platform::wm::detail::add_cursor(c);
    }
    return r->cursor;
}

HRSRC FindResource(HINSTANCE instance, const char* name, const char* type)
{
    Kind kind;
    if (!kind_of(type, kind))
        return 0;
    Resource* r = find_resource(instance, name, kind);
    return r ? r->handle : 0;
}

// Copies the resource's definition text with its terminating zero into a new global block on each
// call. The caller owns that block and releases it with FreeResource; changing it doesn't affect
// the module.
HGLOBAL LoadResource(HINSTANCE, HRSRC resource)
{
    auto it = resource_handles().find(resource);
    if (it == resource_handles().end())
        return 0;
    std::string const& text = it->second->definition;
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, static_cast<DWORD>(text.size() + 1));
    if (!block)
        return 0;
    auto* bytes = static_cast<char*>(GlobalLock(block));
    std::memcpy(bytes, text.c_str(), text.size() + 1);
    GlobalUnlock(block);
    return block;
}

void* LockResource(HGLOBAL data) { return GlobalLock(data); }
// Passes on GlobalUnlock's answer, which is TRUE while further locks remain, so FALSE after the
// last unlock is the normal result.
BOOL UnlockResource(HGLOBAL data) { return GlobalUnlock(data); }
// GlobalFree returns 0 on success and the handle on failure, hence the comparison.
BOOL FreeResource(HGLOBAL data) { return GlobalFree(data) == 0; }

// Counts the text without its terminating zero, so it is one less than the size requested for the
// block in LoadResource.
DWORD SizeofResource(HINSTANCE, HRSRC resource)
{
    auto it = resource_handles().find(resource);
    return it == resource_handles().end() ? 0 : static_cast<DWORD>(it->second->definition.size());
}

namespace platform::res {

COLORREF PaletteColor(int index)
{
    static constexpr COLORREF kColors[16] = {
        RGB(0, 0, 0),       RGB(128, 0, 0),   RGB(0, 128, 0),   RGB(128, 128, 0),
        RGB(0, 0, 128),     RGB(128, 0, 128), RGB(0, 128, 128), RGB(192, 192, 192),
        RGB(128, 128, 128), RGB(255, 0, 0),   RGB(0, 255, 0),   RGB(255, 255, 0),
        RGB(0, 0, 255),     RGB(255, 0, 255), RGB(0, 255, 255), RGB(255, 255, 255),
    };
    // Indexes outside 0 to 15 give black. picture_bits filters out the transparent and inverted
    // markers before it asks for a colour.
    return index >= 0 && index < 16 ? kColors[index] : 0;
}

// The pointer refers to the module's own data: the caller must not free it, nor use it after the
// module is unregistered. The same holds for the lookups below.
const Menu* FindMenu(HINSTANCE instance, const char* name)
{
    Resource* r = find_resource(instance, name, Kind::Menu);
    return r ? &std::get<Menu>(r->data) : nullptr;
}

const std::vector<Accelerator>* FindAccelerators(HINSTANCE instance, const char* name)
{
    Resource* r = find_resource(instance, name, Kind::Accelerators);
    return r ? &std::get<std::vector<Accelerator>>(r->data) : nullptr;
}

const DialogTemplate* FindDialog(HINSTANCE instance, const char* name)
{
    Resource* r = find_resource(instance, name, Kind::Dialog);
    return r ? &std::get<DialogTemplate>(r->data) : nullptr;
}

const DialogTemplate* DialogOf(HRSRC resource)
{
    auto it = resource_handles().find(resource);
    // The kind is checked because a handle can name any resource, and std::get throws if the data
    // holds another type.
    if (it == resource_handles().end() || it->second->kind != Kind::Dialog)
        return nullptr;
    return &std::get<DialogTemplate>(it->second->data);
}

const Picture* FindPicture(HINSTANCE instance, const char* kind, const char* name)
{
    Kind k;
    // Only these three kinds store a Picture, so menus, dialogs and accelerators are turned away
    // before std::get.
    if (!kind_of(kind, k) || (k != Kind::Bitmap && k != Kind::Icon && k != Kind::Cursor))
        return nullptr;
    Resource* r = find_resource(instance, name, k);
    return r ? &std::get<Picture>(r->data) : nullptr;
}

} // namespace platform::res
