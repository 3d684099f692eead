// A second platform program for the clipboard tests. It takes one command a line on its
// standard input and answers each with one line on its standard output:
//
//   register NAME            registers a clipboard format; answers its number
//   copy ITEM...             empties the clipboard and puts the items on; answers "ok":
//                              text=WORD      CF_TEXT now
//                              wave=PATH      CF_WAVE now, the file's bytes
//                              later=NAME     the registered format NAME, rendered on request
//                                             as the text "rendered NAME"
//                              laterwave=PATH CF_WAVE rendered on request from the file
//                              picture        CF_METAFILEPICT, rendered on request: a
//                                             red 40 x 20 rectangle on white (extents
//                                             1058 x 529, 40 x 20 pixels at 96 dpi)
//   read FORMAT [PATH]       FORMAT is "text", "wave" or a registered name; answers
//                            "data TEXT" (for "wave": writes PATH, answers "size N"), or "none"
//   formats                  the formats on the clipboard, by name ("#N" for standard ones)
//   state                    "owner O renders R destroyed D": owner 1 when this program's
//                            window owns the clipboard, the WM_RENDERFORMAT and
//                            WM_DESTROYCLIPBOARD messages it had
//   quit                     ends the program (as does the end of the input); its window
//                            renders every offered format before it goes, so what it holds
//                            is handed to the session's clipboard keeper when there is one
//
// "clipboard_peer" runs headless; "clipboard_peer desktop" runs on the desktop host.
#include "platform/clipboard.h"
#include "platform/gdi.h"
#include "platform/host.h"
#include "platform/kernel.h"
#include "platform/memory.h"
#include "platform/user.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

HWND g_window = 0;
int g_renders = 0;
int g_destroyed = 0;
std::map<UINT, std::string> g_later_waves; // offered CF_WAVE: the file it renders from
std::vector<UINT> g_offered;                // the formats offered by the last copy
std::string g_input;

void answer(std::string const& line)
{
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
}

std::string file_bytes(std::string const& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

HGLOBAL block_of(std::string const& bytes, bool terminated)
{
    std::size_t const size = bytes.size() + (terminated ? 1 : 0);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, static_cast<DWORD>(size));
    if (!block)
        return 0;
    auto* p = static_cast<char*>(GlobalLock(block));
    std::memcpy(p, bytes.data(), bytes.size());
    if (terminated)
        p[bytes.size()] = '\0';
    GlobalUnlock(block);
    return block;
}

std::string block_text(HANDLE block)
{
    auto const* p = static_cast<char const*>(GlobalLock(block));
    std::string text = p ? std::string(p, strnlen(p, GlobalSize(block))) : std::string();
    GlobalUnlock(block);
    return text;
}

UINT format_of(std::string const& name)
{
    if (name == "text")
        return CF_TEXT;
    if (name == "wave")
        return CF_WAVE;
    return RegisterClipboardFormat(name.c_str());
}

std::string name_of(UINT format)
{
    char name[256];
    int const n = GetClipboardFormatName(format, name, sizeof name);
    return n > 0 ? std::string(name, static_cast<std::size_t>(n)) : "#" + std::to_string(format);
}

HGLOBAL picture_block()
{
    HDC const dc = CreateMetaFile(nullptr);
    SetWindowOrg(dc, 0, 0);
    SetWindowExt(dc, 40, 20);
    HBRUSH const red = CreateSolidBrush(RGB(255, 0, 0));
    HGDIOBJ const old = SelectObject(dc, red);
    SelectObject(dc, GetStockObject(NULL_PEN));
    Rectangle(dc, 0, 0, 41, 21);
    SelectObject(dc, old);
    HMETAFILE const metafile = CloseMetaFile(dc);
    DeleteObject(red);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_SHARE, sizeof(METAFILEPICT));
    auto* picture = static_cast<METAFILEPICT*>(GlobalLock(block));
    picture->mm = MM_ANISOTROPIC;
    picture->xExt = 1058;
    picture->yExt = 529;
    picture->hMF = metafile;
    GlobalUnlock(block);
    return block;
}

void render(UINT format)
{
    if (format == CF_METAFILEPICT)
        SetClipboardData(format, picture_block());
    else if (auto it = g_later_waves.find(format); it != g_later_waves.end())
        SetClipboardData(format, block_of(file_bytes(it->second), false));
    else
        SetClipboardData(format, block_of("rendered " + name_of(format), true));
}

LRESULT PEERPROC(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_RENDERFORMAT:
        ++g_renders;
        render(static_cast<UINT>(wParam));
        return 0;
    case WM_RENDERALLFORMATS:
        for (UINT format : g_offered)
            render(format);
        return 0;
    case WM_DESTROYCLIPBOARD:
        ++g_destroyed;
        return 0;
    default:
        return DefWindowProc(window, message, wParam, lParam);
    }
}

void offer(UINT format)
{
    SetClipboardData(format, 0);
    g_offered.push_back(format);
}

std::string copy(std::istringstream& words)
{
    if (!OpenClipboard(g_window))
        return "busy";
    EmptyClipboard();
    g_later_waves.clear();
    g_offered.clear();
    std::string item;
    while (words >> item) {
        auto const eq = item.find('=');
        std::string const kind = item.substr(0, eq);
        std::string const value = eq == std::string::npos ? "" : item.substr(eq + 1);
        if (kind == "text")
            SetClipboardData(CF_TEXT, block_of(value, true));
        else if (kind == "wave")
            SetClipboardData(CF_WAVE, block_of(file_bytes(value), false));
        else if (kind == "later")
            offer(RegisterClipboardFormat(value.c_str()));
        else if (kind == "picture")
            offer(CF_METAFILEPICT);
        else if (kind == "laterwave") {
            g_later_waves[CF_WAVE] = value;
            offer(CF_WAVE);
        }
    }
    CloseClipboard();
    return "ok";
}

std::string read(std::istringstream& words)
{
    std::string name, path;
    words >> name >> path;
    if (!OpenClipboard(g_window))
        return "busy";
    HANDLE const data = GetClipboardData(format_of(name));
    std::string out = "none";
    if (data && name == "wave") {
        auto const* p = static_cast<char const*>(GlobalLock(data));
        std::ofstream(path, std::ios::binary).write(p, GlobalSize(data));
        GlobalUnlock(data);
        out = "size " + std::to_string(GlobalSize(data));
    } else if (data) {
        out = "data " + block_text(data);
    }
    CloseClipboard();
    return out;
}

void command(std::string const& line)
{
    std::istringstream words(line);
    std::string verb;
    words >> verb;
    if (verb == "register") {
        std::string name;
        words >> name;
        answer(std::to_string(RegisterClipboardFormat(name.c_str())));
    } else if (verb == "copy") {
        answer(copy(words));
    } else if (verb == "read") {
        answer(read(words));
    } else if (verb == "formats") {
        std::string out = "formats";
        if (OpenClipboard(g_window)) {
            for (UINT f = EnumClipboardFormats(0); f; f = EnumClipboardFormats(f))
                out += " " + name_of(f);
            CloseClipboard();
        }
        answer(out);
    } else if (verb == "state") {
        answer("owner " + std::to_string(GetClipboardOwner() == g_window ? 1 : 0) + " renders " +
               std::to_string(g_renders) + " destroyed " + std::to_string(g_destroyed));
    } else if (verb == "quit") {
        PostQuitMessage(0);
    } else {
        answer("unknown " + verb);
    }
}

void take_input()
{
    char buffer[4096];
    for (;;) {
        ssize_t const n = ::read(0, buffer, sizeof buffer);
        if (n > 0) {
            g_input.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n == 0) {
            PostQuitMessage(0);
        }
        break;
    }
    for (auto end = g_input.find('\n'); end != std::string::npos; end = g_input.find('\n')) {
        std::string const line = g_input.substr(0, end);
        g_input.erase(0, end + 1);
        command(line);
    }
}

} // namespace

int main(int argc, char** argv)
{
    bool const desktop = argc > 1 && std::strcmp(argv[1], "desktop") == 0;
    std::unique_ptr<platform::host::Host> host;
    if (desktop) {
        std::string error;
        host = platform::host::StartDesktop(&error);
        if (!host) {
            std::fprintf(stderr, "clipboard_peer: %s\n", error.c_str());
            return 2;
        }
    } else {
        host = std::make_unique<platform::host::HeadlessHost>();
    }
    HINSTANCE const instance = platform::RegisterModule("CLIPPEER", argv[0], {});
    WNDCLASS wc;
    wc.lpfnWndProc = PEERPROC;
    wc.hInstance = instance;
    wc.lpszClassName = "ClipboardPeer";
    RegisterClass(&wc);
    g_window = CreateWindow("ClipboardPeer", "Clipboard Peer", WS_OVERLAPPED, 0, 0, 100, 100, 0, 0, instance, nullptr);
    if (!g_window)
        return 3;
    fcntl(0, F_SETFL, fcntl(0, F_GETFL) | O_NONBLOCK);
    int const watch = platform::host::WatchDescriptor(0, take_input);
    answer("ready");
    MSG msg;
    while (GetMessage(&msg, 0, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    platform::host::UnwatchDescriptor(watch);
    DestroyWindow(g_window);
    // What the clipboard still holds goes with the program.
    platform::test::ResetClipboard();
    return 0;
}
