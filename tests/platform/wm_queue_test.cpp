// The message queue: send and post, priorities, paint and timer synthesis under the
// virtual clock, nested loops and the quit message, filters, the loud failure.
#include "wm_support.h"

#include <thread>

using namespace wmtest;

namespace {

TEST_F(WmTest, SendIsImmediateAndReentrantPostWaitsForTheLoop)
{
    HWND w = top();
    int depth = 0, deepest = 0;
    g_handlers[WM_USER] = [&](HWND h, WPARAM n, LPARAM) -> LRESULT {
        deepest = std::max(deepest, ++depth);
        // Each level sends n - 1 from inside its own handling and adds one to the answer. For n =
        // 3 the calls are 3, 2, 1 and 0, the last returns 100, and the result is 103 at a depth of
        // 4.
        LRESULT const r = n > 0 ? SendMessage(h, WM_USER, static_cast<WPARAM>(n - 1), 0) + 1 : 100;
        --depth;
        return r;
    };
    EXPECT_EQ(SendMessage(w, WM_USER, 3, 0), 103);
    EXPECT_EQ(deepest, 4);
    g_log.clear();
    EXPECT_TRUE(PostMessage(w, WM_USER + 1, 1, 0));
    EXPECT_TRUE(PostMessage(w, WM_USER + 2, 2, 0));
    // Unlike a send, a post runs no window procedure until the loop takes the message.
    EXPECT_TRUE(messages(w).empty());
    EXPECT_TRUE(host.pump());
    EXPECT_EQ(messages(w), (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
    EXPECT_FALSE(PostMessage(0x7777, WM_USER, 0, 0)) << "dead window";
    // Sending to a missing window answers 0 and must not reach any procedure.
    EXPECT_EQ(SendMessage(0x7777, WM_USER, 0, 0), 0);
}

TEST_F(WmTest, PostFromAnotherThreadArrives)
{
    HWND w = top();
    // Opened before the thread starts and closed after it has been joined, so it covers the whole
    // time in which the thread may post. GetMessage ends the process when nothing could wake it,
    // as the death test below shows.
    platform::host::BeginOutsideSource();
    std::thread poster([w] { PostMessage(w, WM_USER + 5, 0, 42); });
    MSG msg;
    ASSERT_TRUE(GetMessage(&msg, 0, 0, 0));
    poster.join();
    platform::host::EndOutsideSource();
    EXPECT_EQ(msg.message, WM_USER + 5);
    EXPECT_EQ(msg.lParam, 42);
}

TEST_F(WmTest, PaintsAreCoalescedAndComeAfterPostedMessagesAndBeforeTimers)
{
    HWND w = top();
    ShowWindow(w, SW_SHOWNA);
    EXPECT_TRUE(host.pump());
    g_log.clear();
    RECT a{0, 0, 10, 10}, b{20, 20, 30, 30};
    // The two areas merge into their bounding box, 0,0 to 30,30, and are painted once. The erase
    // request of the second call holds for the whole paint although the first did not ask for it.
    InvalidateRect(w, &a, FALSE);
    InvalidateRect(w, &b, TRUE);
    RECT painted{};
    // Starts as TRUE so that the check below fails if the handler never writes it.
    BOOL erase_left = TRUE;
    g_handlers[WM_PAINT] = [&](HWND h, WPARAM, LPARAM) -> LRESULT {
        PAINTSTRUCT ps;
        BeginPaint(h, &ps);
        painted = ps.rcPaint;
        erase_left = ps.fErase;
        EndPaint(h, &ps);
        return 0;
    };
    SetTimer(w, 1, 55, nullptr);
    PostMessage(w, WM_USER, 0, 0);
    // The 55 ms timer is now due as well, so a posted message, a paint and a tick wait together
    // and their order shows the priorities.
    host.advance(60);
    EXPECT_TRUE(host.pump());
    // The erase message follows WM_PAINT because BeginPaint sends it from inside the handler.
    EXPECT_EQ(messages(w, {WM_USER, WM_PAINT, WM_ERASEBKGND, WM_TIMER}),
              (std::vector<UINT>{WM_USER, WM_PAINT, WM_ERASEBKGND, WM_TIMER}));
    EXPECT_EQ(painted, (RECT{0, 0, 30, 30}));
    EXPECT_FALSE(erase_left) << "the class brush erased it";

    g_log.clear();
    InvalidateRect(w, nullptr, FALSE);
    UpdateWindow(w);
    EXPECT_EQ(messages(w, {WM_PAINT, WM_ERASEBKGND}), (std::vector<UINT>{WM_PAINT})) << "synchronous, no erase";
    EXPECT_TRUE(host.pump());
    // Still the one from UpdateWindow: the handler's BeginPaint cleared the invalid area, so the
    // loop finds nothing left to paint.
    EXPECT_EQ(messages(w, {WM_PAINT}).size(), 1u);
}

TEST_F(WmTest, TimersTickOnTheVirtualClockWithoutPilingUp)
{
    HWND w = top();
    SetTimer(w, 1, 55, nullptr);
    SetTimer(w, 2, 100, nullptr);
    // The end counts: 1100 / 55 is 20 ticks and 1100 / 100 is 11, the last of each falling exactly
    // at 1100.
    EXPECT_TRUE(host.run_for(1100));
    EXPECT_EQ(host.now(), 1100u);
    int ones = 0, twos = 0;
    for (auto const& m : g_log)
        if (m.message == WM_TIMER)
            (m.wParam == 1 ? ones : twos)++;
    EXPECT_EQ(ones, 20);
    EXPECT_EQ(twos, 11);

    g_log.clear();
    // Eighteen intervals of 55 ms and ten of 100 ms go by here, yet each timer leaves a single
    // tick.
    host.advance(1000); // nobody took messages meanwhile
    EXPECT_TRUE(host.pump());
    EXPECT_EQ(messages(w, {WM_TIMER}).size(), 2u) << "one tick per timer, not one per interval";
    EXPECT_TRUE(KillTimer(w, 1));
    EXPECT_FALSE(KillTimer(w, 1));
}

TEST_F(WmTest, GetMessageJumpsToDeviceDeadlines)
{
    HWND w = top();
    // Nothing is queued, so GetMessage moves the virtual clock straight to the deadline, runs the
    // callback and returns what it posted.
    platform::host::ScheduleCallback(5000, [w] { PostMessage(w, 0x3BD, 0, 0); });
    MSG msg;
    ASSERT_TRUE(GetMessage(&msg, 0, 0, 0));
    EXPECT_EQ(msg.message, 0x3BD);
    EXPECT_EQ(host.now(), 5000u);
}

TEST_F(WmTest, NestedLoopsEndOnQuitAndTheOuterLoopSeesItToo)
{
    HWND w = top();
    int inner_seen = 0;
    g_handlers[WM_COMMAND] = [&](HWND h, WPARAM, LPARAM) -> LRESULT {
        PostMessage(h, WM_USER, 0, 0);
        // The quit is not queued behind or ahead of other messages but is reported once the posted
        // ones are gone, so the inner loop still dispatches WM_USER.
        PostQuitMessage(7);
        MSG msg;
        // GetMessage returns zero for WM_QUIT, which ends the loop and leaves the exit code in
        // msg.wParam.
        while (GetMessage(&msg, 0, 0, 0)) {
            ++inner_seen;
            DispatchMessage(&msg);
        }
        EXPECT_EQ(msg.wParam, 7);
        return 0;
    };
    PostMessage(w, WM_COMMAND, 1, 0);
    MSG msg;
    int outer = 0;
    // Dispatches WM_COMMAND, whose handler runs the whole inner loop. The next GetMessage must
    // report the quit a second time, or this loop would never end.
    while (GetMessage(&msg, 0, 0, 0)) {
        ++outer;
        DispatchMessage(&msg);
    }
    EXPECT_EQ(inner_seen, 1) << "the posted message comes before the quit";
    EXPECT_EQ(outer, 1);
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, 7);
    EXPECT_FALSE(PeekMessage(&msg, 0, 0, 0, PM_NOREMOVE)) << "the outermost loop took it away";
}

TEST_F(WmTest, FilteredLoopTakesOnlyMouseMessagesAndLeavesTheRest)
{
    HWND w = top("T", 0, 0, 200, 200);
    ShowWindow(w, SW_SHOW);
    EXPECT_TRUE(host.pump());
    // From here to the release, one source of each kind is made ready, with a key press between
    // the mouse button's down and up.
    SetTimer(w, 1, 55, nullptr);
    PostMessage(w, WM_USER, 0, 0);
    InvalidateRect(w, nullptr, TRUE);
    host.advance(200);
    host.move(platform::host::HeadlessHost::at(w, 5, 5));
    host.press();
    host.key(VK_SPACE);
    host.release();
    std::vector<UINT> taken;
    MSG msg;
    do {
        // The range filter must step over the key, the posted message, the paint and the tick
        // without dropping them.
        ASSERT_TRUE(GetMessage(&msg, 0, WM_MOUSEFIRST, WM_MOUSELAST));
        taken.push_back(msg.message);
    } while (msg.message != WM_LBUTTONUP);
    EXPECT_EQ(taken, (std::vector<UINT>{WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP}));
    g_log.clear();
    EXPECT_TRUE(host.pump());
    // What was left behind comes out by priority: posted, keyboard, paint, timer.
    EXPECT_EQ(messages(w, {WM_USER, WM_KEYDOWN, WM_PAINT, WM_TIMER}),
              (std::vector<UINT>{WM_USER, WM_KEYDOWN, WM_PAINT, WM_TIMER}));
}

TEST_F(WmTest, TranslateMessageMakesCharactersAndTabArrivesAsWmChar)
{
    HWND w = top();
    ShowWindow(w, SW_SHOW);
    SetFocus(w);
    EXPECT_TRUE(host.pump());
    g_log.clear();
    // Key presses go in and characters come out, so this also checks that pump translates messages
    // before dispatching them.
    host.type("aB\t1!");
    EXPECT_TRUE(host.pump());
    std::string chars;
    for (auto const& m : g_log)
        if (m.message == WM_CHAR)
            chars += static_cast<char>(m.wParam);
    EXPECT_EQ(chars, "aB\t1!");
    // Names that differ only in case share one number, and registered messages start at 0xC000,
    // clear of the fixed ones.
    EXPECT_EQ(RegisterWindowMessage("PM_SLIDER"), RegisterWindowMessage("pm_slider"));
    EXPECT_GE(RegisterWindowMessage("PM_SLIDER"), 0xC000);
    EXPECT_NE(RegisterWindowMessage("PM_SLIDER"), RegisterWindowMessage("Other"));
}

TEST_F(WmTest, DefaultProcessingClosesDestroysAndAnswers)
{
    HWND w = top();
    // No handler is installed in this test, so the answers come from DefWindowProc.
    EXPECT_EQ(SendMessage(w, WM_QUERYENDSESSION, 0, 0), TRUE);
    HDC dc = GetDC(w);
    // The low word of lParam carries the window and the high word the kind of control. The answer
    // is a brush, so it must not be zero.
    EXPECT_NE(SendMessage(w, WM_CTLCOLOR, dc, MAKELONG(w, CTLCOLOR_BTN)), 0);
    ReleaseDC(w, dc);
    ShowWindow(w, SW_SHOW);
    SetFocus(w);
    host.key_down(VK_MENU);
    host.key(VK_F4);
    host.key_up(VK_MENU);
    EXPECT_TRUE(host.pump());
    // WM_SYSKEYDOWN comes twice, for Alt and for F4. The second leads to the system command, which
    // closes and so destroys the window.
    EXPECT_EQ(messages(w, {WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}),
              (std::vector<UINT>{WM_SYSKEYDOWN, WM_SYSKEYDOWN, WM_SYSCOMMAND, WM_CLOSE, WM_DESTROY}));
    EXPECT_FALSE(IsWindow(w));
}

using WmDeathTest = WmTest;

TEST_F(WmDeathTest, WaitingWithNothingThatCouldWakeFailsLoudly)
{
    // Makes googletest start the test program afresh for the dying statement instead of only
    // forking the running process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // A window alone cannot wake the loop: no timer, callback or input is pending.
    top();
    EXPECT_DEATH(
        {
            MSG msg;
            GetMessage(&msg, 0, 0, 0);
        },
        "nothing that could ever wake it");
}

} // namespace
