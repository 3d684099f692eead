// Mouse packing, capture, double clicks, focus, activation, caret and cursors.
#include "wm_support.h"

using namespace wmtest;
using platform::host::HeadlessHost;

namespace {

TEST_F(WmTest, FocusAndActivationMessagesComeInOrder)
{
    HWND a = top("A", 0, 0, 100, 100);
    HWND b = top("B", 200, 0, 100, 100);
    HWND ca = child(a, 1, 0, 0, 20, 20);
    ShowWindow(a, SW_SHOW);
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetFocus(), a) << "the default WM_ACTIVATE focuses the window";
    g_log.clear();
    // SetFocus returns the window that had the focus before, here the parent.
    EXPECT_EQ(SetFocus(ca), a);
    EXPECT_EQ(messages(0, {WM_KILLFOCUS, WM_SETFOCUS}), (std::vector<UINT>{WM_KILLFOCUS, WM_SETFOCUS}));
    EXPECT_EQ(g_log[0].window, a);
    // The wParam of WM_SETFOCUS names the window that lost the focus.
    EXPECT_EQ(g_log[1].wParam, a);

    g_log.clear();
    ShowWindow(b, SW_SHOW);
    std::vector<std::pair<HWND, UINT>> seen;
    // Other messages are logged too while b is shown, so only the three kinds whose order matters
    // are kept.
    for (auto const& m : g_log)
        if (m.message == WM_ACTIVATE || m.message == WM_SETFOCUS || m.message == WM_KILLFOCUS)
            seen.emplace_back(m.window, m.message);
    // The old window is deactivated before the new one is activated. The focus moves last, from
    // the child of a to b, because it is the default handling of WM_ACTIVATE in b that moves it.
    EXPECT_EQ(seen, (std::vector<std::pair<HWND, UINT>>{
                        {a, WM_ACTIVATE}, {b, WM_ACTIVATE}, {ca, WM_KILLFOCUS}, {b, WM_SETFOCUS}}));
    EXPECT_EQ(g_log[0].wParam == WA_INACTIVE || messages(a, {WM_ACTIVATE}).size() == 1, true);

    // A window that sets the focus itself and skips the default keeps its choice.
    g_handlers[WM_ACTIVATE] = [&](HWND h, WPARAM state, LPARAM) -> LRESULT {
        // A handler's result replaces DefWindowProc, so after this return nothing moves the focus
        // from the child back to a.
        if (h == a && state != WA_INACTIVE) {
            SetFocus(ca);
            return 0;
        }
        // Other activation changes skip the default as well, so they do not move the focus either.
        return 1;
    };
    // The child covers only 20 by 20 pixels at the corner, so this point hits a itself.
    host.click(HeadlessHost::at(a, 50, 50));
    EXPECT_TRUE(host.pump());
    EXPECT_EQ(GetActiveWindow(), a);
    EXPECT_EQ(GetFocus(), ca);
    bool clicked = false;
    // The log still holds the earlier activations, so the wParam is what tells the one caused by
    // the click apart.
    for (auto const& m : g_log)
        if (m.window == a && m.message == WM_ACTIVATE && m.wParam == WA_CLICKACTIVE)
            clicked = true;
    EXPECT_TRUE(clicked);
}

TEST_F(WmTest, CapturedMouseGetsSignedClientCoordinates)
{
    HWND w = top("W", 100, 100, 200, 150);
    HWND c = child(w, 1, 10, 10, 50, 50);
    ShowWindow(w, SW_SHOW);
    EXPECT_TRUE(host.pump());
    // Both moves below end outside the 50 by 50 child, and only the capture sends them there.
    SetCapture(c);
    g_log.clear();
    POINT origin = HeadlessHost::at(c, 0, 0);
    host.move({origin.x - 30, origin.y - 5});
    // Counted from the child's origin again, not from the previous position, so the expected x is
    // 400 and not 370.
    host.move({origin.x + 400, origin.y + 2});
    EXPECT_TRUE(host.pump());
    auto moves = messages(c, {WM_MOUSEMOVE});
    // Fatal on a mismatch because the entries are indexed below.
    ASSERT_EQ(moves.size(), 2u);
    std::vector<Logged> logged;
    for (auto const& m : g_log)
        if (m.message == WM_MOUSEMOVE)
            logged.push_back(m);
    // Each coordinate is packed into 16 bits, so -30 travels as 65506 and must be cast to a signed
    // type to come back as -30.
    EXPECT_EQ(static_cast<std::int16_t>(LOWORD(logged[0].lParam)), -30);
    EXPECT_EQ(static_cast<std::int16_t>(HIWORD(logged[0].lParam)), -5);
    EXPECT_EQ(static_cast<std::int16_t>(LOWORD(logged[1].lParam)), 400);
    ReleaseCapture();
    g_log.clear();
    // With the capture gone the window under the pointer gets the move. The child spans 10 to 60
    // in both directions, so this point belongs to the parent.
    host.move(HeadlessHost::at(w, 150, 100));
    EXPECT_TRUE(host.pump());
    EXPECT_EQ(messages(w, {WM_MOUSEMOVE}).size(), 1u);
    EXPECT_TRUE(messages(c, {WM_MOUSEMOVE}).empty());
}

// Logger is registered with CS_DBLCLKS and PlainLogger without it, so the same two clicks give
// different messages in the two children.
TEST_F(WmTest, DoubleClicksOnlyForClassesThatAskAndOnlyWhenQuick)
{
    HWND w = top("W", 0, 0, 300, 200);
    HWND dbl = child(w, 1, 0, 0, 100, 100, "Logger");
    HWND plain = child(w, 2, 150, 0, 100, 100, "PlainLogger");
    ShowWindow(w, SW_SHOW);
    EXPECT_TRUE(host.pump());
    std::vector<UINT> const buttons{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK};
    struct Case {
        HWND window;
        DWORD pause_ms;
        std::vector<UINT> expected;
    };
    // The pauses sit on either side of a 500 ms limit: at 499 the second press becomes a double
    // click, at 501 it is a plain press. The plain class gets two plain presses even with no
    // pause.
    Case const cases[] = {
        {dbl, 0, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
        {dbl, 499, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}},
        {dbl, 501, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
        {plain, 0, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}},
    };
    for (Case const& c : cases) {
        // Keeps the last click of one case from pairing with the first click of the next.
        host.advance(2000);
        g_log.clear();
        POINT const p = HeadlessHost::at(c.window, 20, 20);
        host.click(p);
        host.advance(c.pause_ms);
        host.click(p);
        EXPECT_TRUE(host.pump());
        EXPECT_EQ(messages(c.window, buttons), c.expected) << "pause " << c.pause_ms;
    }
}

TEST_F(WmTest, KeyboardGoesToTheFocusWithRepeatsAndKeyState)
{
    HWND w = top();
    ShowWindow(w, SW_SHOW);
    EXPECT_TRUE(host.pump());
    g_log.clear();
    std::int16_t shift_during = 0;
    // The shift state is read while the key message is being handled, because shift has been
    // released again by the time pump returns.
    g_handlers[WM_KEYDOWN] = [&](HWND, WPARAM key, LPARAM) -> LRESULT {
        if (key == VK_TAB)
            shift_during = GetKeyState(VK_SHIFT);
        return 0;
    };
    host.key_down(VK_SHIFT);
    host.key(VK_TAB);
    host.key_up(VK_SHIFT);
    host.key(VK_SPACE, 2);
    EXPECT_TRUE(host.pump());
    // GetKeyState sets the top bit of its 16-bit result while the key is down, which makes the
    // value negative.
    EXPECT_LT(shift_during, 0);
    EXPECT_GE(GetKeyState(VK_SHIFT), 0);
    std::vector<LPARAM> space;
    for (auto const& m : g_log)
        if ((m.message == WM_KEYDOWN || m.message == WM_KEYUP) && m.wParam == VK_SPACE)
            space.push_back(m.lParam);
    ASSERT_EQ(space.size(), 4u);
    // In the high word, 0x4000 says the key was already down before this message, and 0x8000 marks
    // a release.
    EXPECT_EQ(HIWORD(space[0]) & 0x4000, 0) << "first press";
    EXPECT_NE(HIWORD(space[1]) & 0x4000, 0) << "auto-repeat";
    EXPECT_NE(HIWORD(space[3]) & 0x8000, 0) << "release";
}

TEST_F(WmTest, CaretBlinksAndIsHiddenWhilePainting)
{
    HWND w = top("W", 0, 0, 200, 150);
    ShowWindow(w, SW_SHOW);
    EXPECT_TRUE(host.pump());
    ASSERT_TRUE(CreateCaret(w, 0, 1, 20));
    SetCaretPos(10, 0);
    ShowCaret(w);
    // Inside the caret, which is one pixel wide at x 10 and 20 high from y 0.
    POINT p = HeadlessHost::at(w, 10, 5);
    HDC screen = GetDC(0);
    COLORREF const background = GetSysColor(COLOR_WINDOW);
    // The caret inverts what lies under it, so all 24 colour bits flip: white 0xFFFFFF would read
    // as 0.
    COLORREF const inverted = background ^ 0xFFFFFF;
    EXPECT_EQ(GetPixel(screen, p.x, p.y), inverted);
    COLORREF during_paint = 0;
    g_handlers[WM_PAINT] = [&](HWND h, WPARAM, LPARAM) -> LRESULT {
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        // Read between BeginPaint and EndPaint, while the caret has to be off the screen so that
        // painting does not mix with its inverted pixels.
        during_paint = GetPixel(screen, p.x, p.y);
        EndPaint(h, &ps);
        return 0;
    };
    InvalidateRect(w, nullptr, TRUE);
    // Delivers WM_PAINT before returning, so during_paint is set when the next line reads it.
    UpdateWindow(w);
    EXPECT_EQ(during_paint, background);
    EXPECT_EQ(GetPixel(screen, p.x, p.y), inverted) << "shown again after the paint";
    host.run_for(GetCaretBlinkTime());
    EXPECT_EQ(GetPixel(screen, p.x, p.y), background) << "blinked off";
    DestroyCaret();
    // The caret was blinked off when destroyed. Inverting once more on removal would leave its
    // mark on the screen.
    EXPECT_EQ(GetPixel(screen, p.x, p.y), background);
    ReleaseDC(0, screen);
}

TEST_F(WmTest, ClassCursorsAreSetUnlessTheClassHasNone)
{
    HCURSOR const arrow = LoadCursor(0, IDC_ARROW);
    HCURSOR const wait = LoadCursor(0, IDC_WAIT);
    ASSERT_NE(arrow, 0);
    EXPECT_NE(arrow, wait);
    // A stock cursor keeps one handle however often it is loaded, which lets the checks below
    // compare handles.
    EXPECT_EQ(LoadCursor(0, IDC_ARROW), arrow);
    WNDCLASS wc;
    wc.lpfnWndProc = CALLBACK_LOGGER;
    wc.hInstance = instance;
    wc.hCursor = arrow;
    wc.lpszClassName = "WithArrow";
    RegisterClass(&wc);
    HWND w = CreateWindow("WithArrow", "", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, 0, 0, instance, nullptr);
    HWND bare = child(w, 1, 100, 100, 50, 50, "PlainLogger");
    EXPECT_TRUE(host.pump());
    // Starts from a different cursor, so finding the arrow afterwards proves that the move set it.
    SetCursor(wait);
    host.move(HeadlessHost::at(w, 10, 10));
    EXPECT_TRUE(host.pump());
    EXPECT_EQ(host.cursor(), arrow);
    SetCursor(wait);
    // PlainLogger has no class cursor, and the arrow of its parent must not be used in its place.
    host.move(HeadlessHost::at(bare, 10, 10));
    EXPECT_TRUE(host.pump());
    EXPECT_EQ(host.cursor(), wait) << "a class without a cursor leaves it alone";
    MessageBeep(MB_ICONASTERISK);
    EXPECT_EQ(host.beeps(), (std::vector<UINT>{MB_ICONASTERISK}));
}

} // namespace
