// Library start and end, the About box, registration and unregistration.

#include "vtxctl/vtxctl.h"

#include "library.h"
#include "platform/dialog.h"
#include "platform/kernel.h"
#include "platform/resource.h"
#include "resources/module_files.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

namespace vtx {

// Sets the library up when it is loaded, registers its window classes under the caller's names and
// releases its drawing objects at the end. Loading runs LibMain, which registers the module and
// builds the control colours in one shared Library record. The register functions then add the
// bitmaps, message number and brushes their controls need, and the window procedures read them
// back through State(). Unloading runs _WEP, which deletes those objects.
Library& State()
{
    static Library library;
    return library;
}

bool IsRegistered(const char* class_name)
{
    WNDCLASS wc;
    // A class of the same name can belong to another module; comparing the instance keeps it from
    // counting as the library's own.
    return class_name && GetClassInfo(State().instance, class_name, &wc) && wc.hInstance == State().instance;
}

namespace {

constexpr UINT kClearWordMessage = 0x11EF;

// The icon of each open About dialog.
std::map<HWND, HICON>& dialog_icons()
{
    static std::map<HWND, HICON> icons;
    return icons;
}

// The file the library was loaded from, for the module's file name.
std::string library_path()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&State), &info) && info.dli_fname)
        return info.dli_fname;
    return {};
}

// The library entry: registers the module with its resources and builds the colours.
int LibMain()
{
    static std::vector<platform::ResourceFile> files;
    for (auto const& file : resources::vtxctl_files)
        files.push_back({file.name, file.text});
    std::string const path = library_path();
    Library& lib = State();
    lib.instance = platform::RegisterModule("vtxctl", path.c_str(), files);
    // When registration yields no handle, a module already known under this name supplies it. The
    // handle matters later: the classes, the bitmaps and the dialog all go through it.
    if (!lib.instance)
        lib.instance = GetModuleHandle("vtxctl");
    MakeControlColors(lib.colors);
    return 1;
}

__attribute__((constructor)) void library_start() { LibMain(); }
__attribute__((destructor)) void library_end() { WEP(0); }

} // namespace
} // namespace vtx

using vtx::State;

extern "C" {

int WEP(int /*exit_type*/) { return _WEP(); }

int _WEP()
{
    vtx::Library& lib = State();
    // Brush and bitmap handles are zeroed after deletion, so an explicit call followed by the one
    // at unload does not delete them twice, and a later registration can see that they must be
    // made again.
    for (HBRUSH& brush : lib.zone_brushes) {
        if (brush)
            DeleteObject(brush);
        brush = 0;
    }
    for (HBITMAP* bitmap : {&lib.horizontal_thumb, &lib.vertical_thumb}) {
        if (*bitmap)
            DeleteObject(*bitmap);
        *bitmap = 0;
    }
    DeleteControlColors(lib.colors);
    return 1;
}

void ABOUTBOX(const AboutBoxInfo* lpab)
{
    if (!lpab)
        return;
    DialogBoxParam(State().instance, "AboutBox", lpab->hwndOwner, ABOUTPROC, reinterpret_cast<LPARAM>(lpab));
}

BOOL ABOUTPROC(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG: {
        auto const* info = reinterpret_cast<const AboutBoxInfo*>(lParam);
        // At most 93 characters are copied into a zero-filled buffer, so the name ends in a zero
        // even when the record fills all 94 bytes. The caption then needs at most 6 + 93 + 1 = 100
        // of its 102 bytes.
        char name[sizeof info->name] = {};
        if (info)
            std::memcpy(name, info->name, strnlen(info->name, sizeof name - 1));
        char caption[sizeof name + 8];
        std::snprintf(caption, sizeof caption, "About %s", name);
        SetWindowText(dialog, caption);
        SetWindowText(GetDlgItem(dialog, 103), name);
        // Kept per dialog because WM_PAINT brings no pointer to the caller's record.
        vtx::dialog_icons()[dialog] = info ? info->hIcon : HICON{0};
        return TRUE;
    }
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC const dc = BeginPaint(dialog, &ps);
        auto const it = vtx::dialog_icons().find(dialog);
        if (it != vtx::dialog_icons().end() && it->second)
            DrawIcon(dc, 33, 31, it->second);
        EndPaint(dialog, &ps);
        return FALSE;
    }
    case WM_COMMAND:
        if (wParam == 1 || wParam == 2) {
            EndDialog(dialog, 1);
            return TRUE;
        }
        return FALSE;
    case WM_DESTROY:
        vtx::dialog_icons().erase(dialog);
        return FALSE;
    case vtx::kClearWordMessage:
        // Clears the 16-bit word the message points to (nothing for a null pointer).
        if (auto* word = reinterpret_cast<WORD*>(lParam))
            *word = 0;
        return FALSE;
    default:
        return FALSE;
    }
}

int REGSNDCNTRLCLASS(const char* lpszClassName)
{
    vtx::Library& lib = State();
    if (vtx::IsRegistered(lpszClassName))
        return 1;
    WNDCLASS wc;
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = SLIDERPROC;
    // Room for one word: the handle of the slider's record, which SLIDERPROC stores at offset 0.
    wc.cbWndExtra = 2;
    wc.hInstance = lib.instance;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.lpszClassName = lpszClassName;
    RegisterClass(&wc); // reported as success either way
    lib.slider_message = RegisterWindowMessage(kSliderMessageName);
    // A slider takes its size from its thumb during creation, so the bitmaps are loaded here,
    // before the caller goes on to create one.
    if (!lib.horizontal_thumb)
        lib.horizontal_thumb = LoadBitmap(lib.instance, MAKEINTRESOURCE(kHorizontalThumbId));
    if (!lib.vertical_thumb)
        lib.vertical_thumb = LoadBitmap(lib.instance, MAKEINTRESOURCE(kVerticalThumbId));
    return 1;
}

int REGPEAKMETERCLASS(const char* lpszClassName)
{
    vtx::Library& lib = State();
    if (vtx::IsRegistered(lpszClassName))
        return 1;
    WNDCLASS wc;
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = PEAKMETERPROC;
    wc.cbWndExtra = 2;
    wc.hInstance = lib.instance;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.lpszClassName = lpszClassName;
    RegisterClass(&wc); // reported as success either way
    // Fills in just the brushes that are still zero: colours built at load time are kept, and no
    // existing handle is overwritten and lost.
    auto make = [](HBRUSH& brush, COLORREF color) {
        if (!brush)
            brush = CreateSolidBrush(color);
    };
    make(lib.colors.faceBrush, GetSysColor(COLOR_BTNFACE));
    make(lib.colors.shadowBrush, GetSysColor(COLOR_BTNSHADOW));
    make(lib.colors.highlightBrush, GetSysColor(COLOR_BTNHIGHLIGHT));
    make(lib.colors.frameBrush, GetSysColor(COLOR_WINDOWFRAME));
    make(lib.zone_brushes[0], RGB(0, 255, 0));
    make(lib.zone_brushes[1], RGB(255, 255, 0));
    make(lib.zone_brushes[2], RGB(255, 0, 0));
    return 1;
}

int REGTOGGLEBUTTONCLASS(const char* lpszClassName)
{
    vtx::Library& lib = State();
    if (vtx::IsRegistered(lpszClassName))
        return 1;
    WNDCLASS wc;
    wc.style = CS_GLOBALCLASS;
    wc.lpfnWndProc = FNBUTTON;
    wc.cbWndExtra = kFunctionButtonBytes;
    wc.hInstance = lib.instance;
    wc.hCursor = LoadCursor(0, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(COLOR_WINDOW + 1);
    wc.lpszClassName = lpszClassName;
    if (!RegisterClass(&wc))
        return 0;
    // Reached after a successful registration, so a failed one leaves no new brush behind.
    if (!lib.colors.halftoneBrush)
        lib.colors.halftoneBrush = MakeHalftoneBrush();
    return 1;
}

int UNREGISTERVTXCTL(const char* lpszClassName)
{
    return lpszClassName && UnregisterClass(lpszClassName, State().instance) ? 1 : 0;
}

} // extern "C"
