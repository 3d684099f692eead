// Classes, window creation and destruction, metrics and the main window's layout.
#include "wm_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

using namespace wmtest;

namespace {

TEST_F(WmTest, CreationSendsNcCreateCreateSizeMoveAndNoSetText)
{
    CREATESTRUCT seen{};
    std::string text_at_create;
    // The handler runs in the middle of CreateWindow, so the structure and the text are copied out
    // here; the data behind l is only good for the length of the call.
    g_handlers[WM_CREATE] = [&](HWND w, WPARAM, LPARAM l) -> LRESULT {
        seen = *reinterpret_cast<CREATESTRUCT*>(l);
        char buffer[32];
        GetWindowText(w, buffer, sizeof buffer);
        text_at_create = buffer;
        return 1; // anything but -1 goes on
    };
    HWND w = CreateWindow("logger", "Title", WS_OVERLAPPED | WS_CAPTION, 5, 6, 300, 200, 0, 0, instance, nullptr);
    ASSERT_NE(w, 0);
    // WM_SETTEXT is in the filter so that its absence can show: a title sent as a message would
    // add a fifth entry to the four expected.
    EXPECT_EQ(messages(w, {WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SETTEXT}),
              (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}));
    EXPECT_EQ(seen.cx, 300);
    EXPECT_EQ(seen.cy, 200);
    EXPECT_EQ(seen.hInstance, instance);
    EXPECT_EQ(text_at_create, "Title"); // stored by the default WM_NCCREATE
    EXPECT_FALSE(IsWindowVisible(w));
}

TEST_F(WmTest, FailedCreationMessagesGiveNoWindow)
{
    g_handlers[WM_NCCREATE] = [](HWND, WPARAM, LPARAM) -> LRESULT { return 0; };
    EXPECT_EQ(top(), 0);
    // Without clearing, the refusal of WM_NCCREATE would stay in force and creation would end
    // before it reached the WM_CREATE handler set next.
    g_handlers.clear();
    g_handlers[WM_CREATE] = [](HWND, WPARAM, LPARAM) -> LRESULT { return -1; };
    EXPECT_EQ(top(), 0);
    // Neither creation returned a handle to filter by, so 0 is passed. One WM_DESTROY is expected
    // after the two failures.
    EXPECT_EQ(messages(0, {WM_DESTROY}).size(), 1u);
    EXPECT_EQ(CreateWindow("NoSuchClass", "", 0, 0, 0, 10, 10, 0, 0, instance, nullptr), 0);
    // The class exists here; what is refused is a WS_CHILD window with no parent.
    EXPECT_EQ(CreateWindow("Logger", "", WS_CHILD, 0, 0, 10, 10, 0, 0, instance, nullptr), 0);
}

TEST_F(WmTest, DestroySendsDestroyParentFirstAndNcDestroyChildrenFirst)
{
    // Three levels, parent, a and b, are the least that tell a walk down the whole tree from one
    // that handles direct children alone. The timer sits on the innermost window, which is never
    // destroyed by name.
    HWND parent = top();
    HWND a = child(parent, 1, 0, 0, 10, 10);
    HWND b = child(a, 2, 0, 0, 5, 5);
    SetTimer(b, 7, 55, nullptr);
    g_log.clear();
    EXPECT_TRUE(DestroyWindow(parent));
    std::vector<std::pair<HWND, UINT>> order;
    for (auto const& m : g_log)
        if (m.message == WM_DESTROY || m.message == WM_NCDESTROY)
            order.emplace_back(m.window, m.message);
    // WM_DESTROY travels down while the children still exist, and WM_NCDESTROY comes back up, so a
    // window has lost its children by the time it gets its last message.
    EXPECT_EQ(order, (std::vector<std::pair<HWND, UINT>>{{parent, WM_DESTROY},
                                                         {a, WM_DESTROY},
                                                         {b, WM_DESTROY},
                                                         {b, WM_NCDESTROY},
                                                         {a, WM_NCDESTROY},
                                                         {parent, WM_NCDESTROY}}));
    EXPECT_FALSE(IsWindow(parent) || IsWindow(a) || IsWindow(b));
    EXPECT_FALSE(KillTimer(b, 7)); // the timer went with its window
}

TEST_F(WmTest, ClassesArePerInstanceGlobalOrSystemAndCompareWithoutCase)
{
    // Modules outlive a single test, so the name is looked up first and registered only if it is
    // not there yet.
    HINSTANCE other = GetModuleHandle("wm-other");
    if (!other)
        other = platform::RegisterModule("wm-other", "", {});
    WNDCLASS wc;
    wc.lpfnWndProc = CALLBACK_LOGGER;
    wc.hInstance = instance;
    wc.lpszClassName = "LOGGER";
    EXPECT_EQ(RegisterClass(&wc), 0) << "same name, same instance";
    wc.hInstance = other;
    EXPECT_NE(RegisterClass(&wc), 0) << "same name, another instance";
    EXPECT_EQ(CreateWindow("SButtonLike", "", 0, 0, 0, 1, 1, 0, 0, other, nullptr), 0);

    // hInstance is still `other` from above, so the global class belongs to that module while the
    // lookups and the window below use `instance`.
    wc.lpszClassName = "Shared";
    wc.style = CS_GLOBALCLASS;
    wc.cbWndExtra = 12;
    EXPECT_NE(RegisterClass(&wc), 0);
    WNDCLASS info;
    EXPECT_TRUE(GetClassInfo(instance, "shared", &info)) << "a global class is seen by every instance";
    EXPECT_EQ(info.cbWndExtra, 12);
    HWND w = CreateWindow("SHARED", "", 0, 0, 0, 10, 10, 0, 0, instance, nullptr);
    ASSERT_NE(w, 0);
    // The setter returns the previous value, so 0 also shows that the extra bytes start out
    // cleared.
    EXPECT_EQ(SetWindowWord(w, 6, 0x1234), 0);
    // With 12 extra bytes, offset 8 is the last place for a long: it fills bytes 8 to 11 and
    // leaves the word in bytes 6 and 7 alone. A word at 11 would need byte 12, which does not
    // exist, and reads as 0.
    SetWindowLong(w, 8, 0x0BADF00D);
    EXPECT_EQ(GetWindowWord(w, 6), 0x1234);
    EXPECT_EQ(GetWindowLong(w, 8), 0x0BADF00D);
    EXPECT_EQ(GetWindowWord(w, 11), 0) << "beyond the extra bytes";
    EXPECT_EQ(GetWindowWord(w, GWW_HINSTANCE), instance);
    // The refusal must be tried while w exists. The same call succeeds once w is destroyed, and
    // the class is then gone for the other instances too.
    EXPECT_FALSE(UnregisterClass("Shared", other)) << "windows of it exist";
    DestroyWindow(w);
    EXPECT_TRUE(UnregisterClass("shared", other));
    EXPECT_FALSE(GetClassInfo(instance, "Shared", &info));

    wc.cbWndExtra = kMaxExtraBytes + 1;
    wc.lpszClassName = "TooBig";
    EXPECT_EQ(RegisterClass(&wc), 0);
}

TEST_F(WmTest, NonClientMetricsGiveTheMainWindowItsClientArea)
{
    // The client area is what the frame leaves: 450 - 2 * 1 = 448 wide, and 300 - 2 * 1 - 20 - 18
    // = 260 high with the border, caption and menu bar taken off.
    HWND w = CreateWindow("Logger", "Velmora", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 40, 30, 450,
                          300, 0, static_cast<HMENU>(0x77), instance, nullptr);
    ASSERT_NE(w, 0);
    EXPECT_EQ(GetSystemMetrics(SM_CXBORDER), 1);
    EXPECT_EQ(GetSystemMetrics(SM_CYCAPTION), 20);
    EXPECT_EQ(GetSystemMetrics(SM_CYMENU), 18);
    RECT client;
    GetClientRect(w, &client);
    EXPECT_EQ(client, (RECT{0, 0, 448, 260}));
    POINT origin{0, 0};
    ClientToScreen(w, &origin);
    EXPECT_EQ(origin, (POINT{41, 30 + 1 + 20 + 18}));
    // Entries 0 and 1 are WM_NCCREATE and WM_CREATE, so the size is the third message. Its lParam
    // has the client width in the low word and the height in the high word.
    EXPECT_EQ(g_log[2].message, WM_SIZE);
    EXPECT_EQ(g_log[2].lParam, MAKELONG(448, 260));
}

// The main window of the program, laid out as its WM_CREATE does, driven and
// photographed on the headless host.
TEST_F(WmTest, MainWindowLayoutTakesInputAndSnapshots)
{
    struct Child {
        char const* cls;
        int id;
        int x, y, w, h;
    };
    g_handlers[WM_CREATE] = [this](HWND main, WPARAM, LPARAM l) -> LRESULT {
        auto const* cs = reinterpret_cast<CREATESTRUCT*>(l);
        // Each child made in the loop below sends WM_CREATE to this same handler. Without this
        // return it would create nine children of its own, and so on without end.
        if (cs->hwndParent)
            return 0; // the children share the logging procedure
        int const b = GetSystemMetrics(SM_CXBORDER);
        // W and H are the client size worked out from the outer size: 448 and 260 for the 450 by
        // 300 window created below.
        int const W = cs->cx - 2 * b;
        int const H = cs->cy - 2 * b - GetSystemMetrics(SM_CYCAPTION) - GetSystemMetrics(SM_CYMENU);
        // Positions are in client coordinates. For H = 260 the wavebox is 260 - 177 = 83 high, the
        // WaveTimeMap starts at 186 and the buttons at 227. Three rows share id 0, so the checks
        // below look children up by other ids.
        Child const layout[] = {
            {"StatusBar", 0, 0, 39, W - 48, 20},    {"StatusBar", 0, 0, 59, W - 48, 20},
            {"dibctl", 207, W - 48, 28, 48, 63},    {"wavebox", 208, 6, 97, W - 29, H - 177},
            {"WaveTimeMap", 205, 6, H - 74, W - 29, 17}, {"sbutton", 0, 4, H - 33, 48, 25},
            {"sbutton", 1, 56, H - 33, 48, 25},     {"sbutton", 2, 108, H - 33, 48, 25},
            {"SScrollBar", 3, 164, H - 30, W - 172, 20},
        };
        for (Child const& c : layout)
            CreateWindow(c.cls, "", WS_CHILD | WS_VISIBLE, c.x, c.y, c.w, c.h, main, static_cast<HMENU>(c.id),
                         instance, nullptr);
        return 0;
    };
    // These classes must exist before the main window is created, because its WM_CREATE handler
    // makes the children at once.
    for (char const* name : {"StatusBar", "dibctl", "wavebox", "WaveTimeMap", "SButton", "SScrollBar"}) {
        WNDCLASS wc;
        wc.style = std::string(name) == "wavebox" ? CS_DBLCLKS : CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = CALLBACK_LOGGER;
        wc.hInstance = instance;
        wc.hbrBackground = std::string(name) == "wavebox" ? static_cast<HBRUSH>(COLOR_WINDOW + 1)
                                                          : GetStockObject(LTGRAY_BRUSH);
        wc.cbWndExtra = 2;
        wc.lpszClassName = name;
        ASSERT_NE(RegisterClass(&wc), 0) << name;
    }
    HWND main = CreateWindow("Logger", "Velmora", WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, 20, 20,
                             450, 300, 0, static_cast<HMENU>(0x77), instance, nullptr);
    ASSERT_NE(main, 0);
    // Gives a child's rectangle in its parent's client coordinates: the top left corner is
    // converted from the screen, then the unchanged width and height are added to it.
    auto place = [](HWND w) {
        RECT r;
        GetWindowRect(w, &r);
        POINT p{r.left, r.top};
        ScreenToClient(GetParent(w), &p);
        return RECT{p.x, p.y, p.x + r.right - r.left, p.y + r.bottom - r.top};
    };
    HWND view = GetDlgItem(main, 208);
    EXPECT_EQ(place(view), (RECT{6, 97, 6 + 419, 97 + 83}));
    EXPECT_EQ(place(GetDlgItem(main, 205)).top, 186);
    EXPECT_EQ(place(GetDlgItem(main, 3)), (RECT{164, 230, 164 + 276, 250}));
    EXPECT_EQ(place(GetDlgItem(main, 1)).top, 227);

    // The window has to be shown, painted and activated before the click, and the snapshot and the
    // pixel check further down need the painted screen.
    ShowWindow(main, SW_SHOWNORMAL);
    UpdateWindow(main);
    EXPECT_TRUE(host.pump());
    EXPECT_EQ(GetActiveWindow(), main);
    g_log.clear();
    host.click(platform::host::HeadlessHost::at(view, 10, 10));
    EXPECT_TRUE(host.pump());
    EXPECT_EQ(messages(view, {WM_LBUTTONDOWN, WM_LBUTTONUP}), (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP}));

    auto const png = std::filesystem::temp_directory_path() / "velmora-wm-main.png";
    ASSERT_TRUE(host.snapshot_window(main, png.c_str()));
    EXPECT_GT(std::filesystem::file_size(png), 100u);
    if (!std::getenv("VELMORA_KEEP_SNAPSHOTS"))
        std::filesystem::remove(png);
    // The light grey class background was painted into the ruler.
    HDC screen = GetDC(0);
    POINT ruler{3, 3};
    ClientToScreen(GetDlgItem(main, 205), &ruler);
    EXPECT_EQ(GetPixel(screen, ruler.x, ruler.y), RGB(192, 192, 192));
    ReleaseDC(0, screen);
}

TEST_F(WmTest, ShowHideMoveEnableAndTopmost)
{
    // A covers 10 to 110 and B 50 to 150 on both axes, so the point (60, 60) lies in both and
    // tells which window is on top.
    HWND a = top("A", 10, 10, 100, 100);
    HWND b = top("B", 50, 50, 100, 100);
    ShowWindow(a, SW_SHOW);
    ShowWindow(b, SW_SHOW);
    EXPECT_EQ(GetTopWindow(0), b);
    EXPECT_EQ(WindowFromPoint({60, 60}), b);
    // SWP_NOMOVE and SWP_NOSIZE make the four zeros count for nothing; only the place in the
    // stacking order changes.
    SetWindowPos(a, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(WindowFromPoint({60, 60}), a);
    BringWindowToTop(b);
    EXPECT_EQ(WindowFromPoint({60, 60}), a) << "a topmost window stays above";
    SetWindowPos(a, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    BringWindowToTop(b);
    EXPECT_EQ(WindowFromPoint({60, 60}), b);

    g_log.clear();
    // The move takes B away from (60, 60), which leaves A there. WM_MOVE comes before WM_SIZE
    // here, the reverse of their order at creation.
    MoveWindow(b, 300, 200, 120, 90, TRUE);
    EXPECT_EQ(messages(b, {WM_MOVE, WM_SIZE}), (std::vector<UINT>{WM_MOVE, WM_SIZE}));
    EXPECT_EQ(WindowFromPoint({60, 60}), a);

    HWND c = child(a, 9, 10, 10, 30, 30);
    POINT inside{0, 0};
    ClientToScreen(c, &inside);
    inside.x += 5;
    inside.y += 5;
    EXPECT_EQ(WindowFromPoint(inside), c);
    g_log.clear();
    // The result tells whether the window was disabled before the call, so the first call returns
    // FALSE although it succeeds.
    EXPECT_FALSE(EnableWindow(c, FALSE));
    EXPECT_TRUE(EnableWindow(c, FALSE)) << "already disabled: no second message";
    EXPECT_EQ(messages(c, {WM_ENABLE}).size(), 1u);
    EXPECT_EQ(WindowFromPoint(inside), a) << "disabled children are passed over";
    // Hiding the parent is enough: a child counts as visible only while its ancestors are visible
    // too.
    ShowWindow(a, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(c));
    EXPECT_EQ(GetActiveWindow(), b);
}

} // namespace
